#pragma once

#include "RailModel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The narrow navigation column at the window's left: the screens and overlays at the top, momentary
    actions at the bottom. It reports a tap by the entry's id and highlights the entry its owner marks
    active; it holds no other state. Message thread only. */
class ModeRail : public juce::Component
{
public:
    /** A tap on an entry, by id. */
    std::function<void(const juce::String& id)> onSelect;
    /** A right click (or Ctrl-click) anywhere on the rail: the window's menu. */
    std::function<void()> onMenu;
    /** The entries, copied from the rail model once by the owner. */
    std::vector<olvar::rack::ui::RailEntry> entries;
    /** The id whose entry is highlighted (when the entry highlights); the owner repaints after a change. */
    juce::String activeId;

    /** Top of an entry's 60 px band in a rail of the given height. */
    static int itemTop(const std::vector<olvar::rack::ui::RailEntry>& entries, std::size_t index, int height);

    void paint(juce::Graphics& g) override;
    void paintItem(juce::Graphics& g, int index);
    void paintIcon(juce::Graphics& g, olvar::rack::ui::RailIcon icon, juce::Rectangle<float> box);
    void mouseDown(const juce::MouseEvent& event) override;

    static constexpr int itemHeight = 60;
};
