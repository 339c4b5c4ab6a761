/*
 * Checks the overlay that offers sequencing: where its panel and two buttons sit at two sizes,
 * what title, feature lines and check marks it paints, and which taps close it, open its link or
 * do nothing. The fixture turns each callback into a string in `fired`, so each case compares the
 * whole list of events that one tap caused. It relies on the shared palette, tap and window-shot
 * helpers included above.
 */
#include "ScreenTestSupport.h"

#include <gtest/gtest.h>

// ---------------------------------------------------------------------------------------------------------
// Sequencing info panel

namespace
{

// A fresh panel at the window's content size is built for every test, so `fired` always starts
// empty.
struct SeqInfo : ::testing::Test
{
    ScopedAppLookAndFeel look;
    SeqInfoPanel panel;
    std::vector<juce::String> fired;

    void SetUp() override
    {
        panel.onClose = [this] { fired.push_back("close"); };
        // The link is recorded, not opened, so a tap on Learn more shows up as a single "open …"
        // event.
        panel.openLink = [this](const juce::URL& url) { fired.push_back("open " + url.toString(false)); };
        panel.setSize(contentWidth, contentHeight);
    }
};

} // namespace

TEST_F(SeqInfo, APanelInTheMiddleWithItsButtonsAtTheBottom)
{
    // At 1022 × 680 the panel sits at (291, 180) and at 500 × 360 at (30, 20), so Learn more lands
    // at (320, 444) and at (59, 284).
    for (const auto& [width, height] :
         std::vector<std::pair<int, int>>{{contentWidth, contentHeight}, {500, 360}})
    {
        SCOPED_TRACE(width);
        panel.setSize(width, height);
        const auto p = panel.getPanelBounds();
        EXPECT_EQ(p, juce::Rectangle<int>((width - 440) / 2, (height - 320) / 2, 440, 320));
        EXPECT_EQ(panel.learnMoreButton.getBounds(),
                  juce::Rectangle<int>(p.getX() + 29, p.getY() + 264, 128, 30));
        EXPECT_EQ(panel.continueButton.getBounds(),
                  juce::Rectangle<int>(p.getX() + 169, p.getY() + 264, 168, 30));
    }
    EXPECT_EQ(panel.learnMoreButton.getButtonText(), utf8("Learn more\xe2\x80\xa6"));
    EXPECT_EQ(panel.learnMoreButton.findColour(juce::TextButton::textColourOffId).getARGB(), accent);
    EXPECT_EQ(panel.continueButton.findColour(juce::TextButton::textColourOffId).getARGB(), secondary);
}

TEST_F(SeqInfo, ItNamesTheSiblingProductAndWhatItOffers)
{
    const auto image = render(panel);
    const auto p = panel.getPanelBounds();
    EXPECT_TRUE(near(rgbAt(image, p.getX() + 10, p.getY() + 150), infoPanelFill));
    EXPECT_TRUE(paintsText(image, {p.getX() + 28, p.getY() + 24, 384, 30},
                           "Sequencing is available in Olvar One.", medium(19.0f), primary, infoPanelFill,
                           juce::Justification::centredLeft));
    const auto features = SeqInfoPanel::features();
    ASSERT_EQ(features.size(), 5);
    const char* given[] = {"Step Sequencer", "Generative (Euclid, Turing...)", "Arpeggiator",
                           "Scenes & Variations"};
    // Only the first four names are pinned. All five lines are checked for their text, 22 px in
    // from the line's left, and for more than six accent pixels of the check mark in that left
    // strip.
    for (int i = 0; i < 5; ++i)
    {
        SCOPED_TRACE(i);
        if (i < 4)
        {
            EXPECT_EQ(features[i], given[i]);
        }
        const juce::Rectangle<int> line(p.getX() + 28, p.getY() + 66 + i * 26, 384, 26);
        EXPECT_TRUE(paintsText(image, line.withTrimmedLeft(22), features[i], plain(13.5f), secondary,
                               infoPanelFill, juce::Justification::centredLeft));
        EXPECT_GT(countNear(image, line.withWidth(22), accent, 40), 6) << "the check mark";
    }
    // Behind the panel, the screen shows through the dimming.
    EXPECT_TRUE(near(rgbAt(render(panel, juce::Colours::white), 5, 5),
                     juce::Colours::white.overlaidWith(juce::Colour(0xff17181c).withAlpha(0.72f)).getARGB()));
}

TEST_F(SeqInfo, ButtonsAndTapsReachTheRightPlaces)
{
    const auto p = panel.getPanelBounds();
    struct Case
    {
        const char* name;
        juce::Component* target;
        juce::Point<float> at;
        std::vector<juce::String> events;
    };
    // The centre and the corner of the panel swallow the tap, while a point one pixel left of the
    // panel already counts as the dimmed area and closes it.
    const std::vector<Case> cases{
        {"Learn more",
         &panel.learnMoreButton,
         centreOf(panel.learnMoreButton),
         {"open https://olvar-one.example/"}},
        {"Continue using Rack", &panel.continueButton, centreOf(panel.continueButton), {"close"}},
        {"the dimmed area", &panel, {20.0f, 20.0f}, {"close"}},
        {"just left of the panel",
         &panel,
         {static_cast<float>(p.getX() - 1), static_cast<float>(p.getCentreY())},
         {"close"}},
        {"inside the panel", &panel, centreOf(p), {}},
        {"the panel's corner", &panel, p.getTopLeft().toFloat(), {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        fired.clear();
        tapAt(*c.target, c.at);
        EXPECT_EQ(fired, c.events);
    }
}

TEST_F(SeqInfo, Screenshot)
{
    SetupView behind;
    behind.version = "0.12.0";
    behind.setSize(contentWidth, contentHeight);
    behind.setAudioState({"Scarlett 4i4 USB"}, "Scarlett 4i4 USB", "In 1-2", {"Scarlett 4i4 USB"},
                         "Scarlett 4i4 USB");
    behind.setMidiInputs(twoKeyboards());
    // Draws the overlay over a Setup screen beside the rail, with the rail's seq entry active.
    saveScreenshot(windowShot(behind, &panel, "seq"), "seq-info");
}
