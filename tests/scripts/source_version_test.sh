#!/usr/bin/env bash
# build_windows.sh's choice of a source version, for Qt (qt6-base) and
# OpenSSL (openssl): the installed one's when the mirror has it, else the
# newest of the same release that the mirror offers (Qt's release is its
# upstream version, OpenSSL's its series such as 3.0), said on stderr; no
# source of that release is an error that says what to do. The function is
# taken from the script as it stands.
set -u
src=$(cd "$(dirname "$0")/../.." && pwd)
. "$src/tests/e2e/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
eval "$(sed -n '/^pick_source_version() {$/,/^}$/p' "$src/scripts/build_windows.sh")"

# case: OFFERED (one a line) | WANTED | EXPECTED (empty: refused) | PACKAGE (default qt6-base)
while IFS='|' read -r offered wanted expected package; do
  offered=$(tr ' ' '\n' <<<"$offered")
  package=${package:-qt6-base}
  case $package in openssl) what=OpenSSL hint=libssl-dev ;; *) what=Qt hint=qt6-base-dev-tools ;; esac
  got=$(pick_source_version "$offered" "$wanted" "$package" 2>"$work/err"); rc=$?
  if [ -z "$expected" ]; then
    check "$package $wanted among ($offered): refused" test "$rc" -ne 0 -a -z "$got"
    check "$package $wanted: the refusal says what to do" grep -q "update $hint" "$work/err"
  else
    check "$package $wanted among ($offered): $expected" test "$rc" -eq 0 -a "$got" = "$expected"
    if [ "$expected" = "$wanted" ]; then
      check "$package $wanted: nothing said" test ! -s "$work/err"
    else
      check "$package $wanted: says it builds $expected instead" grep -q "no longer on the mirror; building $what's source $expected" "$work/err"
    fi
  fi
done <<'CASES'
6.4.2+dfsg-10|6.4.2+dfsg-10|6.4.2+dfsg-10
6.4.2+dfsg-9 6.4.2+dfsg-10 6.4.2+dfsg-11|6.4.2+dfsg-10|6.4.2+dfsg-10
6.4.2+dfsg-11 6.4.2+dfsg-10+deb12u1 6.5.0+dfsg-1|6.4.2+dfsg-10|6.4.2+dfsg-11
6.4.2+dfsg-10+deb12u1|6.4.2+dfsg-10|6.4.2+dfsg-10+deb12u1
6.4.22+dfsg-1 6.4.2xdfsg-11|6.4.2+dfsg-10|
6.5.0+dfsg-1|6.4.2+dfsg-10|
1:6.4.2-3 6.4.2-4|1:6.4.2-2|1:6.4.2-3
3.0.17-1~deb12u2 3.0.19-1~deb12u2 3.0.20-1~deb12u2|3.0.19-1~deb12u2|3.0.19-1~deb12u2|openssl
3.0.20-1~deb12u2 3.0.17-1~deb12u2 3.0.22-1~deb12u2|3.0.19-1~deb12u2|3.0.22-1~deb12u2|openssl
3.0.9-1 3.0.10-1|3.0.19-1~deb12u2|3.0.10-1|openssl
3.1.4-1 3.0.20-1~deb12u2|3.0.19-1~deb12u2|3.0.20-1~deb12u2|openssl
3.1.4-1 30.0.1-1 3.00.1-1|3.0.19-1~deb12u2||openssl
CASES
finish
