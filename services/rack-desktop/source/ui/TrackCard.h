#pragma once

#include "TrackAuxSource.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** One tile of the perform screen's 16-track grid: the track's number, its voice and preset, mute, solo and
    keyboard state, and an optional badge from a host. The owner writes the fields and repaints; a press
    anywhere on the card reports through onClick. Message thread only. */
class TrackCard : public juce::Component
{
public:
    std::function<void()> onClick;

    int index = 0;         // 0-15; shown as 01-16
    juce::String name;     // the voice slot's name
    juce::String subtitle; // the voice slot's preset name
    int hasSource = 0;     // 1 when the track has a voice slot
    bool selected = false;
    bool muted = false;
    bool soloed = false;
    bool silenced = false;   // muted, or another track is soloed: the card is dimmed
    bool midiTarget = false; // the keyboard plays this track's instrument
    bool midiLocked = false; // ... because the keyboard is locked to it
    olvar::rack::ui::TrackAuxBadge badge;

    void paint(juce::Graphics& g) override;
    void mouseDown(const juce::MouseEvent& event) override;

private:
    void paintFrame_(juce::Graphics& g, juce::Rectangle<float> card) const;
    void paintHeader_(juce::Graphics& g, juce::Rectangle<int> header) const;
    void paintTexts_(juce::Graphics& g, juce::Rectangle<int> content, juce::Rectangle<int> header) const;
    void paintKeyboardState_(juce::Graphics& g, juce::Rectangle<int> content) const;
    void paintBadge_(juce::Graphics& g, juce::Rectangle<int> content) const;
};
