#!/usr/bin/env bash
# scripts/build_windows.sh and scripts/apt_install.sh run by someone who is
# not root (the user nobody, through setpriv): the Qt build, whose default
# cache is root's, stops at once with a hint of KELVARON_CACHE, before
# anything is installed; apt is asked through sudo. The scripts run from a
# copy that nobody may read, with stand-ins for dpkg-query, apt-get and sudo
# that only write down what they were asked.
# shellcheck disable=SC2016  # the sh -c scripts expand their own arguments
set -u
src=$(cd "$(dirname "$0")/../.." && pwd)
. "$src/tests/e2e/checks.sh"
[ "$(id -u)" -eq 0 ] || { echo "needs root, to become nobody"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir -p "$work/copy/scripts" "$work/copy/cmake" "$work/bin"
cp "$src/scripts/build_windows.sh" "$src/scripts/apt_install.sh" "$work/copy/scripts/"
cp "$src/cmake/mingw-w64-x86_64.cmake" "$work/copy/cmake/"
log=$work/log
: >"$log"
chmod 666 "$log"
cat >"$work/bin/dpkg-query" <<'STANDIN'
#!/bin/sh
for last; do :; done
[ "$last" = kelvaron-made-up-package ] && exit 1
printf 'install ok installed'
STANDIN
for tool in apt-get sudo; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\n' "$tool" "$log" >"$work/bin/$tool"
done
echo 'exec "$@"' >>"$work/bin/sudo"
chmod -R a+rX "$work"
chmod +x "$work/bin/"*

as_nobody() {
  setpriv --reuid=65534 --regid=65534 --clear-groups \
    env -u KELVARON_CACHE HOME=/nonexistent PATH="$work/bin:$PATH" "$@"
}

# The default cache is root's (or cannot be made): a hint, before any install.
as_nobody "$work/copy/scripts/build_windows.sh" qt >"$work/out" 2>"$work/err"; rc=$?
check "the Qt build without root exits 1" test "$rc" -eq 1
check "it names KELVARON_CACHE" grep -q 'set KELVARON_CACHE to a folder of yours' "$work/err"
check "it names the folder it cannot write" grep -q 'cannot write Qt.s cache folder /var/cache/kelvaron' "$work/err"
check "it installs nothing first" test ! -s "$log"

# A cache folder that cannot be written is refused just as well.
as_nobody env KELVARON_CACHE=/proc/kelvaron "$work/copy/scripts/build_windows.sh" all >"$work/out" 2>"$work/err"; rc=$?
check "an unwritable KELVARON_CACHE exits 1" test "$rc" -eq 1
check "it is named" grep -q 'cache folder /proc/kelvaron' "$work/err"

# Packages are installed through sudo.
as_nobody "$work/copy/scripts/apt_install.sh" kelvaron-made-up-package >"$work/out" 2>"$work/err"; rc=$?
check "apt_install.sh without root exits 0" test "$rc" -eq 0
check "it runs apt-get update and install through sudo" \
  sh -c 'grep -q "^sudo env DEBIAN_FRONTEND=noninteractive apt-get .* update" "$1" &&
         grep -q "^apt-get .* install .* kelvaron-made-up-package" "$1"' sh "$log"
finish
