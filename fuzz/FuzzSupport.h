#pragma once

// What every fuzz target shares. A target feeds the input to one reader as the file it reads; the reader
// may refuse it with any std::exception (its documented way to say no), and anything else a sanitizer,
// libFuzzer's time or memory limit, or fail() sees is a fault. What a reader accepts must also survive
// its own writer: written and read again, it reads the same.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace olvar::fuzz
{

/** A folder of this process's own, made on first use (on a memory file system when there is one) and
    removed at exit. */
const std::filesystem::path& scratch();

/** Replaces the file with the bytes, creating its folder. */
void writeBytes(const std::filesystem::path& file, std::string_view bytes);

inline std::string_view textOf(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

/** A property every input must keep did not hold: says which and aborts, so libFuzzer keeps the input. */
[[noreturn]] void fail(std::string_view property, std::string_view detail = {});

/** The parts of an input that holds several files, split at each separatorLine ("\n##\n"). */
inline constexpr std::string_view separatorLine = "\n##\n";
std::vector<std::string_view> splitParts(std::string_view input);

/** Runs read; true when it returned, false when it refused the input with a std::exception. */
template <class Read>
bool readsCleanly(Read&& read)
{
    try
    {
        read();
        return true;
    }
    catch (const std::exception&)
    {
        return false;
    }
}

} // namespace olvar::fuzz
