#!/usr/bin/env bash
# fetch_chronyd.sh DIR
#
# Prints the path of a chronyd program for the tests. An installed one is
# used as it is; otherwise Debian's chrony package is downloaded and unpacked
# into DIR (a cache in the build tree) without being installed: installing it
# would replace the machine's own time service and start a daemon that
# disciplines the clock. The tests start the program themselves, with -x.
set -euo pipefail

dir=$1
if command -v chronyd >/dev/null 2>&1; then
  command -v chronyd
  exit 0
fi
for installed in /usr/sbin/chronyd /sbin/chronyd; do
  if [ -x "$installed" ]; then echo "$installed"; exit 0; fi
done

unpacked=$dir/usr/sbin/chronyd
if [ ! -x "$unpacked" ]; then
  mkdir -p "$dir"
  (
    cd "$dir"
    rm -f chrony_*.deb
    # apt-get download drops root to the _apt user, who may not write here.
    apt-get download -q -o APT::Sandbox::User=root chrony >&2
    dpkg-deb -x chrony_*.deb .
  )
fi
"$unpacked" -v >/dev/null
echo "$unpacked"
