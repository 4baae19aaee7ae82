#!/usr/bin/env bash
# resolver.sh KELVARON
#
# kelvaron query against a server with this machine's own clock, whose name
# a resolver of the test's answers only after 400 ms: the time spent
# resolving must not count into the round trip, so the offset stays near 0.
# Runs in a fresh network and mount namespace, where /etc/resolv.conf is the
# test's own and names the test's resolver on 127.0.0.53; the machine keeps
# its own resolv.conf. Every process it starts it stops by its PID.
set -u
if [ "${KELVARON_RESOLVER_NS:-}" != 1 ]; then
    exec unshare -n -m env KELVARON_RESOLVER_NS=1 "$0" "$@"
fi
exe=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/checks.sh"
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
    umount /etc/resolv.conf 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

ip link set lo up
printf 'nameserver 127.0.0.53\noptions timeout:5 attempts:1\n' >"$work/resolv.conf"
mount --bind "$work/resolv.conf" /etc/resolv.conf

python3 "$here/sntp_responder.py" 127.0.0.1 123 & pids+=($!)
python3 "$here/dns_server.py" 127.0.0.53 --delay-ms 400 --answer 127.0.0.1 & pids+=($!)
# getaddrinfo as the program calls it (getent asks with AI_ADDRCONFIG, which
# finds no address here but loopback).
resolves() { python3 -c 'import socket; socket.getaddrinfo("ntp.example.test", None, socket.AF_INET)' 2>/dev/null; }
for _ in $(seq 20); do resolves && break; sleep 0.1; done
check "the test's resolver answers for ntp.example.test" resolves

offsets=()
for _ in 1 2 3; do
    start=$(date +%s%N)
    "$exe" query ntp.example.test --json >"$work/out" 2>"$work/err"; rc=$?
    took=$(( ($(date +%s%N) - start) / 1000000 ))
    check "query through the slow resolver exits 0" test "$rc" -eq 0
    check "the resolver's 400 ms were waited for (${took} ms)" test "$took" -ge 400
    offsets+=("$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["offsetMs"])' "$work/out")")
done
echo "offsets (ms): ${offsets[*]}"
# The best of the three: on a busy machine one exchange may wait for the
# processor, but none may carry the resolver's 400 ms (which would show as
# some 200 ms).
check "the smallest offset is below 5 ms" python3 -c 'import sys; sys.exit(min(abs(float(x)) for x in sys.argv[1:]) >= 5)' "${offsets[@]}"
check "no offset comes near the resolver's delay" python3 -c 'import sys; sys.exit(max(abs(float(x)) for x in sys.argv[1:]) >= 100)' "${offsets[@]}"
finish
