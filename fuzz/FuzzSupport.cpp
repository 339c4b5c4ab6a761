/*
 * Backs the helpers every fuzz target shares: one scratch folder per process, made by a
 * function-local static on first call and removed when statics are destroyed at exit. It also
 * holds a writer that puts an input into a file there, a reporter that prints a broken property
 * and aborts, and a splitter that cuts a multi-file input at separatorLine.
 */
#include "FuzzSupport.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace olvar::fuzz
{

namespace
{
struct Scratch
{
    // Uses /dev/shm when it is a folder and the system temp folder otherwise. The process id in
    // the name keeps concurrent fuzzing processes apart, and any leftover folder of the same name
    // is cleared first.
    Scratch()
    {
        std::error_code error;
        const std::filesystem::path shm = "/dev/shm";
        const auto base =
            std::filesystem::is_directory(shm, error) ? shm : std::filesystem::temp_directory_path();
        path = base / ("olvar-fuzz-" + std::to_string(::getpid()));
        std::filesystem::remove_all(path, error);
        std::filesystem::create_directories(path);
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};
} // namespace

const std::filesystem::path& scratch()
{
    static const Scratch folder;
    return folder.path;
}

void writeBytes(const std::filesystem::path& file, std::string_view bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        fail("the input could not be written to the scratch folder", file.string());
}

void fail(std::string_view property, std::string_view detail)
{
    std::fprintf(stderr, "\n*** %.*s%s%.*s\n", static_cast<int>(property.size()), property.data(),
                 detail.empty() ? "" : ": ", static_cast<int>(detail.size()), detail.data());
    std::abort();
}

std::vector<std::string_view> splitParts(std::string_view input)
{
    std::vector<std::string_view> parts;
    for (;;)
    {
        // Each separator ends one part, so there is always at least one: "A\n##\nB" gives A and B,
        // "A\n##\n" gives A and an empty part, and an empty input gives one empty part.
        const auto at = input.find(separatorLine);
        parts.push_back(input.substr(0, at));
        if (at == std::string_view::npos)
            return parts;
        input.remove_prefix(at + separatorLine.size());
    }
}

} // namespace olvar::fuzz
