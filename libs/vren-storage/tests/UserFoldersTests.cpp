/*
 * Tests how baseFolders picks the config, data, cache and runtime folders from an environment
 * given as a lookup function. The table cases feed fixed maps through environmentOf, while the
 * last test checks that processEnvironment reads the live process environment.
 */
#include "UserFolders.h"

#include <gtest/gtest.h>

#include <map>

using vren::storage::baseFolders;

namespace
{
// The map is moved into the lambda. A missing name gives nullopt, not empty text, so an unset
// variable can be told apart from an empty one.
vren::storage::Environment environmentOf(std::map<std::string, std::string> values)
{
    return [values = std::move(values)](const std::string& name) -> std::optional<std::string>
    {
        const auto found = values.find(name);
        if (found == values.end())
            return std::nullopt;
        return found->second;
    };
}
} // namespace

TEST(UserFolders, FollowTheBaseDirectoryRules)
{
    struct Case
    {
        const char* what;
        std::map<std::string, std::string> environment;
        const char* config;
        const char* data;
        const char* cache;
        const char* runtime; // empty: none
    };
    // A variable wins only when it holds an absolute path: a relative, empty or dot-prefixed value
    // falls back to the default below HOME, and the runtime folder then has none. With no HOME at
    // all, the defaults sit below ".".
    const Case cases[] = {
        {"defaults below HOME",
         {{"HOME", "/home/ann"}},
         "/home/ann/.config",
         "/home/ann/.local/share",
         "/home/ann/.cache",
         ""},
        {"the variables win",
         {{"HOME", "/home/ann"},
          {"XDG_CONFIG_HOME", "/cfg"},
          {"XDG_DATA_HOME", "/data"},
          {"XDG_CACHE_HOME", "/var/cache/ann"},
          {"XDG_RUNTIME_DIR", "/run/user/1000"}},
         "/cfg",
         "/data",
         "/var/cache/ann",
         "/run/user/1000"},
        {"relative or empty values are ignored",
         {{"HOME", "/home/ann"},
          {"XDG_CONFIG_HOME", "cfg"},
          {"XDG_DATA_HOME", ""},
          {"XDG_CACHE_HOME", "./c"},
          {"XDG_RUNTIME_DIR", "run"}},
         "/home/ann/.config",
         "/home/ann/.local/share",
         "/home/ann/.cache",
         ""},
        {"no HOME: the working folder", {}, "./.config", "./.local/share", "./.cache", ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto folders = baseFolders(environmentOf(c.environment));
        EXPECT_EQ(folders.config, c.config);
        EXPECT_EQ(folders.data, c.data);
        EXPECT_EQ(folders.cache, c.cache);
        // A missing runtime folder is compared as empty text.
        EXPECT_EQ(folders.runtime.value_or(""), c.runtime);
    }
}

TEST(UserFolders, TheProcessEnvironmentIsRead)
{
    // The lookup is made before the variable is set, so seeing "/x" afterwards, and nothing after
    // unsetenv, shows each call reads the environment anew.
    const auto read = vren::storage::processEnvironment();
    ASSERT_EQ(::setenv("VREN_USER_FOLDERS_PROBE", "/x", 1), 0);
    EXPECT_EQ(read("VREN_USER_FOLDERS_PROBE"), std::optional<std::string>("/x"));
    ASSERT_EQ(::unsetenv("VREN_USER_FOLDERS_PROBE"), 0);
    EXPECT_EQ(read("VREN_USER_FOLDERS_PROBE"), std::nullopt);
}
