#pragma once

#include <juce_core/juce_core.h>

#include <array>

namespace vren::ui
{
/** Notices that a library's indexes changed on disk: a refresh run from a terminal, a synced folder, a
    library that appeared or went away. It compares what the file system says of the two index files
    (existence, size, modification time), so asking costs two stats. Message thread only. */
class LibraryWatch
{
public:
    /** Watches this library folder from now on; what its indexes are now counts as seen. */
    void watch(const juce::File& libraryFolder);
    /** Whether either index differs from what was last seen; what is there now then counts as seen. */
    bool changedSinceLastLook();
    const juce::File& folder() const noexcept { return watched; }

private:
    struct Stamp
    {
        bool exists = false;
        juce::int64 size = 0;
        juce::int64 modified = 0;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp stampOf(const juce::File& file);
    std::array<Stamp, 2> read_() const;

    juce::File watched;
    std::array<Stamp, 2> seen{};
};

} // namespace vren::ui
