#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The overlay that asks what goes into the selected track's source slot: a plugin or preset from the
    browser, one of the audio input's stereo pairs, or (without pairs) a way to Setup to choose an
    interface. The owner fills deviceName, pairs and track, then calls rebuild(); the choice leaves through
    the callbacks, and a tap beside the cards asks to close. Starts hidden. Message thread only. */
class SourcePicker : public juce::Component
{
public:
    struct Pair
    {
        juce::String label;
        int channelBase = 0;
    };

    struct Option
    {
        juce::String title;
        juce::String subtitle;
        int kind = 0;       // 0 browse, 1 live input pair, 2 set up an input
        int pairIndex = -1; // the pair of a live-input card, else -1
        juce::Rectangle<int> bounds;
    };

    std::function<void()> onBrowse;
    std::function<void(int channelBase, const juce::String& label)> onPickPair;
    std::function<void()> onClose;
    std::function<void()> onOpenSetup;

    /** The current audio input device's name (may be empty). */
    juce::String deviceName;
    /** The input device's stereo pairs. */
    std::vector<Pair> pairs;
    /** The track the source is for, 1-based, as the title shows it. */
    int track = 1;

    /** The cards for the current device and pairs, laid out again. */
    void rebuild();
    void layout();

    const std::vector<Option>& getOptions() const noexcept { return options; }
    int getHovered() const noexcept { return hovered; }
    juce::Rectangle<int> getTitleBounds() const noexcept { return title; }

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;

    static constexpr int cardWidth = 220;
    static constexpr int cardHeight = 132;
    static constexpr int cardGap = 18;

private:
    void paintOption_(juce::Graphics& g, const Option& option, bool highlighted);
    int optionAt_(juce::Point<int> point) const;
    void choose_(const Option& option);

    std::vector<Option> options;
    int hovered = -1;
    juce::Rectangle<int> title;
};
