/*
 * Builds a window around one plugin's editor, or around a generic editor of its parameters when
 * the plugin gives none, then sizes it to fit the primary display's usable area and shows it at
 * once. The close button only forwards to the owner's callback. The destructor takes the editor
 * down before it lets go of its share of the instance.
 */
#include "PluginEditorWindow.h"

#include <algorithm>

PluginEditorWindow::PluginEditorWindow(std::shared_ptr<juce::AudioPluginInstance> pluginInstance,
                                       const juce::String& title, std::function<void()> closeAction)
    : DocumentWindow(title, juce::Colour(0xff0e0f12), DocumentWindow::allButtons, true),
      instance(std::move(pluginInstance)), onClose(std::move(closeAction))
{
    setUsingNativeTitleBar(true);
    juce::AudioProcessorEditor* editor = nullptr;
    if (instance != nullptr)
    {
        // createEditorIfNeeded hands back the editor the instance already has, or makes one; when
        // hasEditor is false or no editor comes back, the generic parameter editor is used
        // instead.
        editor = instance->hasEditor() ? instance->createEditorIfNeeded() : nullptr;
        if (editor == nullptr)
            editor = new juce::GenericAudioProcessorEditor(*instance);
    }
    const bool editorResizable = editor != nullptr && editor->isResizable();
    if (editor != nullptr)
        setContentOwned(editor, true);

    // A plugin larger than the screen is shown in a window that fits, and may then be resized.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    // With no primary display, a 1920x1080 area is assumed.
    const auto area = display != nullptr ? display->userArea : juce::Rectangle<int>(0, 0, 1920, 1080);
    const int contentWidth = editor != nullptr ? editor->getWidth() : 400;
    const int contentHeight = editor != nullptr ? editor->getHeight() : 300;
    const int width = std::min(contentWidth, area.getWidth());
    const int height = std::min(contentHeight, area.getHeight());
    // For example, a 2400x900 editor on a 1920x1050 area opens at 1920x900 and is made resizable,
    // even when the editor itself is not.
    const bool tooLarge = contentWidth > area.getWidth() || contentHeight > area.getHeight();
    setResizable(tooLarge || editorResizable, false);
    centreWithSize(width, height);
    setVisible(true);
}

PluginEditorWindow::~PluginEditorWindow()
{
    // The editor refers to the instance: it goes first, while this window still holds its share.
    clearContentComponent();
    // The close callback is dropped before the instance share is released.
    onClose = nullptr;
    instance.reset();
}

void PluginEditorWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
}
