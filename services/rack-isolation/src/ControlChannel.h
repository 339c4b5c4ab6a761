#pragma once

// What the app asks of a plugin host process besides audio: a description of the plugin, its state, its
// programs, a value's text, a new sample rate, its editor. One request at a time on a stream socket, each
// answered by a frame with the same number; the app never waits past a deadline for an answer.

#include <chrono>
#include <cstdint>
#include <string>

namespace olvar::rack::isolation
{

enum class FrameKind : std::uint32_t
{
    describe = 1,  // → ok: the description (JSON)
    getState,      // → ok: the state's bytes
    setState,      // the state's bytes → ok
    setProgram,    // "<index>" → ok
    parameterText, // "<index> <value>" → ok: the text
    prepare,       // "<rate> <block>" → ok
    showEditor,    // → ok
    hideEditor,    // → ok
    ok = 100,
    error // why, for the performer
};

struct Frame
{
    FrameKind kind = FrameKind::ok;
    std::uint32_t id = 0;
    std::string payload;
};

enum class ReadResult
{
    frame,
    timeout,
    closed, // the other side went away (or sent what is not a frame)
};

/** The largest frame either side accepts: a plugin's state may be large (samplers), never unbounded. */
inline constexpr std::uint64_t maxFramePayload = 512ull * 1024 * 1024;

/** Writes the whole frame; false when the other side is gone. Never raises SIGPIPE. */
bool writeFrame(int fd, const Frame& frame);

/** Reads one frame, waiting until the deadline at most. */
ReadResult readFrame(int fd, Frame& frame, std::chrono::steady_clock::time_point deadline);

} // namespace olvar::rack::isolation
