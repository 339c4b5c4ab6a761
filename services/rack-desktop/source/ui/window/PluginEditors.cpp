/*
 * Keeps at most one plugin editor open for the selected slot. A plugin in this process gets a
 * PluginEditorWindow. A plugin in a process of its own is asked to show its editor there and is
 * remembered only by address. A host listener closes either kind when the host removes the
 * instance being shown. The window's close button first stores the plugin's values in the session,
 * then closes later on the message thread and tells onClosed.
 */
#include "PluginEditors.h"

namespace vren::ui
{
PluginEditors::PluginEditors(vren::app::RackSession& rackSession) : session(rackSession)
{
    // The listener captures this; the destructor clears it before the object goes.
    session.model().host().setInstanceRemovedListener(
        [this](const juce::AudioPluginInstance* instance)
        {
            if (window != nullptr && window->shows() == instance)
                window.reset();
            // isolated is compared here only as an address.
            if (isolated == instance)
                hideIsolated_();
        });
}

PluginEditors::~PluginEditors()
{
    session.model().host().setInstanceRemovedListener(nullptr);
    // The editor holds a share of its plugin; it goes while the host is certainly still alive.
    window.reset();
}

void PluginEditors::close()
{
    window.reset();
    hideIsolated_();
}

void PluginEditors::hideIsolated_()
{
    // The cast of a null isolated yields null, so hideIsolated_ then only clears the pointer.
    if (auto* plugin = dynamic_cast<olvar::rack::isolation::IsolatedPlugin*>(
            const_cast<juce::AudioPluginInstance*>(isolated)))
        plugin->hideEditor();
    isolated = nullptr;
}

void PluginEditors::openSelected()
{
    const int t = session.rack().selectedTrack;
    const auto selection = session.selectedTrack().selected;
    auto instance = session.model().host().slotInstance(t, selection);
    if (instance == nullptr)
        return;
    // The same instance already has a window: it is raised rather than built again.
    if (window != nullptr && window->shows() == instance.get())
    {
        window->toFront(true);
        return;
    }
    // A window for another slot closes before anything new opens, so only one editor shows at a
    // time.
    window.reset();
    // A plugin in a process of its own shows its editor in a window of that process.
    if (auto* own = dynamic_cast<olvar::rack::isolation::IsolatedPlugin*>(instance.get()))
    {
        // Switching from one isolated plugin to another hides the first one's editor; if
        // showEditor fails, nothing is remembered.
        if (isolated != own)
            hideIsolated_();
        isolated = own->showEditor() ? own : nullptr;
        return;
    }
    hideIsolated_();
    const auto* slot = session.selectedTrack().selectedSlotPtr();
    const auto title = slot != nullptr ? juce::String::fromUTF8(slot->name.c_str()) : juce::String("Plugin");
    // The deferred close may run after this object has gone; the weak reference is then null and
    // the callback does nothing.
    const juce::WeakReference<PluginEditors> safe(this);
    window = std::make_unique<PluginEditorWindow>(instance, title,
                                                  [this, safe, t, selection]
                                                  {
                                                      // Values are kept at once, for the track and slot
                                                      // captured when the editor opened, even if the
                                                      // selection has moved since.
                                                      session.keepPluginValues(t, selection);
                                                      // Never deleted from inside its own close handler.
                                                      juce::MessageManager::callAsync(
                                                          [safe]
                                                          {
                                                              if (auto* self = safe.get())
                                                              {
                                                                  // close() deletes the window whose close handler
                                                                  // started this, which is why it runs only from
                                                                  // callAsync.
                                                                  self->close();
                                                                  if (self->onClosed)
                                                                      self->onClosed();
                                                              }
                                                          });
                                                  });
}

} // namespace vren::ui
