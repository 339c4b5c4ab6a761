/*
 * Gives every standard JUCE control the app's flat dark look. The constructor starts from JUCE's
 * dark scheme and overrides the listed colour ids with the app palette; the values here repeat
 * those in vren::ui::palette, so a change to one should be made in both. The draw methods paint
 * buttons, combo boxes, editors and scroll thumbs as rounded cards with an 8-pixel radius (3 for
 * thumbs) in translucent white. Those outlines and thumbs switch to the brighter hoverline while
 * the pointer is over them or a popup is open. Fonts come from vren::ui::theme, so controls and
 * custom views share one family.
 */
#include "AppLookAndFeel.h"

#include "Theme.h"

namespace
{
constexpr juce::uint32 hairline = 0x14ffffff;
constexpr juce::uint32 hoverline = 0x22ffffff;
constexpr juce::uint32 card = 0xff1f2126;
constexpr juce::uint32 accent = 0xfff08a6e;
constexpr juce::uint32 lightAccent = 0xfff4a48e;
constexpr juce::uint32 secondaryText = 0xff9298a2;
} // namespace

AppLookAndFeel::AppLookAndFeel()
{
    // The scheme goes first because setting it rewrites every colour it covers; the loop below
    // then overrides single ids, and swapping the two would lose the palette.
    setColourScheme(juce::LookAndFeel_V4::getDarkColourScheme());
    // Ids not listed keep the dark scheme's colour.
    const std::pair<int, juce::uint32> palette[]{
        {juce::ResizableWindow::backgroundColourId, 0xff17181c},
        {juce::TextButton::buttonColourId, card},
        {juce::TextButton::buttonOnColourId, accent},
        {juce::TextButton::textColourOffId, 0xffeef0f4},
        {juce::TextButton::textColourOnId, 0xff17181c},
        {juce::ComboBox::backgroundColourId, card},
        {juce::ComboBox::textColourId, 0xffeef0f4},
        {juce::ComboBox::outlineColourId, hairline},
        {juce::ComboBox::arrowColourId, secondaryText},
        {juce::PopupMenu::backgroundColourId, 0xff23252b},
        {juce::PopupMenu::textColourId, 0xffeef0f4},
        {juce::PopupMenu::highlightedBackgroundColourId, accent},
        {juce::PopupMenu::highlightedTextColourId, 0xff17181c},
        {juce::Slider::rotarySliderFillColourId, accent},
        {juce::Slider::rotarySliderOutlineColourId, hairline},
        {juce::Slider::textBoxTextColourId, secondaryText},
        {juce::Slider::textBoxOutlineColourId, 0x00000000},
        {juce::Label::textColourId, 0xffeef0f4},
        {juce::TextEditor::backgroundColourId, card},
        {juce::TextEditor::textColourId, 0xffeef0f4},
        {juce::TextEditor::highlightColourId, 0x33f08a6e},
        {juce::ScrollBar::thumbColourId, hoverline},
    };
    for (const auto& [id, colour] : palette)
        setColour(id, juce::Colour(colour));
}

void AppLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                          const juce::Colour& background, bool isMouseOverButton,
                                          bool isButtonDown)
{
    // A toggled-on button ignores the passed background and takes the on colour, so every toggled
    // button shows the accent. A press wins over hover: a pressed button is darkened by 0.18, and
    // only an unpressed one is brightened by 0.1.
    auto base = button.getToggleState() ? button.findColour(juce::TextButton::buttonOnColourId) : background;
    if (isButtonDown)
        base = base.darker(0.18f);
    else if (isMouseOverButton)
        base = base.brighter(0.1f);
    // Half a pixel inset centres the 1-pixel stroke on the outermost pixel row, so the outline is
    // not clipped at the component edge.
    const auto bounds = button.getLocalBounds().toFloat().reduced(0.5f);
    g.setColour(base);
    g.fillRoundedRectangle(bounds, 8.0f);
    g.setColour(juce::Colour(isMouseOverButton ? hoverline : hairline));
    g.drawRoundedRectangle(bounds, 8.0f, 1.0f);
}

juce::Font AppLookAndFeel::getTextButtonFont(juce::TextButton&, int buttonHeight)
{
    // Height times 0.34, never below 13: a 30-pixel button gives 10.2 and so 13, a 50-pixel one
    // 17, and a 60-pixel one 20.4.
    return vren::ui::theme::plain(std::max(static_cast<float>(buttonHeight) * 0.34f, 13.0f));
}

// The button-down flag and arrow-button rectangle are ignored; the chevron is placed from the full
// width instead.
void AppLookAndFeel::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int,
                                  juce::ComboBox& box)
{
    const juce::Rectangle<float> bounds(0.5f, 0.5f, static_cast<float>(width) - 1.0f,
                                        static_cast<float>(height) - 1.0f);
    g.setColour(juce::Colour(card));
    g.fillRoundedRectangle(bounds, 8.0f);
    // The outline brightens while the drop-down list is open.
    g.setColour(juce::Colour(box.isPopupActive() ? hoverline : hairline));
    g.drawRoundedRectangle(bounds, 8.0f, 1.0f);

    const auto w = static_cast<float>(width), h = static_cast<float>(height);
    juce::Path chevron;
    // A V 8 pixels wide whose tip sits 2.5 below the middle. For a 200 by 32 box its points are
    // (181, 14), (185, 18.5) and (189, 14).
    chevron.startNewSubPath(w - 19.0f, h / 2.0f - 2.0f);
    chevron.lineTo(w - 15.0f, h / 2.0f + 2.5f);
    chevron.lineTo(w - 11.0f, h / 2.0f - 2.0f);
    g.setColour(juce::Colour(secondaryText));
    g.strokePath(chevron, juce::PathStrokeType(1.4f));
}

juce::Font AppLookAndFeel::getComboBoxFont(juce::ComboBox&)
{
    return vren::ui::theme::plain(14.0f);
}

void AppLookAndFeel::drawScrollbar(juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                   bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                   bool isMouseOver, bool)
{
    // With no thumb nothing is drawn; no track is ever painted.
    if (thumbSize <= 0)
        return;
    // The thumb is 6 pixels across, centred in the bar's thickness, and follows the thumb position
    // and size along its length. A vertical bar at x 0 that is 12 wide gets a thumb at x 3.
    constexpr float thickness = 6.0f;
    juce::Rectangle<float> thumb;
    if (isScrollbarVertical)
        thumb = {static_cast<float>(x) + (static_cast<float>(width) - thickness) / 2.0f,
                 static_cast<float>(thumbStartPosition), thickness, static_cast<float>(thumbSize)};
    else
        thumb = {static_cast<float>(thumbStartPosition),
                 static_cast<float>(y) + (static_cast<float>(height) - thickness) / 2.0f,
                 static_cast<float>(thumbSize), thickness};
    g.setColour(juce::Colour(isMouseOver ? hoverline : hairline));
    // A radius of half the thickness turns both ends into semicircles.
    g.fillRoundedRectangle(thumb, 3.0f);
}

void AppLookAndFeel::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                      float sliderPosProportional, float rotaryStartAngle,
                                      float rotaryEndAngle, juce::Slider&)
{
    const auto centre = juce::Rectangle<int>(x, y, width, height).reduced(6).toFloat().getCentre();
    // 12 pixels of margin plus 2 more keep the strokes inside the bounds: an 80 by 80 knob has
    // radius 32.
    const auto radius = static_cast<float>(std::min(width - 12, height - 12)) / 2.0f - 2.0f;
    // Bounds too small for a circle draw nothing.
    if (radius <= 0.0f)
        return;
    const juce::PathStrokeType::JointStyle joint = juce::PathStrokeType::curved;
    const auto cap = juce::PathStrokeType::rounded;

    juce::Path whole;
    whole.addCentredArc(centre.x, centre.y, radius, radius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour(juce::Colour(hairline));
    g.strokePath(whole, juce::PathStrokeType(2.0f, joint, cap));

    // Linear between the two angles: with start 1.2π and end 2.8π, a position of 0.5 gives 2π.
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    // At zero the value arc is skipped, because even a zero-length arc would leave a round accent
    // cap. The knob tests rely on finding no accent pixels there.
    if (sliderPosProportional > 0.0f)
    {
        juce::Path value;
        value.addCentredArc(centre.x, centre.y, radius, radius, 0.0f, rotaryStartAngle, angle, true);
        g.setColour(juce::Colour(accent));
        g.strokePath(value, juce::PathStrokeType(2.5f, joint, cap));
    }

    // The 6-pixel dot is always drawn, at zero too, on top of both arcs.
    const auto dot = centre.getPointOnCircumference(radius, angle);
    g.setColour(juce::Colour(lightAccent));
    g.fillEllipse(juce::Rectangle<float>(6.0f, 6.0f).withCentre(dot));
}

void AppLookAndFeel::fillTextEditorBackground(juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour(juce::Colour(card));
    // The fill covers the whole editor with no inset; the outline drawn separately below carries
    // the half-pixel inset.
    g.fillRoundedRectangle(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 8.0f);
}

void AppLookAndFeel::drawTextEditorOutline(juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour(juce::Colour(hairline));
    g.drawRoundedRectangle(0.5f, 0.5f, static_cast<float>(width) - 1.0f, static_cast<float>(height) - 1.0f,
                           8.0f, 1.0f);
}
