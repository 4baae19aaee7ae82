#!/usr/bin/env bash
# build_deb.sh [BUILD_DIR]
#
# Builds the Debian package kelvaron_2.0.0_amd64.deb from a Release build in
# BUILD_DIR (default build-deb) and prints its path. Installs what building it
# needs and this machine lacks (apt-get, as root or through sudo).
# Install it with: sudo apt-get install ./build-deb/kelvaron_2.0.0_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-deb}
scripts/setup.sh package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKELVARON_BUILD_TESTS=OFF -DKELVARON_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" --target kelvaron kelvaron_compressed_docs
(cd "$build" && cpack -G DEB -B "$PWD" >/dev/null)
rm -rf "$build/_CPack_Packages"
echo "$build/kelvaron_2.0.0_amd64.deb"
