#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The Presets / Plugins switch at the top of both browsers. The owner sets `selected` and repaints;
    a press reports the half it landed in. Message thread only. */
class BrowseTabs : public juce::Component
{
public:
    std::function<void(int tab)> onChange;
    int selected = 0; // 0 presets, 1 plugins
    juce::String leftLabel = "Presets";
    juce::String rightLabel = "Plugins";

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;
};
