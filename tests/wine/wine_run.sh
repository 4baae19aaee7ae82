#!/bin/sh
# wine_run.sh [--prefix DIR] [--no-mingw-path] PROGRAM.exe [ARGS...]
#
# Runs a Windows program under Wine the way every Windows check here does:
#   - in a fresh user and network namespace (unshare -r -n): only loopback,
#     and no right to set the host's clock, whatever the program calls;
#   - with a private Wine prefix (--prefix, else $KELVARON_WINEPREFIX, else
#     ./wineprefix), made on first use, with Wine's Mono and Gecko
#     installers switched off, so nothing is downloaded;
#   - with the MinGW run-time DLLs on Wine's search path, for the test
#     programs of the build tree (not with --no-mingw-path: the zip's
#     program must find everything it needs beside itself);
#   - alone on its prefix (a lock), with the prefix's wineserver stopped at
#     the end: Wine creates sockets in the wineserver's process, so a server
#     left running would serve the next run from another namespace.
# Already inside such namespaces (run_checks.sh), it runs there.
# Environment (TZ, DISPLAY, ...) passes through. Exit status: the program's.
# Used as the Windows build's CMAKE_CROSSCOMPILING_EMULATOR.
set -eu

prefix='' mingw_path=1
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix=$2; shift 2 ;;
    --no-mingw-path) mingw_path=0; shift ;;
    *) break ;;
  esac
done
[ $# -ge 1 ] || { echo "usage: $0 [--prefix DIR] PROGRAM.exe [ARGS...]" >&2; exit 2; }
prefix=${prefix:-${KELVARON_WINEPREFIX:-$PWD/wineprefix}}

# A user namespace of its own (not the initial identity map) and no network
# interface but loopback: else the program runs in fresh ones, alone on the
# prefix (the lock is held for the namespace's whole life).
in_private_namespaces() {
  ! grep -qE '^ *0 +0 +4294967295 *$' /proc/self/uid_map &&
    [ "$(tail -n +3 /proc/self/net/dev | cut -d: -f1 | tr -d ' ')" = lo ]
}
if ! in_private_namespaces; then
  mkdir -p "$(dirname "$prefix")"
  [ "$mingw_path" = 1 ] || set -- --no-mingw-path "$@"
  exec flock "$prefix.lock" unshare -r -n "$0" --prefix "$prefix" "$@"
fi

ip link set lo up
export WINEPREFIX="$prefix" WINEDEBUG="${WINEDEBUG:--all}" WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64
if [ "$mingw_path" = 1 ]; then
  mingw_dirs=
  for lib in libstdc++-6.dll libwinpthread-1.dll; do
    dir=$(dirname "$(x86_64-w64-mingw32-g++-posix -print-file-name=$lib)")
    mingw_dirs="$mingw_dirs;$dir"
  done
  export WINEPATH="${WINEPATH:+$WINEPATH;}${mingw_dirs#;}"
fi

if [ ! -f "$prefix/system.reg" ]; then
  wine wineboot --init >/dev/null 2>&1
  wineserver -w
fi
status=0
wine "$@" || status=$?
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
exit $status
