#!/usr/bin/env bash
# Installs what is missing, builds Kelvaron and starts it. Arguments go to the
# program: scripts/run.sh panel --at 2024-01-15T00:00:00Z
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target kelvaron
exec build/app/kelvaron "$@"
