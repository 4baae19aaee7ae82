#!/usr/bin/env bash
# Installs what is missing, builds Kelvaron with every check switched on and
# runs the whole test suite with ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVARON_WERROR=ON \
  -DKELVARON_NETNS_TESTS=ON \
  -DKELVARON_CHRONY_TESTS=ON \
  -DKELVARON_FUZZ=ON \
  -DKELVARON_WINDOWS_CHECK=ON \
  -DKELVARON_E2E=ON
cmake --build build-test
ctest --test-dir build-test --output-on-failure --timeout 600 "$@"
