#include "RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vren::storage
{

namespace
{
std::string sizeText(std::uintmax_t bytes)
{
    constexpr std::uintmax_t mebibyte = 1024u * 1024u;
    if (bytes >= mebibyte && bytes % mebibyte == 0)
        return std::to_string(bytes / mebibyte) + " MiB";
    return std::to_string(bytes) + " bytes";
}

/** Closes the descriptor whatever way the read ends. */
struct Descriptor
{
    int fd;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};
} // namespace

RegularFileRead readRegularFile(const std::filesystem::path& path, std::uintmax_t maxBytes)
{
    // Non-blocking, so opening a FIFO with no writer returns at once; no link followed at the last step.
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
    if (file.fd < 0)
        return {{}, errno == ENOENT ? "missing" : errno == ELOOP ? "a link" : "cannot be opened"};
    struct stat info
    {
    };
    if (::fstat(file.fd, &info) != 0)
        return {{}, "cannot be opened"};
    if (!S_ISREG(info.st_mode))
        return {{}, "not a regular file"};
    const auto size = static_cast<std::uintmax_t>(info.st_size);
    if (size > maxBytes)
        return {{}, "larger than " + sizeText(maxBytes)};

    RegularFileRead read;
    read.bytes.resize(static_cast<std::size_t>(size));
    std::size_t done = 0;
    while (done < read.bytes.size())
    {
        const auto got = ::read(file.fd, read.bytes.data() + done, read.bytes.size() - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return {{}, "cannot be read"};
        if (got == 0)
            break; // it shrank meanwhile: what is there
        done += static_cast<std::size_t>(got);
    }
    read.bytes.resize(done);
    return read;
}

} // namespace vren::storage
