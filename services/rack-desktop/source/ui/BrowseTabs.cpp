/*
 * Paints a pill-shaped two-way switch, with the chosen half tinted and its label in a heavier,
 * brighter font. A press reports through onChange which half it landed in, without changing the
 * selection itself.
 */
#include "BrowseTabs.h"

#include "Theme.h"

#include <array>

void BrowseTabs::paint(juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const float h = bounds.getHeight();
    g.setColour(juce::Colour(0xff23252b));
    g.fillRoundedRectangle(bounds, h / 2.0f);

    const auto halves = std::array<juce::Rectangle<float>, 2>{
        bounds.withWidth(bounds.getWidth() / 2.0f), bounds.withTrimmedLeft(bounds.getWidth() / 2.0f)};
    // Any selected value other than 1 highlights the left half.
    const auto& chosen = halves[selected == 1 ? 1 : 0];
    g.setColour(juce::Colour(0x33f08a6e));
    // The tint is inset by 2 pixels, so its corner radius shrinks by 2 as well, clamped at zero
    // for very short tabs.
    g.fillRoundedRectangle(chosen.reduced(2.0f), std::max(0.0f, h / 2.0f - 2.0f));

    for (int i = 0; i < 2; ++i)
    {
        const bool isSelected = i == (selected == 1 ? 1 : 0);
        g.setColour(juce::Colour(isSelected ? 0xfff4a48e : 0xff9298a2));
        g.setFont(isSelected ? vren::ui::theme::medium(13.0f) : vren::ui::theme::plain(13.0f));
        g.drawText(i == 0 ? leftLabel : rightLabel, halves[static_cast<std::size_t>(i)],
                   juce::Justification::centred, true);
    }
}

void BrowseTabs::mouseDown(const juce::MouseEvent& event)
{
    // A press exactly on the midpoint counts as the right half: with a width of 200, x = 100
    // reports 1.
    if (onChange)
        onChange(event.position.x >= static_cast<float>(getWidth()) / 2.0f ? 1 : 0);
}
