#!/usr/bin/env bash
# scripts/apt_install.sh against a stand-in apt whose lock another process
# holds for 20 s, as an unattended upgrade would: apt-get update fails at
# once with apt's own message while the lock is held (as the real one does
# with the lists' lock); apt-get install waits for DPkg::Lock::Timeout
# seconds, as the real one does with dpkg's lock. Nothing is installed: the
# stand-ins only write down what they were asked.
# shellcheck disable=SC2016  # the sh -c scripts expand their own arguments
set -u
src=$(cd "$(dirname "$0")/../.." && pwd)
. "$src/tests/e2e/checks.sh"
work=$(mktemp -d)
holder=
trap '[ -n "$holder" ] && kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/bin"
lock=$work/lock log=$work/log

cat >"$work/bin/dpkg-query" <<'STANDIN'
#!/bin/sh
# Every package is installed but the made-up one.
for last; do :; done
[ "$last" = kelvaron-made-up-package ] && exit 1
printf 'install ok installed'
STANDIN
cat >"$work/bin/apt-get" <<'STANDIN'
#!/bin/bash
timeout=0 action=
while [ $# -gt 0 ]; do
  case "$1" in
    -o) case "$2" in DPkg::Lock::Timeout=*) timeout=${2#*=} ;; esac; shift 2 ;;
    update|install) action=$1; shift ;;
    *) shift ;;
  esac
done
exec 8>"$KELVARON_TEST_LOCK"
wait_for=0
[ "$action" = install ] && wait_for=$timeout
if ! flock -w "$wait_for" 8; then
  echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
  echo "$action refused" >>"$KELVARON_TEST_LOG"
  exit 100
fi
echo "$action done" >>"$KELVARON_TEST_LOG"
STANDIN
chmod +x "$work/bin/dpkg-query" "$work/bin/apt-get"
export KELVARON_TEST_LOCK=$lock KELVARON_TEST_LOG=$log

# hold_lock SECONDS [LOG]: holds the lock in the background, and writes
# "released" to LOG, if given, just before it lets go; $holder is the
# process that holds it (the sleep itself when there is no LOG).
hold_lock() {
  : >"$work/held"
  if [ $# -gt 1 ]; then
    ( exec 8>"$lock"; flock 8; rm -f "$work/held"; sleep "$1"; echo released >>"$2" ) &
  else
    ( exec 8>"$lock"; flock 8; rm -f "$work/held"; exec sleep "$1" ) &
  fi
  holder=$!
  while [ -e "$work/held" ]; do sleep 0.1; done
}

# The lock held for 20 s: the install waits, says so, and happens after.
: >"$log"
hold_lock 20 "$log"
PATH=$work/bin:$PATH KELVARON_APT_WAIT=120 "$src/scripts/apt_install.sh" kelvaron-made-up-package \
  >"$work/out" 2>"$work/err"; rc=$?
wait "$holder"; holder=
check "waits for the lock, then installs (exit 0)" test "$rc" -eq 0
check "says that it waits, and for how long at most" grep -q 'holds the lock; waiting for it (at most 120 s' "$work/err"
check "update and install ran only once the lock was released" \
  sh -c 'sed -n "/released/,\$p" "$1" | grep -qx "update done" && sed -n "/released/,\$p" "$1" | grep -qx "install done"' sh "$log"
check "apt's own message reaches the user" grep -q 'Could not get lock' "$work/err"

# The wait is bounded: 3 s of a 20 s hold, then apt's failure.
: >"$log"
hold_lock 20
PATH=$work/bin:$PATH KELVARON_APT_WAIT=3 "$src/scripts/apt_install.sh" kelvaron-made-up-package \
  >"$work/out" 2>"$work/err"; rc=$?
check "gives up when the wait is over, with apt's exit status" test "$rc" -eq 100
check "says that it gave up" grep -q "gave up after" "$work/err"
check "nothing was installed" sh -c '! grep -q "install done" "$1"' sh "$log"
kill "$holder" 2>/dev/null; wait "$holder" 2>/dev/null; holder=

# Nothing missing: apt is not asked at all.
: >"$log"
PATH=$work/bin:$PATH "$src/scripts/apt_install.sh" cmake zip >"$work/out" 2>"$work/err"; rc=$?
check "with nothing missing, exit 0" test "$rc" -eq 0
check "with nothing missing, apt is not run" test ! -s "$log"
finish
