#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The panel a browser shows when nothing matches: a title, a line of explanation and, when it has a
    text, one button. The owner sets the texts, shows the button by giving it a text, then calls resized()
    and repaints. Message thread only. */
class EmptyState : public juce::Component
{
public:
    EmptyState();

    std::function<void()> onAction;
    juce::String title;
    juce::String body;
    juce::TextButton button;

    /** The centred block holding title, body and button. */
    juce::Rectangle<int> block() const;

    void paint(juce::Graphics& g) override;
    void resized() override;
};
