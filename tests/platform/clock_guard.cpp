/*
 * Supplies a clock setter and a CLOCK_REALTIME call that each record a GoogleTest failure and
 * refuse with ECANCELED, and installs both with a system D-Bus address under a nonexistent path.
 * RunGuardedTests installs them before GoogleTest starts, so no test can run before the guards are
 * in place.
 */
#include "tests/platform/clock_guard.h"

#include <cerrno>
#include <cstdlib>

#include <gtest/gtest.h>

namespace kelvaron::testsupport {

namespace {

class TGuardSetter final : public TClockSetter {
public:
    TSetClockResult SetUtc(TDateTime) override {
        ADD_FAILURE() << "a test reached the process-wide clock setter without installing its own";
        return {false, ECANCELED, "Refused by the test guard"};
    }
};

int GuardCall(const timespec&) {
    ADD_FAILURE() << "a test reached clock_settime without installing its own call";
    return ECANCELED;
}

}  // namespace

std::shared_ptr<TClockSetter> GuardClockSetter() {
    // One instance for the whole process, so tests can compare pointers with what
    // ReplaceClockSetter returns.
    static const std::shared_ptr<TClockSetter> guard = std::make_shared<TGuardSetter>();
    return guard;
}

TRealtimeClockCall GuardRealtimeClockCall() { return GuardCall; }

void InstallClockGuards() {
    ReplaceClockSetter(GuardClockSetter());
    ReplaceRealtimeClockCall(GuardRealtimeClockCall());
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/kelvaron-test-guard", 1);
}

int RunGuardedTests(int& argc, char** argv) {
    InstallClockGuards();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

}  // namespace kelvaron::testsupport
