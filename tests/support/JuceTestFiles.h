#pragma once

// The private folders of TestFiles.h for tests of code that speaks juce::File.

#include "TestFiles.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace olvar::testing
{

/** A TempFolder, also as a juce::File. */
struct TempDir
{
    TempFolder folder;
    juce::File dir{juce::String(folder.path.string())};
};

/** Writes the text, creating the parent folders; the test fails when the file cannot be written. */
inline void writeFile(const juce::File& f, const juce::String& text)
{
    (void)f.getParentDirectory().createDirectory();
    ASSERT_TRUE(f.replaceWithText(text)) << f.getFullPathName();
}

/** A private HOME for the test. The XDG user folders are unset so that they follow it, whatever the
    session running the tests sets; all of it is put back at the end. */
struct ScopedHome : TempDir
{
    ScopedHome()
    {
        for (auto& [name, value] : saved)
            if (const char* v = std::getenv(name))
                value = v;
        ::setenv("HOME", folder.path.c_str(), 1);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
            ::unsetenv(name);
    }
    ~ScopedHome()
    {
        for (const auto& [name, value] : saved)
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    std::pair<const char*, std::optional<std::string>> saved[4]{
        {"HOME", {}}, {"XDG_CONFIG_HOME", {}}, {"XDG_DATA_HOME", {}}, {"XDG_CACHE_HOME", {}}};
};

} // namespace olvar::testing
