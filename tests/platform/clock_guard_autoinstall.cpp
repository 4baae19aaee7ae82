// Linked as an object into a test program, installs the clock guards of
// clock_guard.h before main runs, so that no test of that program can reach
// the real clock setter unless it installs a setter of its own.
#include "tests/platform/clock_guard.h"

namespace kelvaron::testsupport {
namespace {

const bool GuardsInstalled = [] {
    InstallClockGuards();
    return true;
}();

}  // namespace
}  // namespace kelvaron::testsupport
