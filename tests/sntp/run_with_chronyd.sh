#!/bin/sh
# run_with_chronyd.sh COMMAND [ARG...]
#
# Runs COMMAND inside a fresh network namespace (loopback only) while a
# chronyd serves NTP on 127.0.0.1:123 and [::1]:123 from the local clock at
# stratum 8. chronyd runs with -x, so it never touches the system clock. It
# is stopped by its PID when COMMAND ends; the script exits with COMMAND's
# status. Needs root (unshare -n), the chronyd program (KELVARON_CHRONYD, else
# chronyd on the PATH) and ntpsec-ntpdig.
set -eu

if [ "${KELVARON_CHRONY_NETNS:-}" != 1 ]; then
  exec unshare -n env KELVARON_CHRONY_NETNS=1 "$0" "$@"
fi

ip link set lo up
dir=$(mktemp -d /tmp/kelvaron-chronyd.XXXXXX)
pid=
cleanup() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

cat > "$dir/chrony.conf" <<CONF
port 123
bindaddress 127.0.0.1
bindaddress ::1
allow 127.0.0.1
allow ::1
local stratum 8
cmdport 0
bindcmdaddress /
pidfile $dir/chronyd.pid
CONF

"${KELVARON_CHRONYD:-chronyd}" -d -x -U -u root -f "$dir/chrony.conf" >"$dir/chronyd.log" 2>&1 &
pid=$!

# Until chronyd answers as a stratum-8 server; a fixed sleep would be either
# too short on a busy machine or wasteful on an idle one.
tries=0
until ntpdig -j -t 1 127.0.0.1 2>/dev/null | grep -q '"stratum":8'; do
  tries=$((tries + 1))
  if ! kill -0 "$pid" 2>/dev/null || [ "$tries" -ge 40 ]; then
    echo "run_with_chronyd.sh: chronyd does not answer on 127.0.0.1:123" >&2
    cat "$dir/chronyd.log" >&2
    exit 1
  fi
  sleep 0.25
done

export KELVARON_CHRONY_SERVER=127.0.0.1
status=0
"$@" || status=$?
exit "$status"
