#!/bin/sh
# run_with_nts_chronyd.sh COMMAND [ARG...]
#
# Runs COMMAND inside a fresh network namespace (loopback only) while a
# chronyd serves Network Time Security from the local clock at stratum 3:
# the key exchange (TLS 1.3) on 127.0.0.1:4460 and authenticated NTP on
# 127.0.0.1:123. The certificate is self-signed for localhost and 127.0.0.1,
# made here in a temporary directory. chronyd runs with -x, so it never
# touches the system clock; it is stopped by its PID when COMMAND ends, and
# the script exits with COMMAND's status.
#
# COMMAND finds in its environment:
#   SSL_CERT_FILE          the certificate, so that OpenSSL trusts it
#   KELVARON_NTS_DIR       the temporary directory (server.crt, chronyd.sock)
#   KELVARON_CHRONYC       chronyc beside chronyd, if there is one
#
# Needs root (unshare -n), chronyd (KELVARON_CHRONYD, else chronyd on the
# PATH), openssl, ntpsec-ntpdig and ss (iproute2).
set -eu

if [ "${KELVARON_CHRONY_NETNS:-}" != 1 ]; then
  exec unshare -n env KELVARON_CHRONY_NETNS=1 "$0" "$@"
fi

ip link set lo up
dir=$(mktemp -d /tmp/kelvaron-nts-chronyd.XXXXXX)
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

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 \
  -subj /CN=localhost -addext "subjectAltName=DNS:localhost,IP:127.0.0.1" \
  -keyout "$dir/server.key" -out "$dir/server.crt" 2>"$dir/openssl.log"
mkdir "$dir/nts"

cat > "$dir/chrony.conf" <<CONF
port 123
bindaddress 127.0.0.1
allow 127.0.0.1
local stratum 3
ntsserverkey $dir/server.key
ntsservercert $dir/server.crt
ntsport 4460
ntsprocesses 0
ntsdumpdir $dir/nts
driftfile $dir/drift
pidfile $dir/chronyd.pid
cmdport 0
bindcmdaddress $dir/chronyd.sock
CONF

chronyd=${KELVARON_CHRONYD:-chronyd}
"$chronyd" -d -x -U -u root -f "$dir/chrony.conf" >"$dir/chronyd.log" 2>&1 &
pid=$!

# Until chronyd answers NTP as a stratum-3 server and listens for key
# exchanges; a fixed sleep would be too short on a busy machine or wasteful.
tries=0
until ntpdig -j -t 1 127.0.0.1 2>/dev/null | grep -q '"stratum":3' &&
      ss -ltn 'sport = :4460' | grep -q 4460; do
  tries=$((tries + 1))
  if ! kill -0 "$pid" 2>/dev/null || [ "$tries" -ge 40 ]; then
    echo "run_with_nts_chronyd.sh: chronyd does not serve NTS on 127.0.0.1" >&2
    cat "$dir/chronyd.log" >&2
    exit 1
  fi
  sleep 0.25
done

chronyc=$(dirname "$(command -v "$chronyd")")/../bin/chronyc
[ -x "$chronyc" ] || chronyc=$(command -v chronyc || true)
export SSL_CERT_FILE="$dir/server.crt" KELVARON_NTS_DIR="$dir" KELVARON_CHRONYC="$chronyc"
status=0
"$@" || status=$?
if [ "$status" -ne 0 ]; then
  echo "--- chronyd's log" >&2
  cat "$dir/chronyd.log" >&2
fi
exit "$status"
