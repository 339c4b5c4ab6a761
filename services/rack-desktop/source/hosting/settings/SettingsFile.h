#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>
#include <string>

// The two local settings files' text is read and written by the storage library, within its limits; here
// only JUCE's files.
namespace vren::hosting::settings_file
{
/** Rewrites the whole file through a temporary beside it, with CRLF line breaks. */
inline void write(const juce::File& file, const std::string& text)
{
    (void)file.getParentDirectory().createDirectory();
    (void)file.replaceWithText(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())), false,
                               false, "\r\n");
}

inline std::filesystem::path pathOf(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}
} // namespace vren::hosting::settings_file
