/*
 * Checks that project ids are lower-case version-4 UUIDs: 500 draws must match the pattern, all
 * differ, and together show all four variant digits.
 */
#include "ProjectId.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

TEST(ProjectId, IsALowerCaseVersionFourUuidAndFresh)
{
    const std::regex pattern("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    std::set<char> variants;
    for (int i = 0; i < 500; ++i)
    {
        const auto id = vren::storage::generateProjectId();
        ASSERT_EQ(id.size(), 36u);
        ASSERT_TRUE(std::regex_match(id, pattern)) << id;
        // Index 19 is the first character of the fourth group, the variant digit.
        variants.insert(id[19]);
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 500u);
    EXPECT_EQ(variants.size(), 4u) << "all of 8, 9, a and b appear";
}
