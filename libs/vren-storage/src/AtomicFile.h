#pragma once

#include <filesystem>
#include <string_view>

namespace vren::storage
{

/** Replaces target with contents so that readers see either the old file or the new one, never a
    truncated mix: a temporary file in the same folder is written, flushed to disk and renamed over the
    target, and the folder is flushed too, so once this returns true the new file survives a power cut. A
    symlink at target is replaced, not written through. Returns false (leaving target untouched and no
    temporary behind) when any step fails. */
bool writeFileAtomically(const std::filesystem::path& target, std::string_view contents) noexcept;

/** When a written file reaches the disk. */
enum class Flush
{
    Now,  // before the write returns: the file survives a power cut from then on
    Later // with the file system's next flush, or syncFileSystemOf: for writers of many files
};

/** As above; with Flush::Later a reader still sees the old file or the new one whatever happens to the
    writer, but a power cut before the next flush may bring the old file back. */
bool writeFileAtomically(const std::filesystem::path& target, std::string_view contents,
                         Flush flush) noexcept;

/** Flushes everything written to the file system that holds this folder, in one go. */
bool syncFileSystemOf(const std::filesystem::path& folder) noexcept;

/** Flushes a folder's entries (names created, renamed or removed in it) to disk. */
bool syncFolder(const std::filesystem::path& folder) noexcept;

/** Whether a file name is a temporary that writeFileAtomically makes for target file names that start with
    prefix (one an interrupted writer may have left behind). */
bool isAtomicWriteTemporary(std::string_view fileName, std::string_view prefix) noexcept;

} // namespace vren::storage
