#pragma once

// Real files on disk for tests: a private temporary folder per test and small text helpers.

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace olvar::testing
{

/** A fresh folder below the system's temporary folder, removed with everything in it at the end. */
class TempFolder
{
public:
    TempFolder()
    {
        std::random_device rd;
        path = std::filesystem::temp_directory_path() /
               ("olvar-test-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(path);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::filesystem::path path;
};

inline std::string readText(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/** Writes the text, creating the parent folders. */
inline void writeText(const std::filesystem::path& p, const std::string& text)
{
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

/** The message of the Exception that f throws, or "no exception". */
template <class Exception, class F>
std::string messageOf(F&& f)
{
    try
    {
        f();
    }
    catch (const Exception& e)
    {
        return e.what();
    }
    return "no exception";
}

} // namespace olvar::testing
