#!/usr/bin/env bash
# apt_install.sh PACKAGE...
#
# Installs with apt-get those of the Debian packages named that this machine
# lacks, as root or through sudo. When another apt or dpkg holds its lock
# (an unattended upgrade, a package manager window), it says so and waits,
# for KELVARON_APT_WAIT seconds at most (default 600), before it gives up:
# dpkg's lock through apt's own DPkg::Lock::Timeout, the package lists' lock
# (which apt-get update does not wait for) by trying again every few seconds.
# Exit status: 0 when everything named is installed, else apt-get's.
set -euo pipefail

wait_max=${KELVARON_APT_WAIT:-600}
missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "apt_install.sh: ${missing[*]} not installed, and this is neither root nor has sudo:" \
      "install them as root (apt-get install ${missing[*]}), then run this again" >&2
    exit 1
  fi
  sudo_cmd=(sudo)
fi

# Runs apt-get "$@"; while it fails because another process holds one of
# apt's locks, waits and tries again, up to wait_max seconds in all.
apt_get() {
  local started=$SECONDS err status said=0
  err=$(mktemp)
  while :; do
    status=0
    # apt's messages on stderr are read afterwards (a lock held?), then shown.
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive \
      apt-get -o DPkg::Lock::Timeout="$wait_max" "$@" 2>"$err" || status=$?
    cat "$err" >&2
    if [ "$status" -ne 0 ] && grep -qE 'Could not get lock|Unable to lock' "$err" &&
        [ $((SECONDS - started)) -lt "$wait_max" ]; then
      if [ "$said" = 0 ]; then
        echo "apt_install.sh: another apt or dpkg holds the lock; waiting for it (at most ${wait_max} s, KELVARON_APT_WAIT)" >&2
        said=1
      fi
      sleep 3
      continue
    fi
    rm -f "$err"
    [ "$status" -eq 0 ] || [ "$said" = 0 ] ||
      echo "apt_install.sh: gave up after $((SECONDS - started)) s" >&2
    return "$status"
  done
}

echo "Installing: ${missing[*]}" >&2
apt_get update -q
apt_get install -y -q --no-install-recommends "${missing[@]}"
