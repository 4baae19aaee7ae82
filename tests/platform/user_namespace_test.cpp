/*
 * Runs IsInnerUserNamespace over a table of uid_map texts: empty, malformed and identity-range
 * maps must count as outer, and other well-formed maps as inner.
 */
#include <gtest/gtest.h>

#include "tests/platform/user_namespace.h"

namespace kelvaron::testsupport {
namespace {

TEST(UserNamespace, OnlyAWellFormedMapWithoutTheFullIdentityRangeCountsAsInner) {
    // Each case pairs a map with its expected verdict; the identity line, even as a second line,
    // makes the map outer.
    struct {
        const char* Map;
        bool Inner;
    } const cases[] = {
        {"         0          0 4294967295\n", false},  // the initial namespace
        {"0 0 4294967295", false},
        {"         0          0          1\n", true},   // unshare -r as root
        {"         0       1000          1\n", true},   // unshare -r as a user
        {"0 100000 65536\n", true},                      // a container
        {"0 1000 1\n1 100000 65536\n", true},
        {"0 1000 1\n0 0 4294967295\n", false},
        {"", false},
        {"\n", false},
        {"garbage\n", false},
        {"0 0\n", false},
        {"0 0 1 extra\n", false},
    };
    // Quoting the map on failure keeps the empty and newline-only cases visible.
    for (const auto& c : cases) EXPECT_EQ(IsInnerUserNamespace(c.Map), c.Inner) << '"' << c.Map << '"';
}

}  // namespace
}  // namespace kelvaron::testsupport
