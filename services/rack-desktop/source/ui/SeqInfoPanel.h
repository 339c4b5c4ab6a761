#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The notice shown for the rail's sequencing entry: sequencing lives in the sibling product Olvar One.
    A panel with what it offers, a "Learn more…" button that opens its web page and a button (or a tap
    beside the panel) that closes the notice. Starts hidden. Message thread only. */
class SeqInfoPanel : public juce::Component
{
public:
    SeqInfoPanel();

    std::function<void()> onClose;
    /** Opens a web page in the default browser; tests replace it so that no browser starts. */
    std::function<void(const juce::URL&)> openLink = [](const juce::URL& url)
    { url.launchInDefaultBrowser(); };

    /** The sibling product's web page. */
    static constexpr const char* learnMoreAddress = "https://olvar-one.example/";

    juce::TextButton learnMoreButton;
    juce::TextButton continueButton{"Continue using Rack"};

    /** The 440 x 320 panel, centred. */
    juce::Rectangle<int> getPanelBounds() const;
    /** The five lines of what the sibling product offers. */
    static juce::StringArray features();

    void paint(juce::Graphics& g) override;
    void resized() override;
    void mouseDown(const juce::MouseEvent& event) override;

private:
    static void paintTick_(juce::Graphics& g, juce::Rectangle<int> box);
};
