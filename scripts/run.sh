#!/usr/bin/env bash
# Installs what building and running need and this machine lacks, builds
# Kelvaron and starts it. Without arguments it opens the window; arguments go
# to the program: scripts/run.sh panel --at 2024-01-15T00:00:00Z
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKELVARON_BUILD_TESTS=OFF -DKELVARON_BUILD_BENCH=OFF >/dev/null
cmake --build build --target kelvaron
exec build/app/kelvaron "$@"
