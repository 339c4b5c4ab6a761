/*
 * Replaces a file by creating a new, uniquely named temporary beside the target, writing all of
 * it, closing it and renaming it over the target. With Flush::Now the file is fsynced before the
 * rename and its folder is fsynced after it. Any failure once the temporary exists unlinks it and
 * returns false. isAtomicWriteTemporary matches names built the same way: a dot, the target's
 * name, then ".tmp-".
 */
#include "AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace vren::storage
{

namespace
{
// Creates a file that did not exist before, so two writers never share a temporary.
int createTemporary(const std::filesystem::path& target, std::filesystem::path& temporary)
{
    // The counter is shared by every call in this process and advances atomically, so concurrent
    // writers here get distinct names. The process id in the name keeps different processes apart.
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        temporary = target;
        temporary.replace_filename("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) +
                                   "-" + std::to_string(counter.fetch_add(1)));
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // O_EXCL fails with EEXIST when the name is already taken, and then the next counter value
        // is tried, up to 100 times. Any other error returns -1 at once.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool writeAll(int fd, std::string_view contents)
{
    while (!contents.empty())
    {
        // write may take fewer bytes than asked. The loop skips past what was taken and retries
        // after EINTR.
        const auto written = ::write(fd, contents.data(), contents.size());
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        contents.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}
} // namespace

bool writeFileAtomically(const std::filesystem::path& target, std::string_view contents) noexcept
{
    return writeFileAtomically(target, contents, Flush::Now);
}

bool writeFileAtomically(const std::filesystem::path& target, std::string_view contents, Flush flush) noexcept
{
    const bool now = flush == Flush::Now;
    try
    {
        std::filesystem::path temporary;
        const int fd = createTemporary(target, temporary);
        if (fd < 0)
            return false;

        const bool written = writeAll(fd, contents) && (!now || ::fsync(fd) == 0);
        // The descriptor is closed even after a failed write, so it never leaks, and a failed
        // close counts as a failed write.
        const bool closed = ::close(fd) == 0;
        // The rename is only attempted when writing and closing both succeeded.
        if (!written || !closed || ::rename(temporary.c_str(), target.c_str()) != 0)
        {
            ::unlink(temporary.c_str());
            return false;
        }
        // The rename lives in the folder: without this, a power cut can still bring the old file back.
        return !now ||
               syncFolder(target.has_parent_path() ? target.parent_path() : std::filesystem::path("."));
    }
    catch (...)
    {
        return false;
    }
}

bool syncFolder(const std::filesystem::path& folder) noexcept
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

bool syncFileSystemOf(const std::filesystem::path& folder) noexcept
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::syncfs(fd) == 0;
    return ::close(fd) == 0 && synced;
}

// Example: with prefix "plugins", ".plugins.json.tmp-42-0" matches. The size check guarantees
// front() and substr have at least the dot and the whole prefix to read.
bool isAtomicWriteTemporary(std::string_view fileName, std::string_view prefix) noexcept
{
    return fileName.size() > prefix.size() + 1 && fileName.front() == '.' &&
           fileName.substr(1, prefix.size()) == prefix && fileName.find(".tmp-") != std::string_view::npos;
}

} // namespace vren::storage
