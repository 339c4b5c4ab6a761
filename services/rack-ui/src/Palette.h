#pragma once

#include <juce_graphics/juce_graphics.h>

// The colours every view paints with (ARGB), in one place.
namespace vren::ui::palette
{
inline const juce::Colour background{0xff17181c};
inline const juce::Colour panelFill{0xff1b1d22};
/** Cards and blocks. */
inline const juce::Colour blockFill{0xff1f2126};
/** A selected card. */
inline const juce::Colour selectedFill{0xff23252b};
inline const juce::Colour primaryText{0xffeef0f4};
inline const juce::Colour secondaryText{0xff9298a2};
inline const juce::Colour mutedText{0xff6b7280};
inline const juce::Colour accent{0xfff08a6e};
/** The accent at 20 %. */
inline const juce::Colour accentFaint{0x33f08a6e};
inline const juce::Colour lightAccent{0xfff4a48e};
inline const juce::Colour warningRed{0xffd06a5a};
inline const juce::Colour hairline{0x14ffffff};
} // namespace vren::ui::palette
