#!/usr/bin/env bash
# Runs the kelvaron executable ($1) as a person or a script would, and checks
# what it prints and how it exits. Meant to run inside `unshare -n` with only
# loopback up: the built-in servers cannot be reached from there.
set -u
exe=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
. "$(dirname "$0")/checks.sh"
# Every command runs as from cron or a system service, without
# XDG_RUNTIME_DIR; what any of them says on stderr is kept in all_err.
run() {  # run ARGS... -> $rc, $work/out, $work/err
    env -u XDG_RUNTIME_DIR "$exe" "$@" >"$work/out" 2>"$work/err"; rc=$?
    cat "$work/err" >>"$work/all_err"
}
lines() { wc -l <"$1"; }

# Refuse to run where the public servers could be reached.
if ip -o link show | grep -v ' lo:' | grep -q .; then
    echo "not in a fresh network namespace; refusing to run"; exit 1
fi

run --help
check "--help prints the usage" test "$rc" -eq 0
check "usage names the commands" grep -q '^  panel' "$work/out"

run --version
check "--version names the release" grep -qx 'kelvaron 2.0.0' "$work/out"

# Output that cannot be written is an error, for the usage and the version
# as for everything else.
for args in --help --version "panel --help" "phases --help" "query --help" "moon --help"; do
    # shellcheck disable=SC2086  # the words of args are the arguments
    "$exe" $args >/dev/full 2>"$work/err"; rc=$?
    check "$args to a full disk exits 1" test "$rc" -eq 1
    check "$args to a full disk says so" grep -q 'cannot write' "$work/err"
done

# A platform plugin Qt does not have: one line and exit code 2 (a usage
# error), not Qt's abort.
for how in "-platform nosuchplatform" "QT_QPA_PLATFORM=nosuchplatform"; do
    case "$how" in
        -platform*) env -u XDG_RUNTIME_DIR "$exe" -platform nosuchplatform >"$work/out" 2>"$work/err"; rc=$? ;;
        *) env -u XDG_RUNTIME_DIR QT_QPA_PLATFORM=nosuchplatform "$exe" >"$work/out" 2>"$work/err"; rc=$? ;;
    esac
    check "$how exits 2" test "$rc" -eq 2
    check "$how: one line on stderr naming it" sh -c 'test "$(wc -l <"$1")" -eq 1 && grep -q "no Qt platform plugin \"nosuchplatform\"" "$1"' sh "$work/err"
done

# Without a command the window opens; without a display that is a clear
# error, not Qt's abort.
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$exe" >"$work/out" 2>"$work/err"; rc=$?
check "no command without a display exits 1" test "$rc" -eq 1
check "no command without a display says so" grep -q 'no display to open the window on' "$work/err"

run frobnicate
check "unknown command exits 2" test "$rc" -eq 2

# Qt's own options belong to the window, which takes them before anything
# else; after a command they are unknown options of that command.
run panel -style Fusion
check "panel -style Fusion is refused with exit code 2" test "$rc" -eq 2
check "panel -style Fusion prints nothing" test ! -s "$work/out"
QT_QPA_PLATFORM=offscreen "$exe" -bogus-option >"$work/out" 2>"$work/err"; rc=$?
check "an option Qt does not know either exits 2" test "$rc" -eq 2
check "it is named on stderr" grep -q "unknown command or option '-bogus-option'" "$work/err"

run panel --at 2024-01-15T00:00:00Z
check "panel exits 0" test "$rc" -eq 0
check "panel prints sixteen rows" test "$(lines "$work/out")" -eq 16
check "panel: last new moon" grep -qx 'Last new moon: 11:58 UTC 11 January 2024' "$work/out"
check "panel: local time in Berlin" grep -qx 'Local time: 01:00:00 15 January 2024' "$work/out"
check "panel: lunation" grep -qx 'Last lunation: 1250' "$work/out"
check "panel: nothing on stderr" test ! -s "$work/err"

run panel --json
check "panel now --json exits 0" test "$rc" -eq 0
check "panel --json is one JSON object" python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert isinstance(d["lunation"], int) and 0 <= d["illuminatedFraction"] <= 1' "$work/out"

run panel --at "$(date --rfc-3339=seconds)"
check "panel takes the instant date --rfc-3339 prints" test "$rc" -eq 0
check "panel at date's instant prints sixteen rows" test "$(lines "$work/out")" -eq 16

run panel --at 2024-01-15T00:00:00
check "panel without zone exits 2" test "$rc" -eq 2
check "panel without zone: one line on stderr" test "$(lines "$work/err")" -eq 1

# The built-in default server cannot be resolved here, and the numeric
# fallback cannot be reached: two clear errors, fast.
env -u KELVARON_DEFAULT_SERVER -u KELVARON_FALLBACK_ADDRESS "$exe" query >"$work/out" 2>"$work/err"; rc=$?
check "query of the built-in server without network exits 2" test "$rc" -eq 2
check "query names the fallback it tries" grep -q 'trying the fallback address 162.159.200.1' "$work/err"
check "query errors are two lines" test "$(lines "$work/err")" -eq 2

# Nothing listens on loopback port 123 here: no usable reply, exit 1, JSON says why.
run query 127.0.0.1 --timeout 300 --json
check "query without a server exits 1" test "$rc" -eq 1
check "query --json reports no reply" python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert d["usable"] is False and d["reason"] == "no reply" and d["stratum"] is None' "$work/out"

run moon --at 2024-01-18T03:53:00Z --png "$work/moon.png"
check "moon exits 0" test "$rc" -eq 0
check "moon writes a 64x64 PNG" python3 -c 'import struct,sys; b=open(sys.argv[1],"rb").read(); assert b[:8]==b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", b[16:24])==(64,64)' "$work/moon.png"

run moon --at 2024-01-18T03:53:00Z --icon --png "$work/icon.png"
check "moon --icon exits 0" test "$rc" -eq 0
check "moon --icon writes a 32x32 PNG" python3 -c 'import struct,sys; b=open(sys.argv[1],"rb").read(); assert struct.unpack(">II", b[16:24])==(32,32)' "$work/icon.png"

"$exe" moon --at 2024-01-18T03:53:00Z --png - 2>/dev/null >"$work/piped.png"; rc=$?
check "moon --png - exits 0" test "$rc" -eq 0
check "moon --png - writes what the file gets" cmp -s "$work/piped.png" "$work/moon.png"

run moon --southern --rotation 90 --png "$work/bad.png"
check "moon with two rotations exits 2" test "$rc" -eq 2
check "moon with two rotations writes nothing" test ! -e "$work/bad.png"

run moon --at 2024-01-18T03:53:00Z --style mono --moon-color gold --background '#336699' --png "$work/mono.png"
check "moon --style mono with colours exits 0" test "$rc" -eq 0
check "moon --style mono writes a 64x64 PNG" python3 -c 'import struct,sys; b=open(sys.argv[1],"rb").read(); assert struct.unpack(">II", b[16:24])==(64,64)' "$work/mono.png"

run moon --at 2024-01-18T03:53:00Z --style mono --size 32 --transparent --png "$work/transparent.png"
check "moon --transparent exits 0" test "$rc" -eq 0
check "moon --transparent writes a PNG with alpha" python3 -c 'import struct,sys; b=open(sys.argv[1],"rb").read(); assert struct.unpack(">II", b[16:24])==(32,32) and b[25]==6' "$work/transparent.png"

run moon --style mono --moon-color moonbeam --png "$work/refused.png"
check "moon with an unknown colour exits 2" test "$rc" -eq 2
check "moon with an unknown colour names it on one line" sh -c 'test "$(wc -l <"$1")" -eq 1 && grep -q "\"moonbeam\"" "$1"' sh "$work/err"
check "moon with an unknown colour writes nothing" test ! -e "$work/refused.png"

run phases --from 2023-01-01T00:00:00Z --to 2024-01-01T00:00:00Z
check "phases exits 0" test "$rc" -eq 0
check "phases: thirteen full moons in 2023" test "$(grep -c "$(printf '\tFull moon\t')" "$work/out")" -eq 13
check "phases: the blue moon of August 2023" grep -qx "$(printf '01:36 UTC 31 August 2023\tFull moon\t1245\tBlue Moon')" "$work/out"
check "phases: nothing on stderr" test ! -s "$work/err"

run phases --from 2023-01-01T00:00:00Z --to 2024-01-01T00:00:00Z --json
check "phases --json exits 0" test "$rc" -eq 0
check "phases --json is one array with one blue moon" python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); full=[p for p in d if p["phase"]=="full"]; assert len(full)==13 and [p["utc"][:10] for p in full if p["blueMoon"]]==["2023-08-31"] and all(isinstance(p["lunation"], int) for p in d)' "$work/out"

run phases --ut --from 2024-01-25T00:00:00Z --to 2024-01-26T00:00:00Z --json
check "phases --ut exits 0" test "$rc" -eq 0
check "phases --ut gives the full moon in UT with its deltaT" python3 -c 'import json,sys; d=json.load(open(sys.argv[1])); assert len(d)==1 and d[0]["utc"].startswith("2024-01-25T17:5") and 73 < d[0]["deltaT"] < 75' "$work/out"

run phases
check "phases for the coming year exits 0" test "$rc" -eq 0
check "phases for the coming year lists about fifty phases" test "$(lines "$work/out")" -ge 48

run phases --from 2024-01-01T00:00:00Z --to 2023-01-01T00:00:00Z
check "phases with a reversed range exits 2" test "$rc" -eq 2
check "phases with a reversed range: one line on stderr" test "$(lines "$work/err")" -eq 1

run phases --from 1800-01-01T00:00:00Z --to 2100-01-01T00:00:00Z
check "phases over more than 200 years exits 2" test "$rc" -eq 2

run moon --help
check "moon --help exits 0" test "$rc" -eq 0

# Without XDG_RUNTIME_DIR (cron, a service, a container) no command warned.
check "no command mentioned XDG_RUNTIME_DIR" sh -c '! grep -q XDG_RUNTIME_DIR "$1"' sh "$work/all_err"

finish
