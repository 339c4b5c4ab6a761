#pragma once

#include "PluginEditorWindow.h"
#include "RackSession.h"

#include <functional>
#include <memory>

namespace vren::ui
{
/** The one plugin editor window the rack shows at a time. It never outlives what it shows: whenever the
    host lets go of an instance (removed, replaced, a new set), its window closes. Edits made in a plugin's
    own editor reach the model when it closes, so they are captured and saved. Message thread only. */
class PluginEditors
{
public:
    explicit PluginEditors(vren::app::RackSession& session);
    ~PluginEditors();
    PluginEditors(const PluginEditors&) = delete;
    PluginEditors& operator=(const PluginEditors&) = delete;

    /** Called after an editor closed and its values were kept. */
    std::function<void()> onClosed;

    /** The editor of the selected track's selected slot: opened, or brought to the front when it shows. */
    void openSelected();
    void close();
    PluginEditorWindow* current() noexcept { return window.get(); }

private:
    vren::app::RackSession& session;
    std::unique_ptr<PluginEditorWindow> window;
    // The plugin in a process of its own whose editor that process shows (never dereferenced once the
    // host has let go of it).
    const juce::AudioPluginInstance* isolated = nullptr;
    void hideIsolated_();

    JUCE_DECLARE_WEAK_REFERENCEABLE(PluginEditors)
};

} // namespace vren::ui
