#pragma once

// Replaying reproducers: files kept in a library's tests/regressions folder, each once an input that broke
// a reader (found by fuzzing or filed), now read by the ordinary unit tests.

#include "TestFiles.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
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

/** A file of a regressions folder and what reading it must end in: "ok", or the message it is refused with.
 */
struct Reproducer
{
    std::string file;
    std::string outcome;
};

/** Replays a library's reproducers. Each is copied to where(a fresh temporary folder), read(that path) must
    end as its case says, and again(that path, the temporary folder) runs for each that loads, to check that
    what loads saves and loads again as it was. Every file below regressions must have its case. */
inline void replayReproducers(
    const std::filesystem::path& regressions, const std::vector<Reproducer>& cases,
    const std::function<std::filesystem::path(const std::filesystem::path&)>& where,
    const std::function<void(const std::filesystem::path&)>& read,
    const std::function<void(const std::filesystem::path&, const std::filesystem::path&)>& again = {})
{
    std::vector<std::string> named;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.file);
        named.push_back(c.file);
        TempFolder temp;
        const auto path = where(temp.path);
        std::filesystem::create_directories(path.parent_path());
        std::filesystem::copy_file(regressions / c.file, path);
        EXPECT_EQ(outcomeOf([&] { read(path); }), c.outcome);
        if (c.outcome == "ok" && again)
            again(path, temp.path);
    }
    std::sort(named.begin(), named.end());
    EXPECT_EQ(filesBelow(regressions), named) << "every reproducer has its expected outcome here";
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
