#pragma once

#include "ParameterPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>

/** The Edit screen: a header with the selected slot's monogram, its title and an "Open plugin editor"
    button, over a page with every parameter of the slot. It reports intent through its callbacks and never
    touches the model. Message thread only. */
class EditView : public juce::Component
{
public:
    EditView();

    /** The user moved one of the slot's knobs. */
    std::function<void(const std::string& paramId, float value)> onParameter;
    /** The user asked for the plugin's own editor. */
    std::function<void()> onOpenEditor;

    /** Shows the slot: its title, a monogram and an enabled editor button only when it holds a plugin,
        and its parameters at the given values (defaults for the others). Calling it again with the same
        parameters keeps the knobs (see ParameterPage::setParameters). */
    void setState(const juce::String& title, bool hasPlugin, const ParameterPage::Descriptors& params,
                  const ParameterPage::Values& values);

    ParameterPage& getPage() noexcept { return page; }
    const juce::Label& getTitleLabel() const noexcept { return titleLabel; }
    juce::TextButton& getEditorButton() noexcept { return editorButton; }
    /** The monogram letter, empty when the slot holds no plugin. */
    const juce::String& getMonogram() const noexcept { return monogram; }
    juce::Rectangle<int> getMonogramBounds() const noexcept { return monogramBounds; }

    void paint(juce::Graphics& g) override;
    void resized() override;

private:
    juce::Label titleLabel;
    juce::TextButton editorButton{"Open plugin editor"};
    ParameterPage page;
    juce::Rectangle<int> monogramBounds;
    juce::String monogram;
};
