/*
 * Stats the two index files under the watched folder and keeps the last pair seen; a look reports
 * a change only when existence, size or modification time of either has moved.
 */
#include "LibraryWatch.h"

namespace vren::ui
{
LibraryWatch::Stamp LibraryWatch::stampOf(const juce::File& file)
{
    // A missing file stamps as all zero, so a file that stays absent is no change.
    if (!file.existsAsFile())
        return {};
    return {true, file.getSize(), file.getLastModificationTime().toMilliseconds()};
}

std::array<LibraryWatch::Stamp, 2> LibraryWatch::read_() const
{
    return {stampOf(watched.getChildFile("index/browser-index.json")),
            stampOf(watched.getChildFile("index/plugin-index.json"))};
}

void LibraryWatch::watch(const juce::File& libraryFolder)
{
    watched = libraryFolder;
    seen = read_();
}

bool LibraryWatch::changedSinceLastLook()
{
    const auto now = read_();
    if (now == seen)
        return false;
    seen = now;
    return true;
}

} // namespace vren::ui
