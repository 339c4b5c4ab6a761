#pragma once

// What the preset and plugin browsers share: the cards' UTF-8 text, and a header that gives way on a narrow
// window.

#include <juce_gui_basics/juce_gui_basics.h>

#include <string_view>

namespace vren::ui::browser
{

/** The cards hold UTF-8 bytes. */
inline juce::String utf8(std::string_view s)
{
    return juce::String::fromUTF8(s.data(), static_cast<int>(s.size()));
}

/** A header control squeezed below 40 px by a narrow window is hidden rather than drawn as a sliver. */
inline void placeInHeader(juce::Component& control, juce::Rectangle<int> bounds)
{
    constexpr int narrowest = 40;
    control.setBounds(bounds);
    control.setVisible(bounds.getWidth() >= narrowest);
}

} // namespace vren::ui::browser
