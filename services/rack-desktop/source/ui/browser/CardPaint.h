#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the browsers' cards and the track cards share: a colour derived from a text, artwork loading, a
// card frame, and an image-or-placeholder painter. Message thread only.
namespace vren::ui::cardpaint
{

/** A muted colour that always comes out the same for the same text: the hue from the 32-bit FNV-1a hash of
    its UTF-8 bytes (61° for an empty text), saturation 0.45, value 0.34. */
juce::Colour placeholderColour(const juce::String& text);

/** The image at folder/relativePath through JUCE's image cache (decoded once); an invalid image for an
    empty path (the file system is not touched) or a file that cannot be read. */
juce::Image loadCardImage(const juce::File& folder, const juce::String& relativePath);

/** Message thread: tries again the artwork that could not be read (a library was opened again, its files
    may have appeared or been repaired). */
void forgetUnreadableCardImages();

/** Fills the card's frame (the bounds less 6 px, corner 12) and gives the areas for its artwork (60 % of
    the inner height) and its texts; a selected card gets a 2 px accent outline. */
void paintCardFrame(juce::Graphics& g, juce::Rectangle<int> bounds, bool selected,
                    juce::Rectangle<int>& imageArea, juce::Rectangle<int>& textArea);

/** The image scaled to fit and centred, or, without one, the area in placeholderColour(seed) with the label
    (or "—") centred in white. */
void paintImageOrPlaceholder(juce::Graphics& g, juce::Rectangle<int> area, const juce::Image& image,
                             const juce::String& label, const juce::String& seed);

} // namespace vren::ui::cardpaint
