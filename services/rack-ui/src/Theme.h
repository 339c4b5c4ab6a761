#pragma once

#include <juce_graphics/juce_graphics.h>

// The views' typography in one place. The views are written for "Avenir Next"; where it is not installed
// JUCE would silently fall back to a sans-serif of other metrics, so the family is resolved once here:
// "Avenir Next" when the system has it, otherwise Lato (installed with the application's packages), at
// the same size and, for emphasis, in the same "Medium" style.
namespace vren::ui::theme
{

/** The family the views ask for: "Avenir Next". */
inline constexpr const char* designFamily = "Avenir Next";
/** The family used when "Avenir Next" is not installed. */
inline constexpr const char* fallbackFamily = "Lato";

/** The family actually used for "Avenir Next" texts on this system (decided once). Message thread. */
juce::String family();

/** "Avenir Next" (or its stand-in), plain, at the size. */
juce::Font plain(float size);

/** "Avenir Next" (or its stand-in) at the size with the typeface style "Medium": emphasised texts. */
juce::Font medium(float size);

} // namespace vren::ui::theme
