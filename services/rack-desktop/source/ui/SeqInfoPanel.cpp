/*
 * Draws a dimmed full-window notice with a centred panel that lists what the sibling product
 * offers, and hands its buttons and outside presses to the owner's callbacks. The constructor
 * wires Learn more to openLink with the product page's URL and Continue to onClose. resized and
 * paint both take their geometry from getPanelBounds, so the buttons and the painted lines stay
 * aligned wherever the panel is centred. A press on the dimmed surround also calls onClose.
 */
#include "SeqInfoPanel.h"

#include "Theme.h"

namespace
{

// Translucent, so the screen beneath stays faintly visible around the panel.
const juce::Colour dimming = juce::Colour(0xff17181c).withAlpha(0.72f);
const juce::Colour panelFill(0xff1b1d22);
const juce::Colour hairline(0x14ffffff);
const juce::Colour primaryText(0xffeef0f4);
const juce::Colour secondaryText(0xff9298a2);
const juce::Colour accent(0xfff08a6e);

// Vertical step between feature lines: five lines starting 66 below the panel top end at 66 + 5 ×
// 26 = 196, well above the buttons at 264.
constexpr int lineHeight = 26;

} // namespace

SeqInfoPanel::SeqInfoPanel() : learnMoreButton(juce::String(juce::CharPointer_UTF8("Learn more\xe2\x80\xa6")))
{
    learnMoreButton.setColour(juce::TextButton::textColourOffId, accent);
    continueButton.setColour(juce::TextButton::textColourOffId, secondaryText);
    learnMoreButton.onClick = [this]
    {
        // With openLink cleared the button does nothing.
        if (openLink)
            openLink(juce::URL(learnMoreAddress));
    };
    continueButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    addAndMakeVisible(learnMoreButton);
    addAndMakeVisible(continueButton);
}

juce::StringArray SeqInfoPanel::features()
{
    return {"Step Sequencer", "Generative (Euclid, Turing...)", "Arpeggiator", "Scenes & Variations",
            "Hardware integration with its companion controller"};
}

juce::Rectangle<int> SeqInfoPanel::getPanelBounds() const
{
    // Recomputed from the current size on each call, so it follows resizes; a component smaller
    // than 440 by 320 gets a panel that overflows it equally on both sides.
    return juce::Rectangle<int>(440, 320).withCentre(getLocalBounds().getCentre());
}

void SeqInfoPanel::resized()
{
    const auto panel = getPanelBounds();
    // Side by side 264 below the panel top: 29 + 128 ends at 157, leaving a 12-pixel gap before
    // Continue at 169.
    learnMoreButton.setBounds(panel.getX() + 29, panel.getY() + 264, 128, 30);
    continueButton.setBounds(panel.getX() + 169, panel.getY() + 264, 168, 30);
}

void SeqInfoPanel::paint(juce::Graphics& g)
{
    g.fillAll(dimming);
    const auto panel = getPanelBounds();
    g.setColour(panelFill);
    g.fillRoundedRectangle(panel.toFloat(), 12.0f);
    g.setColour(hairline);
    g.drawRoundedRectangle(panel.toFloat().reduced(0.5f), 12.0f, 1.0f);

    const int x = panel.getX() + 28;
    g.setColour(primaryText);
    g.setFont(vren::ui::theme::medium(19.0f));
    g.drawText("Sequencing is available in Olvar One.", juce::Rectangle<int>(x, panel.getY() + 24, 384, 30),
               juce::Justification::centredLeft, true);

    g.setFont(vren::ui::theme::plain(13.5f));
    const auto lines = features();
    for (int i = 0; i < lines.size(); ++i)
    {
        // Row i starts 66 + i × 26 below the panel top; its first 22 pixels hold the tick and the
        // text starts after them.
        const juce::Rectangle<int> line(x, panel.getY() + 66 + i * lineHeight, 384, lineHeight);
        paintTick_(g, line.withWidth(22));
        g.setColour(secondaryText);
        g.drawText(lines[i], line.withTrimmedLeft(22), juce::Justification::centredLeft, true);
    }
}

// Drawn rather than typed: the interface typefaces have no check mark glyph.
void SeqInfoPanel::paintTick_(juce::Graphics& g, juce::Rectangle<int> box)
{
    // The three points are offsets from a centre 3 pixels left of the box's, so the tick spans
    // from 5 left to 5.5 right of that point.
    const auto c = box.toFloat().getCentre().translated(-3.0f, 0.0f);
    juce::Path tick;
    tick.startNewSubPath(c.x - 5.0f, c.y);
    tick.lineTo(c.x - 1.5f, c.y + 3.5f);
    tick.lineTo(c.x + 5.5f, c.y - 4.0f);
    g.setColour(accent);
    g.strokePath(tick,
                 juce::PathStrokeType(1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}

void SeqInfoPanel::mouseDown(const juce::MouseEvent& event)
{
    // Presses inside the panel are ignored here; the buttons receive their own clicks as child
    // components.
    if (!getPanelBounds().contains(event.getPosition()) && onClose)
        onClose();
}
