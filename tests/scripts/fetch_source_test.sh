#!/usr/bin/env bash
# build_windows.sh's fetching of a source package: the version that
# pick_source_version chooses, and, when the mirror lists a version whose
# files it cannot deliver (apt-get source fails), the next one it chooses
# without that version; none left is an error. apt-get and apt-cache are
# stand-ins that list the versions of a case and refuse to fetch some; the
# functions are taken from the script as it stands.
set -u
src=$(cd "$(dirname "$0")/../.." && pwd)
. "$src/tests/e2e/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
for f in pick_source_version make_source_lists fetch_source; do
  eval "$(sed -n "/^$f() {\$/,/^}\$/p" "$src/scripts/build_windows.sh")"
done
# What the functions use from the script around them.
# shellcheck disable=SC2034,SC2317
{
  log() { :; }
  apt_dir=$work/apt
  aptopts=()
}

# apt-cache showsrc: the case's versions; apt-get source PACKAGE=VERSION:
# refused for the case's failing versions, else an unpacked folder.
cat >"$work/bin/apt-cache" <<'STANDIN'
#!/bin/sh
for v in $KELVARON_TEST_OFFERED; do printf 'Package: openssl\nVersion: %s\n\n' "$v"; done
STANDIN
cat >"$work/bin/apt-get" <<'STANDIN'
#!/bin/sh
for last; do :; done
case "$1" in update) exit 0 ;; esac
version=${last#*=}
for v in $KELVARON_TEST_FAILING; do
  [ "$v" = "$version" ] && { echo "E: Failed to fetch openssl_$version.dsc  404  Not Found" >&2; exit 100; }
done
echo "$version" >>"$KELVARON_TEST_FETCHED"
mkdir "openssl-${version%-*}"
STANDIN
chmod +x "$work/bin/apt-cache" "$work/bin/apt-get"
export PATH="$work/bin:$PATH"

# case: OFFERED | FAILING (listed, not fetched) | WANTED | EXPECTED (empty: an error)
n=0
while IFS='|' read -r offered failing wanted expected; do
  n=$((n + 1))
  dest=$work/case$n/src
  export KELVARON_TEST_OFFERED=$offered KELVARON_TEST_FAILING=$failing KELVARON_TEST_FETCHED=$work/fetched$n
  : >"$KELVARON_TEST_FETCHED"
  (fetch_source openssl "$wanted" "$dest") >"$work/out$n" 2>"$work/err$n"; rc=$?
  name="$wanted among ($offered), ($failing) not fetched"
  if [ -z "$expected" ]; then
    check "$name: an error" test "$rc" -ne 0 -a ! -f "$dest.version"
    check "$name: nothing unpacked" test ! -s "$KELVARON_TEST_FETCHED"
  else
    check "$name: exit status 0" test "$rc" -eq 0
    check "$name: $expected recorded" test "$(cat "$dest.version" 2>/dev/null)" = "$expected"
    check "$name: $expected unpacked, and only it" test "$(cat "$KELVARON_TEST_FETCHED")" = "$expected"
    check "$name: unpacked in the destination" test -d "$dest/openssl-${expected%-*}"
    for v in $failing; do
      check "$name: the failure of $v is said" grep -q "openssl $v listed but not fetched" "$work/err$n"
    done
  fi
done <<'CASES'
3.0.19-1~deb12u2||3.0.19-1~deb12u2|3.0.19-1~deb12u2
3.0.17-1~deb12u2 3.0.20-1~deb12u2 3.0.22-1~deb12u2|3.0.22-1~deb12u2|3.0.19-1~deb12u2|3.0.20-1~deb12u2
3.0.19-1~deb12u2 3.0.20-1~deb12u2|3.0.19-1~deb12u2|3.0.19-1~deb12u2|3.0.20-1~deb12u2
3.0.20-1~deb12u2 3.0.22-1~deb12u2 3.1.4-1|3.0.20-1~deb12u2 3.0.22-1~deb12u2|3.0.19-1~deb12u2|
3.1.4-1||3.0.19-1~deb12u2|
CASES
finish
