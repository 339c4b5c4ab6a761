#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace vren::storage
{

/** What readRegularFile found: the bytes, or why there are none. */
struct RegularFileRead
{
    std::string bytes;
    /** Empty when the file was read; otherwise a few words for the user ("not a regular file", "larger
        than 512 MiB", "missing", ...). */
    std::string error;

    bool ok() const noexcept { return error.empty(); }
};

/** Reads a file a document names, as hostile as it may be: only a regular file is read, never through a
    link at its last step, never a FIFO, device or folder (each would block, never end or read as nothing),
    and never more than maxBytes, however the file grows meanwhile. Returns within bounded time whatever is
    there. Any thread. */
RegularFileRead readRegularFile(const std::filesystem::path& path, std::uintmax_t maxBytes);

} // namespace vren::storage
