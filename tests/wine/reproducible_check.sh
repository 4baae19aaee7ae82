#!/usr/bin/env bash
# tests/wine/reproducible_check.sh
#
# Two clean builds of the checked-out commit with the cached Qt for
# Windows: the first with TZ=Pacific/Auckland and umask 077, the second at
# least a minute later with TZ=UTC and umask 022. kelvaron.exe, its NTS
# module, the zip and the installer must be byte for byte the same (equal
# SHA-256). Without compiler cache, so that each build compiles. Takes two
# builds of the program (minutes); not part of run_checks.sh. Without the
# cached Qt it says so and skips (exit status 0).
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! qt_prefix=$(scripts/build_windows.sh cached); then
  echo "reproducibility check skipped: no Qt for Windows cached in $qt_prefix"
  exit 0
fi
# OpenSSL for Windows is built once, before both builds, which take it from
# the cache as they take Qt.
scripts/build_windows.sh openssl
export CCACHE_DISABLE=1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

clean_build() {  # clean_build NAME TZ UMASK
  local started=$SECONDS
  rm -rf build-win dist/kelvaron-*-win64.zip dist/kelvaron-*-win64.msi
  (umask "$3"; TZ=$2 scripts/build_windows.sh app zip msi) >"$work/$1.log" 2>&1 ||
    { tail -30 "$work/$1.log"; exit 1; }
  sha256sum build-win/kelvaron.exe build-win/kelvaron-nts.dll dist/kelvaron-*-win64.zip dist/kelvaron-*-win64.msi >"$work/$1.sha256"
  echo "== $1 (TZ=$2, umask $3): $((SECONDS - started)) s"
  cat "$work/$1.sha256"
}

first_started=$SECONDS
clean_build first Pacific/Auckland 077
# The second at least a minute after the first began.
[ $((SECONDS - first_started)) -ge 60 ] || sleep $((60 - (SECONDS - first_started)))
clean_build second UTC 022
if cmp -s "$work/first.sha256" "$work/second.sha256"; then
  echo "reproducible: kelvaron.exe, kelvaron-nts.dll, the zip and the installer are the same in both builds"
else
  diff "$work/first.sha256" "$work/second.sha256" || true
  echo "NOT reproducible"
  exit 1
fi
