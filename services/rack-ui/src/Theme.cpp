/*
 * Picks the font family once and builds the plain and "Medium" fonts from it, so every text uses
 * the same family.
 */
#include "Theme.h"

namespace vren::ui::theme
{

juce::String family()
{
    // The static is initialised on first call only, so fonts installed later are not noticed.
    static const juce::String resolved = juce::Font::findAllTypefaceNames().contains(designFamily)
                                             ? juce::String(designFamily)
                                             : juce::String(fallbackFamily);
    return resolved;
}

juce::Font plain(float size)
{
    return juce::Font(family(), size, juce::Font::plain);
}

juce::Font medium(float size)
{
    return juce::Font(family(), "Medium", size);
}

} // namespace vren::ui::theme
