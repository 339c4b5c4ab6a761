/*
 * Shows the open set's name and three live readouts, polling optional sources on a 2 Hz timer. The
 * timer caches the rounded CPU percentage, the MIDI state and the tempo, and repaints only when
 * one of those cached values changes. An unset source leaves its value at the initial 0 %,
 * disconnected or 120 BPM. paint places the readouts from the right edge leftwards and draws the
 * MIDI icon through drawDin.
 */
#include "StatusBar.h"

#include "Theme.h"

#include <algorithm>
#include <cmath>

namespace
{

const juce::Colour primaryText(0xffeef0f4);
const juce::Colour secondaryText(0xff9298a2);
const juce::Colour mutedText(0xff6b7280);
const juce::Colour accent(0xfff08a6e);

// Tempo jitter of a synced clock would otherwise repaint the bar on every poll.
constexpr double tempoTolerance = 0.05;

} // namespace

StatusBar::StatusBar()
{
    // Polling starts at construction and runs whether or not the bar is showing.
    startTimerHz(2);
}

void StatusBar::timerCallback()
{
    bool changed = false;
    if (cpuSource)
    {
        // Clamped before rounding so that an absurd load cannot overflow the conversion; a non-finite
        // one is ignored like a missing reading.
        const double load = cpuSource();
        if (std::isfinite(load))
        {
            // Example: a load of 0.456 gives 46; 1.7 clamps to 100 and a negative load to 0.
            const int p = static_cast<int>(std::lround(std::clamp(load * 100.0, 0.0, 100.0)));
            if (p != cpuPercent)
            {
                cpuPercent = p;
                changed = true;
            }
        }
    }
    if (midiSource)
    {
        const bool connected = midiSource();
        if (connected != midiConnected)
        {
            midiConnected = connected;
            changed = true;
        }
    }
    if (tempoSource)
    {
        const double t = tempoSource();
        // Compared with the last stored tempo, so readings within 0.05 BPM of it are dropped:
        // 120.04 keeps 120.0, while 120.1 is stored and repainted.
        if (std::abs(t - tempo) > tempoTolerance)
        {
            tempo = t;
            changed = true;
        }
    }
    if (changed)
        repaint();
}

void StatusBar::paint(juce::Graphics& g)
{
    const auto b = getLocalBounds();

    g.setColour(primaryText);
    g.setFont(vren::ui::theme::medium(19.0f));
    g.drawText(title, b.withWidth(b.getWidth() - 8), juce::Justification::centredLeft, true);

    const auto font = vren::ui::theme::plain(14.5f);
    // The tempo is shown with one decimal.
    const auto tempoText = juce::String(juce::CharPointer_UTF8("INT   \xc2\xb7   ")) + juce::String(tempo, 1);
    const auto cpuText = "CPU " + juce::String(cpuPercent) + "%";
    const juce::String midiText("MIDI");

    // Positions run right to left: the MIDI word ends at the right edge, the icon starts 22 px
    // before it, the CPU text ends 44 px before the word, and the tempo text ends 22 px before the
    // CPU text.
    const int midiX = b.getRight() - font.getStringWidth(midiText);
    const int iconX = midiX - 22;
    const int cpuX = midiX - 44 - font.getStringWidth(cpuText);
    const int tempoX = cpuX - 22 - font.getStringWidth(tempoText);
    const auto box = [&](int x, const juce::String& text)
    { return juce::Rectangle<int>(x, b.getY(), font.getStringWidth(text), b.getHeight()); };

    g.setFont(font);
    g.setColour(secondaryText);
    g.drawText(tempoText, box(tempoX, tempoText), juce::Justification::centredLeft, false);
    g.drawText(cpuText, box(cpuX, cpuText), juce::Justification::centredLeft, false);

    const auto midiColour = midiConnected ? accent : mutedText;
    drawDin(g, {iconX, b.getY(), 16, b.getHeight()}, midiColour);
    g.setColour(midiColour);
    g.drawText(midiText, box(midiX, midiText), juce::Justification::centredLeft, false);
}

void StatusBar::drawDin(juce::Graphics& g, juce::Rectangle<int> box, juce::Colour colour)
{
    // The ring's diameter is the box's shorter side less 4, so a box 4 px or smaller on either
    // side draws nothing.
    const auto d = static_cast<float>(std::min(box.getWidth(), box.getHeight()) - 4);
    if (d <= 0.0f)
        return;

    const auto centre = box.toFloat().getCentre();
    g.setColour(colour);
    g.drawEllipse(juce::Rectangle<float>(d, d).withCentre(centre), 1.4f);

    // The pins sit on the upper half of the connector face.
    const float pinRadius = 0.58f * d / 2.0f;
    constexpr float pinDiameter = 2.1f;
    // The angles are symmetric about 90°; subtracting the sine puts every pin above the centre in
    // screen coordinates.
    for (const float degrees : {27.0f, 63.0f, 90.0f, 117.0f, 153.0f})
    {
        const float angle = juce::degreesToRadians(degrees);
        const juce::Point<float> pin(centre.x + pinRadius * std::cos(angle),
                                     centre.y - pinRadius * std::sin(angle));
        g.fillEllipse(juce::Rectangle<float>(pinDiameter, pinDiameter).withCentre(pin));
    }
}
