#pragma once

#include "AtomicFile.h"

#include <juce_core/juce_core.h>

#include <filesystem>
#include <string>

// The two local settings files' text is read and written by the storage library, within its limits; here
// only JUCE's files.
namespace vren::hosting::settings_file
{
/** Rewrites the whole file atomically and durably (a temporary beside it, flushed, renamed over it), with
    CRLF line breaks; false when it could not be written (the old file then stays as it was). */
inline bool write(const juce::File& file, const std::string& text)
{
    (void)file.getParentDirectory().createDirectory();
    std::string crlf;
    crlf.reserve(text.size() + text.size() / 16);
    for (const char c : text)
    {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    return vren::storage::writeFileAtomically(file.getFullPathName().toStdString(), crlf);
}

inline std::filesystem::path pathOf(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}
} // namespace vren::hosting::settings_file
