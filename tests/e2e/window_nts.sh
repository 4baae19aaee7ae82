#!/bin/sh
# window_nts.sh KELVARON CHRONYD ARTIFACTS
#
# Runs window_nts_e2e.py in a fresh network namespace (only loopback, so the
# built-in public servers cannot be reached) and a D-Bus session of its own
# for the accessibility bus.
set -eu
if [ "${KELVARON_E2E_NETNS:-}" != 1 ]; then
  exec unshare -n env KELVARON_E2E_NETNS=1 "$0" "$@"
fi
ip link set lo up
here=$(cd "$(dirname "$0")" && pwd)
exec dbus-run-session -- /usr/bin/python3 "$here/window_nts_e2e.py" "$@"
