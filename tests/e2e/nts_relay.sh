#!/bin/sh
# nts_relay.sh KELVARON CHRONYD
#
# Runs nts_relay_e2e.py in a fresh network namespace (only loopback).
set -eu
if [ "${KELVARON_E2E_NETNS:-}" != 1 ]; then
  exec unshare -n env KELVARON_E2E_NETNS=1 "$0" "$@"
fi
ip link set lo up
here=$(cd "$(dirname "$0")" && pwd)
exec /usr/bin/python3 "$here/nts_relay_e2e.py" "$@"
