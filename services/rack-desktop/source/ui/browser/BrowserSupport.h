#pragma once

// What the preset and plugin browsers share: reading the library's bytes, and a header
// that gives way on a narrow window.

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

namespace vren::ui::browser
{

/** The cards hold UTF-8 bytes. */
inline juce::String utf8(std::string_view s)
{
    return juce::String::fromUTF8(s.data(), static_cast<int>(s.size()));
}

/** The index readers answer a file they cannot open with no cards, the same as no file at all; only the
    second is a library that simply has nothing in it yet. */
inline bool existsButCannotBeOpened(const std::filesystem::path& file)
{
    std::error_code error;
    if (!std::filesystem::exists(file, error))
        return false;
    return !std::filesystem::is_regular_file(file, error) || !std::ifstream(file).is_open();
}

/** A header control squeezed below 40 px by a narrow window is hidden rather than drawn as a sliver. */
inline void placeInHeader(juce::Component& control, juce::Rectangle<int> bounds)
{
    constexpr int narrowest = 40;
    control.setBounds(bounds);
    control.setVisible(bounds.getWidth() >= narrowest);
}

} // namespace vren::ui::browser
