#pragma once

// Replaying reproducers: files kept in a library's tests/regressions folder, each once an input that broke
// a reader (found by fuzzing or filed), now read by the ordinary unit tests.

#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace olvar::testing
{

/** Every regular file below folder as a '/'-separated path relative to it, sorted: a replay table names
    each one, so a reproducer added without an expectation fails the test that lists the folder. */
inline std::vector<std::string> filesBelow(const std::filesystem::path& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            files.push_back(entry.path().lexically_relative(folder).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

/** What a reader did: "ok" when it returned, else the message of the std::exception it threw. Anything
    else (a crash, another type) is not caught. */
template <class F>
std::string outcomeOf(F&& f)
{
    try
    {
        f();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return "ok";
}

/** The most memory this process has held at once so far. It only grows: the growth across a call bounds
    what the call took. */
inline std::uint64_t peakResidentBytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<std::uint64_t>(usage.ru_maxrss) * 1024u;
}

} // namespace olvar::testing
