/*
 * Tests readRegularFile with the plugin state limit. A regular file within the limit reads whole,
 * even when empty. Anything else gives a short error and no bytes: a missing path, a link (even
 * one to a real file), a FIFO, a folder, and a sparse file of 3 GiB. ok() is expected to be true
 * exactly when error is empty.
 */
#include "DocumentLimits.h"
#include "RegularFile.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>

using namespace vren::storage;
using namespace olvar::testing;
namespace fs = std::filesystem;

// What a crafted set may put where a plugin state should be: each is refused at once, with a reason, and
// a real file reads whole.
TEST(RegularFile, ReadsOnlyARegularFileWithinItsLimitAndRefusesTheRestAtOnce)
{
    TempFolder temp;
    const auto at = [&](const char* name) { return temp.path / name; };
    struct Case
    {
        const char* what;
        std::function<fs::path()> make;
        std::string bytes; // what is read, when it is
        std::string error;
    };
    // Each case's make callback creates its path only when the loop calls it, so any setup failure
    // shows under that case's trace.
    const std::vector<Case> cases{
        {"a state",
         [&]
         {
             writeText(at("state"), "plugin bytes");
             return at("state");
         },
         "plugin bytes", ""},
        {"an empty one",
         [&]
         {
             writeText(at("empty"), "");
             return at("empty");
         },
         "", ""},
        {"missing", [&] { return at("nothing"); }, "", "missing"},
        {"a link to a real state",
         [&]
         {
             writeText(at("real"), "elsewhere");
             // Even a link whose target is a readable regular file is refused as a link.
             fs::create_symlink(at("real"), at("link"));
             return at("link");
         },
         "", "a link"},
        {"a link to /dev/zero",
         [&]
         {
             fs::create_symlink("/dev/zero", at("zero"));
             return at("zero");
         },
         "", "a link"},
        {"a FIFO nobody writes to",
         [&]
         {
             // No writer ever opens the FIFO, so opening it for reading would wait; the case
             // expects the refusal instead.
             EXPECT_EQ(::mkfifo(at("fifo").c_str(), 0600), 0);
             return at("fifo");
         },
         "", "not a regular file"},
        {"a folder",
         [&]
         {
             fs::create_directory(at("folder"));
             return at("folder");
         },
         "", "not a regular file"},
        {"3 GB (sparse)",
         [&]
         {
             writeText(at("huge"), "");
             // resize_file sets the size to 3 GiB without writing data, well past the 512 MiB that
             // the error names.
             fs::resize_file(at("huge"), 3ull * 1024 * 1024 * 1024);
             return at("huge");
         },
         "", "larger than 512 MiB"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto read = readRegularFile(c.make(), limits::pluginStateBytes);
        EXPECT_EQ(read.error, c.error);
        EXPECT_EQ(read.ok(), c.error.empty());
        EXPECT_EQ(read.bytes, c.bytes);
    }
    // /dev/zero named directly, not through a link, is refused as not a regular file, even with a
    // limit of only 16 bytes.
    EXPECT_EQ(readRegularFile("/dev/zero", 16).error, "not a regular file");
}
