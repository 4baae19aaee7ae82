#!/usr/bin/env bash
# running_cost.sh BUILD [--runs N] [--ticks N] [--also KELVARON]
#
# What the running window costs beside the least Qt Widgets program that
# shows one label (bench/app/yardstick, built here with the compiler, Qt and
# build type of BUILD): time from start to the first painted window, resident
# memory after the ticks, processor time a tick with and without an SNTP
# exchange. Inside a fresh network namespace (only loopback), under Xvfb,
# against a real chronyd on 127.0.0.1:123. Needs root (unshare -n, port 123),
# Xvfb and ntpdig; takes about five minutes. Targets: start-up and memory
# within 1.3 times the yardstick's, under 2 ms a tick without an exchange.
# --also takes the start-up of another build's kelvaron in the same turns
# (main's beside a branch's, say), for a fair comparison on a busy machine.
#   bench/app/running_cost.sh build-test
#   bench/app/running_cost.sh build-test --also ../main/build-test/app/kelvaron
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: running_cost.sh BUILD [--runs N] [--ticks N] [--also KELVARON]}" && pwd)
shift

kelvaron=$build/app/kelvaron
if [ ! -x "$kelvaron" ]; then
  echo "running_cost.sh: $kelvaron is missing; build the kelvaron target first" >&2
  exit 2
fi
cached() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
if [ "$(cached KELVARON_SANITIZE)" = ON ]; then
  echo "running_cost.sh: $build is a sanitizer build; its figures say nothing" >&2
  exit 2
fi

yardstick_build=$build/running_cost/yardstick
cmake -S "$here/yardstick" -B "$yardstick_build" -G "$(cached CMAKE_GENERATOR)" \
  -DCMAKE_CXX_COMPILER="$(cached CMAKE_CXX_COMPILER)" \
  -DCMAKE_CXX_FLAGS="$(cached CMAKE_CXX_FLAGS)" \
  -DCMAKE_BUILD_TYPE="$(cached CMAKE_BUILD_TYPE)" \
  -DQt6_DIR="$(cached Qt6_DIR)" >/dev/null
cmake --build "$yardstick_build" >/dev/null

chronyd=$("$root/scripts/fetch_chronyd.sh" "$build/tools/chrony")
exec unshare -n /usr/bin/python3 "$here/running_cost.py" "$kelvaron" "$yardstick_build/label_yardstick" \
  "$chronyd" "$@"
