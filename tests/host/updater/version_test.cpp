// Version comparison: normalisation, pre-release precedence and build metadata.

#include <gtest/gtest.h>

#include "commands/updater/version.hpp"

using kestrine::updater::is_version_newer;
using kestrine::updater::same_version;

// Feeds pairs of version strings to is_version_newer and same_version and checks both answers for
// each pair. The first string is the candidate and the second is what it is measured against, so
// swapping them can change the expected result.
TEST(UpdaterVersion, NewerAndSame) {
    struct Case {
        const char* a;
        const char* b;
        // Both are false when a is older, as 1.7.1 against 1.7.2, and also when a is no full
        // version, as "latest" or "1.8".
        bool newer, same;
    };
    // 1.10.0 over 1.9.9 and beta.10 over beta.2 need numeric comparison, since text order would
    // reverse both.
    const Case cases[] = {
        {"1.8.0", "1.7.2", true, false},
        {"v1.8.0", "1.7.2", true, false},
        {" vv1.8.0 ", "1.8.0", false, true},
        {"V1.8.0", "1.7.2", false, false},  // only a lower-case v is dropped
        {"1.7.2", "1.7.2", false, true},
        {"1.7.1", "1.7.2", false, false},
        {"1.10.0", "1.9.9", true, false},
        {"1.8", "1.7.2", false, false},
        {"latest", "1.7.2", false, false},
        {"1.8.0", "1.8.0-beta.1", true, false},
        {"1.8.0-beta.1", "1.8.0", false, false},
        {"1.8.0-beta.10", "1.8.0-beta.2", true, false},
        {"1.8.0-beta", "1.8.0-2", true, false},  // alphanumeric ranks above numeric
        {"1.8.0-beta.1", "1.8.0-beta", true, false},
        {"1.8.0+2", "1.8.0+1", true, false},
        {"1.8.0+1", "1.8.0", true, false},
        {"1.8.0+build.1", "1.8.0+build.1", false, true},
        {"01.8.0", "1.7.2", false, false},
        {"99999999999999999999.0.0", "1.0.0", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_version_newer(c.a, c.b), c.newer) << c.a << " vs " << c.b;
        EXPECT_EQ(same_version(c.a, c.b), c.same) << c.a << " vs " << c.b;
    }
}
