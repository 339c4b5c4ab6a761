#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

/** A window showing one plugin's own editor, or a generic editor of its parameters when it has none. It
    shares the instance, so the plugin outlives the editor however the host lets go of it; its owner
    deletes it (never from inside its own close handler). */
class PluginEditorWindow : public juce::DocumentWindow
{
public:
    PluginEditorWindow(std::shared_ptr<juce::AudioPluginInstance> pluginInstance, const juce::String& title,
                       std::function<void()> closeAction);
    ~PluginEditorWindow() override;

    /** Calls onClose and nothing else: the owner decides when the window goes. */
    void closeButtonPressed() override;

    const juce::AudioPluginInstance* shows() const noexcept { return instance.get(); }

    std::shared_ptr<juce::AudioPluginInstance> instance;
    std::function<void()> onClose;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PluginEditorWindow)
};
