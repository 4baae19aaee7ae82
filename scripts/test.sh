#!/usr/bin/env bash
# Installs what is missing for building and testing, builds Kelvaron with
# every check switched on and runs the whole test suite with ctest. Arguments
# go to ctest (e.g. -R sntp).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh test
build=build-test
# The tests' NTP server: the chronyd program, unpacked into the build tree
# when it is not installed (never the chrony package, which is a time service).
chronyd=$(scripts/fetch_chronyd.sh "$build/tools/chrony")
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVARON_WERROR=ON \
  -DKELVARON_NETNS_TESTS=ON \
  -DKELVARON_CHRONY_TESTS=ON \
  -DKELVARON_CHRONYD="$chronyd" \
  -DKELVARON_FUZZ=ON \
  -DKELVARON_WINDOWS_CHECK=ON \
  -DKELVARON_E2E=ON
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure --timeout 600 "$@"

# The unit and window tests once more in a second build with AddressSanitizer
# and UndefinedBehaviorSanitizer, where undefined behaviour aborts. Only what
# those tests need is switched on (no end-to-end, fuzzing, chronyd, Windows or
# benchmark programs). The build sets the sanitizers' settings for ctest,
# with leaks of named third-party libraries suppressed (tests/lsan.supp).
# -O1 with line tables only: the instrumented code compiles in half the time
# it takes at -O2 -g, and the reports still name file and line.
asan=build-asan
cmake -S . -B "$asan" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DKELVARON_SANITIZE=ON \
  -DKELVARON_NETNS_TESTS=ON \
  -DKELVARON_BUILD_BENCH=OFF
cmake --build "$asan"
ctest --test-dir "$asan" --output-on-failure --timeout 600 "$@"

# The Windows build under Wine (kelvaron.exe and its zip beside this Linux
# build, the Windows test programs), when this machine has the Qt for Windows
# that scripts/build_windows.sh caches: it takes half an hour to build, so CI has
# none, and then the step only says that it skips. A run narrowed by ctest
# arguments leaves them out too.
if [ $# -eq 0 ]; then
  tests/wine/run_checks.sh "$PWD/$build/app/kelvaron"
else
  echo "Wine checks skipped: the run is narrowed to ctest $*"
fi
