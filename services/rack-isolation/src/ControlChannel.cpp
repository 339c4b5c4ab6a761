/*
 * Moves length-prefixed frames over a stream socket: writeFrame sends a 16-byte header (kind, id,
 * payload size, in this machine's byte order) followed by the payload, and readFrame reads one
 * frame back. readFrame waits for the first readable byte only until the caller's deadline. It
 * then gives the rest of the frame a separate ten-second deadline through readAll, so a frame is
 * either read whole or the connection is reported as closed.
 */
#include "ControlChannel.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace olvar::rack::isolation
{

namespace
{
struct Header
{
    std::uint32_t kind;
    std::uint32_t id;
    std::uint64_t size;
};

// Loops over partial sends. With MSG_NOSIGNAL a closed peer makes send return an error instead of
// raising SIGPIPE. A send that returns zero bytes also counts as failure.
bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const auto n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

ReadResult readAll(int fd, char* data, std::size_t size, std::chrono::steady_clock::time_point deadline)
{
    while (size > 0)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() < 0)
            return ReadResult::timeout;
        pollfd wanted{fd, POLLIN, 0};
        // The millisecond count rounds down, so one is added: with 0.4 ms left, poll waits 1 ms
        // instead of spinning at zero, and the next pass reports the timeout.
        const int ready = ::poll(&wanted, 1, static_cast<int>(left.count()) + 1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            return ReadResult::closed;
        if (ready == 0)
            continue; // the deadline is checked above
        const auto n = ::read(fd, data, size);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return ReadResult::closed;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return ReadResult::frame;
}
} // namespace

bool writeFrame(int fd, const Frame& frame)
{
    const Header header{static_cast<std::uint32_t>(frame.kind), frame.id, frame.payload.size()};
    char bytes[sizeof(Header)];
    std::memcpy(bytes, &header, sizeof header);
    return writeAll(fd, bytes, sizeof bytes) && writeAll(fd, frame.payload.data(), frame.payload.size());
}

ReadResult readFrame(int fd, Frame& frame, std::chrono::steady_clock::time_point deadline)
{
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd wanted{fd, POLLIN, 0};
        // Past the deadline, poll still looks once with a zero timeout, so a frame that is already
        // waiting is taken instead of being reported as a timeout.
        const int ready = ::poll(&wanted, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready > 0)
            break;
        if (ready < 0 && errno != EINTR)
            return ReadResult::closed;
        if (ready == 0 && left.count() <= 0)
            return ReadResult::timeout;
    }
    // Once a frame has begun the rest is on its way: it is never left half read for the next caller.
    const auto rest = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char bytes[sizeof(Header)];
    if (readAll(fd, bytes, sizeof bytes, rest) != ReadResult::frame)
        return ReadResult::closed;
    Header header{};
    std::memcpy(&header, bytes, sizeof header);
    // Checked before anything is allocated, so a corrupt size cannot demand more than
    // maxFramePayload bytes.
    if (header.size > maxFramePayload)
        return ReadResult::closed;
    frame.kind = static_cast<FrameKind>(header.kind);
    frame.id = header.id;
    frame.payload.assign(static_cast<std::size_t>(header.size), '\0');
    return readAll(fd, frame.payload.data(), frame.payload.size(), rest) == ReadResult::frame
               ? ReadResult::frame
               : ReadResult::closed;
}

} // namespace olvar::rack::isolation
