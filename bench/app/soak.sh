#!/usr/bin/env bash
# soak.sh BUILD [--minutes N] [--every S]
#
# Ten minutes (by default) of the window with an exchange on every tick
# (KELVARON_POLL_SECONDS=1) against a real chronyd on 127.0.0.1:123, under
# Xvfb inside a fresh network namespace; resident memory and open descriptors
# every 10 s. Holds when the memory grows by less than 1 MiB after the first
# minute and the number of descriptors stays the same. Needs root (unshare -n,
# port 123), Xvfb and ntpdig. Not part of the test suite.
#   bench/app/soak.sh build-test
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "${1:?usage: soak.sh BUILD [--minutes N] [--every S]}" && pwd)
shift

kelvaron=$build/app/kelvaron
if [ ! -x "$kelvaron" ]; then
  echo "soak.sh: $kelvaron is missing; build the kelvaron target first" >&2
  exit 2
fi
chronyd=$("$root/scripts/fetch_chronyd.sh" "$build/tools/chrony")
exec unshare -n /usr/bin/python3 "$here/soak.py" "$kelvaron" "$chronyd" "$@"
