/*
 * Checks ParseVersion, which reads an optional leading "v" or "V" and then dot-separated decimal
 * numbers. It also checks IsNewerVersion, which compares two such texts number by number and says
 * yes only when both parse and the candidate is strictly later.
 */
#include "update/versiontext.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::update {
namespace {

TEST(VersionText, ReadsNumbersOnly) {
    using Numbers = std::vector<std::uint32_t>;
    // Leading zeros are read away, and 999999999 is accepted while 1000000000 below is refused. So
    // are any space, sign, suffix, empty part or full-width digit.
    const std::vector<std::pair<std::string, Numbers>> versions = {
        {"v1.0", {1, 0}},
        {"V1.0", {1, 0}},
        {"1.0", {1, 0}},
        {"v2", {2}},
        {"v1.10.2", {1, 10, 2}},
        {"v01.002", {1, 2}},
        {"v999999999", {999999999}},
    };
    for (const auto& [text, numbers] : versions) EXPECT_EQ(ParseVersion(text), numbers) << text;
    for (const char* text : {"", "v", "vv1.0", "v1.", "v.1", "v1..0", "v1.0 ", " v1.0", "v1.0-beta", "v1,0",
                             "version 1", "v+1.0", "v-1.0", "v1000000000", "v1.0\n", "１.０"}) {
        EXPECT_EQ(ParseVersion(text), std::nullopt) << text;
    }
}

TEST(VersionText, OnlyALaterVersionIsNewer) {
    struct Case {
        const char* candidate;
        const char* running;
        bool newer;
    };
    // "v1.0.0" ties with "v1.0" but "v1.0.1" beats it, so a missing trailing part acts as zero; a
    // text that does not parse, on either side, gives false.
    const std::vector<Case> cases = {
        {"v1.1", "v1.0", true},
        {"v1.10", "v1.9", true},
        {"v2.0", "v1.99", true},
        {"v1.0.1", "v1.0", true},
        {"V1.1", "v1.0", true},
        {"v1.0", "v1.0", false},
        {"V1.0", "v1.0", false},
        {"v1.0.0", "v1.0", false},
        {"v1", "v1.0", false},
        {"v01.0", "v1.0", false},
        {"v0.9", "v1.0", false},
        {"v1.9", "v1.10", false},
        {"v1.0", "v1.0.1", false},
        {"v1.1 ", "v1.0", false},
        {"v1.1-beta", "v1.0", false},
        {"", "v1.0", false},
        {"v1.1", "", false},
        {"v1.1", "current", false},
        {"v4294967296", "v1.0", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsNewerVersion(c.candidate, c.running), c.newer) << c.candidate << " over " << c.running;
    }
}

}  // namespace
}  // namespace velmora::update
