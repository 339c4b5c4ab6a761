/*
 * Checks AppLookAndFeel and the theme fonts. Some tests read colours and font heights back
 * directly. Others render real controls to images with the helpers from ViewTestSupport and sample
 * pixels or count near matches. The expected numbers follow the constants and geometry in
 * AppLookAndFeel.cpp, so they change when those do.
 */
#include "AppLookAndFeel.h"
#include "Theme.h"
#include "ViewTestSupport.h"

#include <gtest/gtest.h>

using namespace olvar::testing;

namespace
{
// Counts the pixels of an image close to a colour (anti-aliased edges blend, so "close" is generous).
int pixelsNear(const juce::Image& image, juce::uint32 rgb, juce::Rectangle<int> area = {}, int tolerance = 24)
{
    // The default empty rectangle means the whole image.
    if (area.isEmpty())
        area = image.getBounds();
    // Only RGB is compared, each channel within the tolerance inclusive, and alpha is ignored. At
    // the default 24, lightAccent does not count as accent, because their green channels differ by
    // 26.
    const auto target = juce::Colour(0xff000000 | rgb);
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            if (std::abs(c.getRed() - target.getRed()) <= tolerance &&
                std::abs(c.getGreen() - target.getGreen()) <= tolerance &&
                std::abs(c.getBlue() - target.getBlue()) <= tolerance)
                ++count;
        }
    return count;
}
} // namespace

TEST(LookAndFeel, EveryColourIdHasItsPaletteColour)
{
    AppLookAndFeel laf;
    // The colours follow the constructor's palette table entry for entry, with the ids written as
    // plain numbers.
    const std::vector<std::pair<int, juce::uint32>> expected{
        {0x1005700, 0xff17181c}, {0x1000100, 0xff1f2126}, {0x1000101, 0xfff08a6e}, {0x1000102, 0xffeef0f4},
        {0x1000103, 0xff17181c}, {0x1000b00, 0xff1f2126}, {0x1000a00, 0xffeef0f4}, {0x1000c00, 0x14ffffff},
        {0x1000e00, 0xff9298a2}, {0x1000700, 0xff23252b}, {0x1000600, 0xffeef0f4}, {0x1000900, 0xfff08a6e},
        {0x1000800, 0xff17181c}, {0x1001311, 0xfff08a6e}, {0x1001312, 0x14ffffff}, {0x1001400, 0xff9298a2},
        {0x1001700, 0x00000000}, {0x1000281, 0xffeef0f4}, {0x1000200, 0xff1f2126}, {0x1000201, 0xffeef0f4},
        {0x1000202, 0x33f08a6e}, {0x1000400, 0x22ffffff},
    };
    for (const auto& [id, colour] : expected)
    {
        // The id is traced in hex so a failure names the colour id that differs.
        SCOPED_TRACE(::testing::Message() << std::hex << id);
        EXPECT_EQ(laf.findColour(id).getARGB(), colour);
    }
}

TEST(LookAndFeel, AvenirNextFallsBackToLatoMediumNotToTheDefaultSans)
{
    // The expected family depends on what the machine has installed, so the test holds on both
    // kinds of system.
    const bool avenir = juce::Font::findAllTypefaceNames().contains("Avenir Next");
    EXPECT_EQ(vren::ui::theme::family(), avenir ? "Avenir Next" : "Lato");

    for (const float size : {11.5f, 16.0f, 22.0f})
    {
        SCOPED_TRACE(size);
        const auto medium = vren::ui::theme::medium(size);
        const auto plain = vren::ui::theme::plain(size);
        EXPECT_FLOAT_EQ(medium.getHeight(), size);
        EXPECT_FLOAT_EQ(plain.getHeight(), size);
        // The typeface really loaded, not the name asked for: JUCE falls back silently.
        const auto typeface = medium.getTypefacePtr();
        // This is an ASSERT rather than an EXPECT, so a missing typeface stops the test before the
        // pointer is dereferenced below.
        ASSERT_NE(typeface, nullptr);
        EXPECT_EQ(typeface->getName(), vren::ui::theme::family());
        EXPECT_EQ(typeface->getStyle(), "Medium");
        EXPECT_EQ(plain.getTypefacePtr()->getName(), vren::ui::theme::family());
        EXPECT_NE(plain.getTypefacePtr()->getName(), "DejaVu Sans");
    }
    // Doubling the size must more than 1.8-fold the width, which shows the requested size really
    // reaches the loaded typeface.
    EXPECT_GT(vren::ui::theme::medium(16).getStringWidthFloat("Perform"),
              vren::ui::theme::medium(8).getStringWidthFloat("Perform") * 1.8f);
}

TEST(LookAndFeel, TextButtonsUseAFontOfAThirdOfTheirHeightButNeverUnder13)
{
    AppLookAndFeel laf;
    juce::TextButton button("Load");
    // These are the 0.34 factor with its floor of 13: 30 gives 10.2 and so 13, 50 gives 17, and 60
    // gives 20.4.
    for (const auto& [height, size] :
         std::vector<std::pair<int, float>>{{30, 13.0f}, {50, 17.0f}, {60, 20.4f}})
    {
        SCOPED_TRACE(height);
        // A near comparison is used because 60 times 0.34 in float is not exactly 20.4.
        EXPECT_NEAR(laf.getTextButtonFont(button, height).getHeight(), size, 1e-4f);
    }
    juce::ComboBox box;
    EXPECT_FLOAT_EQ(laf.getComboBoxFont(box).getHeight(), 14.0f);
}

TEST(LookAndFeel, AToggledOnButtonIsAccentWithDarkTextAndAnOffOneIsACard)
{
    ScopedAppLookAndFeel look;
    juce::TextButton on("ON"), off("OFF");
    for (auto* b : {&on, &off})
        b->setBounds(0, 0, 120, 40);
    on.setToggleState(true, juce::dontSendNotification);

    const auto onImage = render(on);
    const auto offImage = render(off);
    // The point at (10, 20) lies inside the fill, clear of the corners and the centred text.
    EXPECT_EQ(rgbAt(onImage, 10, 20), 0xf08a6eu) << "the accent fill";
    EXPECT_EQ(rgbAt(offImage, 10, 20), 0x1f2126u) << "the card fill";
    // The text is sought in the middle band. The tolerance is tighter on the accent (12) than on
    // the card (40), where anti-aliased light text blends further toward the dark fill.
    EXPECT_GT(pixelsNear(onImage, 0x17181c, {40, 10, 40, 20}, 12), 10) << "dark text on the accent";
    EXPECT_GT(pixelsNear(offImage, 0xeef0f4, {40, 10, 40, 20}, 40), 10) << "light text on the card";
    // The top-left pixel lies outside the 8-pixel rounded corner, so it keeps the colour beneath
    // the button.
    EXPECT_EQ(rgbAt(onImage, 0, 0), 0x17181cu) << "rounded corners show the background";
}

TEST(LookAndFeel, AKnobAtZeroShowsTheGreyArcAndTheDotAtItsStart)
{
    ScopedAppLookAndFeel look;
    juce::Slider knob(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox);
    knob.setRange(0.0, 1.0);
    knob.setBounds(0, 0, 80, 80);
    // A tolerance of 10 keeps the lightAccent dot out of the count, so only the value arc is
    // measured.
    const auto accentPixels = [&](double value)
    {
        knob.setValue(value, juce::dontSendNotification);
        return pixelsNear(render(knob), 0xf08a6e, {}, 10);
    };
    // This holds only because drawRotarySlider skips the value arc at zero.
    EXPECT_EQ(accentPixels(0.0), 0) << "no value arc at zero";
    EXPECT_GT(accentPixels(1.0), 100) << "the whole value arc at the top of the range";

    knob.setValue(0.0, juce::dontSendNotification);
    const auto image = render(knob);
    // The dot sits on the circle at the start angle (JUCE's default: 1.2 pi, lower left).
    const auto params = knob.getRotaryParameters();
    // This repeats drawRotarySlider's geometry: the centre of the reduced bounds, and radius (80 -
    // 12) / 2 - 2 = 32.
    const auto centre = juce::Rectangle<float>(0, 0, 80, 80).reduced(6).getCentre();
    const auto dot = centre.getPointOnCircumference((80.0f - 12.0f) / 2.0f - 2.0f, params.startAngleRadians);
    // At least five pixels of the 6 by 6 square around the expected dot centre must be near
    // lightAccent.
    EXPECT_GT(pixelsNear(image, 0xf4a48e, juce::Rectangle<int>(6, 6).withCentre(dot.toInt()), 20), 4);
}

TEST(LookAndFeel, ControlsLookAlike)
{
    ScopedAppLookAndFeel look;
    juce::Component sheet;
    sheet.setSize(520, 160);
    juce::TextButton plainButton("Open plugin editor"), toggled("Instruments");
    toggled.setToggleState(true, juce::dontSendNotification);
    juce::ComboBox combo;
    combo.addItem("Built-in Output", 1);
    combo.setSelectedId(1, juce::dontSendNotification);
    juce::Slider knob(juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    knob.setRange(0.0, 1.0);
    knob.setValue(0.62, juce::dontSendNotification);
    juce::TextEditor editor;
    editor.setText("Untitled set");
    juce::Component* parts[]{&plainButton, &toggled, &combo, &knob, &editor};
    for (auto* c : parts)
        sheet.addAndMakeVisible(c);
    // Each sample point below lies inside one control's fill, away from its text, chevron or knob.
    plainButton.setBounds(12, 12, 168, 30);
    toggled.setBounds(12, 54, 120, 30);
    combo.setBounds(12, 96, 200, 32);
    knob.setBounds(230, 12, 90, 110);
    editor.setBounds(340, 12, 160, 30);

    const auto image = render(sheet);
    saveScreenshot(image, "look-and-feel-controls");
    EXPECT_EQ(rgbAt(image, 172, 18), 0x1f2126u) << "button";
    EXPECT_EQ(rgbAt(image, 124, 60), 0xf08a6eu) << "toggled button";
    // The point at x 160 is left of the chevron, which starts 19 pixels from the box's right edge,
    // at 193.
    EXPECT_EQ(rgbAt(image, 160, 101), 0x1f2126u) << "combo box";
    EXPECT_EQ(rgbAt(image, 490, 38), 0x1f2126u) << "text editor";
}
