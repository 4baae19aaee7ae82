// Guards every platform test program installs before its first test: a test
// that forgets its fake must reach neither the clock nor the system time
// service (the tests run as root, with the right to set the clock).
#pragma once

#include <memory>

#include "platform/linux/system_clock.h"
#include "platform/platform.h"

namespace kelvaron::testsupport {

// A clock setter and a CLOCK_REALTIME call that refuse and mark the running
// test failed.
std::shared_ptr<TClockSetter> GuardClockSetter();
TRealtimeClockCall GuardRealtimeClockCall();

// Installs both guards and points the system D-Bus at an address where
// nothing listens (a test that needs a bus starts its own and points the
// variable there before the first connection).
void InstallClockGuards();

// InstallClockGuards, then GoogleTest. Call from main after creating the Qt
// application object the program needs.
int RunGuardedTests(int& argc, char** argv);

}  // namespace kelvaron::testsupport
