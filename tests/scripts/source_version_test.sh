#!/usr/bin/env bash
# build_windows.sh's choice of Qt's source version: the installed Qt's when
# the mirror has it, else the newest of the same release that the mirror
# offers, said on stderr; no source of that release is an error that says
# what to do. The function is taken from the script as it stands.
set -u
src=$(cd "$(dirname "$0")/../.." && pwd)
. "$src/tests/e2e/checks.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
eval "$(sed -n '/^pick_source_version() {$/,/^}$/p' "$src/scripts/build_windows.sh")"

# case: OFFERED (one a line) | WANTED | EXPECTED (empty: refused)
while IFS='|' read -r offered wanted expected; do
  offered=$(tr ' ' '\n' <<<"$offered")
  got=$(pick_source_version "$offered" "$wanted" 2>"$work/err"); rc=$?
  if [ -z "$expected" ]; then
    check "$wanted among ($offered): refused" test "$rc" -ne 0 -a -z "$got"
    check "$wanted: the refusal says what to do" grep -q 'update qt6-base-dev-tools' "$work/err"
  else
    check "$wanted among ($offered): $expected" test "$rc" -eq 0 -a "$got" = "$expected"
    if [ "$expected" = "$wanted" ]; then
      check "$wanted: nothing said" test ! -s "$work/err"
    else
      check "$wanted: says it builds $expected instead" grep -q "no longer on the mirror; building Qt's source $expected" "$work/err"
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
CASES
finish
