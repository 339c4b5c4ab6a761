#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The perform screen's top line: the open set's name on the left; clock source and tempo, audio CPU load
    and a MIDI connection indicator on the right. It polls its three sources twice a second and repaints
    only when what it shows has changed, so an idle screen costs nothing. Message thread only; the sources
    are called on the message thread. */
class StatusBar : public juce::Component, private juce::Timer
{
public:
    StatusBar();

    /** The audio CPU load as a fraction (1.0 = 100 %); empty until the owner sets it. */
    std::function<double()> cpuSource;
    /** True while at least one MIDI input is open; empty until the owner sets it. */
    std::function<bool()> midiSource;
    /** The tempo in BPM; empty until the owner sets it. */
    std::function<double()> tempoSource;
    /** The open set's name, written by the owner (which repaints). */
    juce::String title;

    void paint(juce::Graphics& g) override;

    /** The MIDI connector icon: a ring with the five pins of the connector face, in the colour. */
    static void drawDin(juce::Graphics& g, juce::Rectangle<int> box, juce::Colour colour);

private:
    void timerCallback() override;

    int cpuPercent = 0;
    bool midiConnected = false;
    double tempo = 120.0;
};
