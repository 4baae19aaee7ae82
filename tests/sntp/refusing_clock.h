// Included by every test program of the time client: from static
// initialisation on, the process-wide clock setter is one that refuses and
// fails the running test, so no test can reach the real system clock. Tests
// that exercise clock setting install their own fake on top of it.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/platform.h"

namespace kelvaron::test {

class TGuardSetter final : public TClockSetter {
public:
    TSetClockResult SetUtc(TDateTime) override {
        ADD_FAILURE() << "a test reached the process-wide clock setter";
        return {false, 1, "refused by the test environment"};
    }
};

class TGuardSetterEnvironment final : public ::testing::Environment {
public:
    void SetUp() override { ReplaceClockSetter(std::make_shared<TGuardSetter>()); }
};

inline const bool GuardSetterInstalled = [] {
    ReplaceClockSetter(std::make_shared<TGuardSetter>());
    ::testing::AddGlobalTestEnvironment(new TGuardSetterEnvironment);
    return true;
}();

}  // namespace kelvaron::test
