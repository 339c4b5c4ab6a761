/*
 * Table tests for isBareFileName, a single name that stays inside its folder, and for
 * isConfinedRelativePath, a path that stays below its folder.
 */
#include "FileNames.h"

#include <gtest/gtest.h>

#include <string>

TEST(FileNames, OnlyBareNamesStayInsideTheirFolder)
{
    struct Case
    {
        std::string name;
        bool bare;
    };
    const Case cases[] = {
        {"voice-0123.vststate", true},
        {"preset 1.json", true},
        {".hidden", true},
        {"...", true},
        {"\xff\xfe", true}, // bytes, not UTF-8, but still one name inside the folder
        {std::string(255, 'n'), true},
        {"", false},
        {".", false},
        {"..", false},
        {"../x", false},
        {"a/b", false},
        {"/etc/passwd", false},
        {"a\\b", false},
        {std::string("a\0b", 3), false},
        {std::string(256, 'n'), false},
    };
    for (const auto& c : cases)
    {
        // Long names are traced by their length so the test output stays readable.
        SCOPED_TRACE(c.name.size() > 40 ? std::to_string(c.name.size()) + " characters" : c.name);
        EXPECT_EQ(vren::storage::isBareFileName(c.name), c.bare);
    }
}

TEST(FileNames, ConfinedRelativePathsStayBelowTheirFolder)
{
    struct Case
    {
        std::string path;
        bool confined;
    };
    const Case cases[] = {
        {"plugin-states/rf-1.vststate", true},
        {"plugins/acme__synth.png", true},
        {"a.png", true},
        {"a/.../b", true},
        {"", false},
        {"/etc/passwd", false},
        {"../x.png", false},
        {"plugins/../../x.png", false},
        {"plugins/./x.png", false},
        {"plugins//x.png", false},
        {"plugins/", false},
        {"plugins\\..\\x", false},
        {std::string("a/\0b", 4), false},
        {"a/" + std::string(256, 'n'), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path.size() > 40 ? std::to_string(c.path.size()) + " characters" : c.path);
        EXPECT_EQ(vren::storage::isConfinedRelativePath(c.path), c.confined);
    }
}
