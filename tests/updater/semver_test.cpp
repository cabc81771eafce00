/*
 * Checks the updater's version parsing and ordering: which offered versions count as newer than a
 * running 1.0.3, a chain of pre-release and build strings that must rise strictly in both
 * directions, and the texts parse_semver must refuse with CommandError.
 */
#include <gtest/gtest.h>

#include "updater/updater.hpp"
#include "util/command.hpp"

namespace orven::updater {
namespace {

TEST(SemVerOrder, OnlyStrictlyNewerThanTheRunningVersionIsNewer) {
    const SemVer running = parse_semver("1.0.3");
    const struct {
        const char* offered;
        bool newer;
    } cases[] = {
        {"1.0.4", true},  {"1.0.10", true},    {"1.0.4-beta", true},     {"1.0.3+b1", true},
        {"2.0.0", true},  {"1.1.0-0", true},   {"1.0.3", false},         {"1.0.3-beta", false},
        {"0.9.9", false}, {"1.0.2+b9", false}, {"1.0.3-rc.1+b2", false},
    };
    for (const auto& c : cases) {
        // Newer means compare_semver above zero. "1.0.3+b1" counts as newer than "1.0.3", yet
        // "1.0.3-rc.1+b2" does not, so a pre-release ranks below its release whatever build it
        // carries.
        EXPECT_EQ(compare_semver(parse_semver(c.offered), running) > 0, c.newer) << c.offered;
    }
}

TEST(SemVerOrder, PreReleaseIdentifiersRankNumbersFirstThenText) {
    // Each is lower than the next.
    const char* ascending[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                               "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                               "1.0.0+1",      "1.0.0+2",       "1.0.0+10",         "1.0.0+a"};
    for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
        EXPECT_LT(compare_semver(parse_semver(ascending[i]), parse_semver(ascending[i + 1])), 0)
            << ascending[i] << " < " << ascending[i + 1];
        // The reversed pair must compare above zero, so the order holds both ways.
        EXPECT_GT(compare_semver(parse_semver(ascending[i + 1]), parse_semver(ascending[i])), 0);
    }
    // Build identifiers that are numbers compare by value, so "+007" ties with "+7", though the
    // parsed build below keeps the text "007".
    EXPECT_EQ(compare_semver(parse_semver("1.0.0+007"), parse_semver("1.0.0+7")), 0);
}

TEST(SemVerParse, RefusesWhatIsNotASemanticVersion) {
    for (const char* text :
         {"", "1", "1.0", "1.0.3.4", "v1.0.4", "01.0.4", "1.0.4-", "1.0.4-01", "1.0.4+",
          "1.0.4-be..ta", "1.0.4-bet@", " 1.0.4", "1.0.x", "99999999999999999999.0.0"}) {
        EXPECT_THROW(parse_semver(text), CommandError) << '"' << text << '"';
    }
    const SemVer v = parse_semver("10.20.30-rc.1+build.007");
    EXPECT_EQ(v.major, 10u);
    EXPECT_EQ(v.minor, 20u);
    EXPECT_EQ(v.patch, 30u);
    EXPECT_EQ(v.pre, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(v.build, (std::vector<std::string>{"build", "007"}));
}

}  // namespace
}  // namespace orven::updater
