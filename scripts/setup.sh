#!/usr/bin/env bash
# setup.sh [run|test|package]
#
# Installs (apt-get) what Kelvaron needs and this Debian/Ubuntu machine lacks.
#   run      what building and running the program need (the default)
#   test     that, plus the compilers, tools and servers of the test suite
#   package  what building the program needs, plus the Debian packaging tools
# Runs as root, or through sudo otherwise.
#
# Neither installs, removes, starts or stops a time service. Debian's chrony
# package would do all of that (it conflicts with systemd-timesyncd and starts
# chronyd, which then disciplines the clock); the tests only need the chronyd
# program, which scripts/fetch_chronyd.sh unpacks into the build tree.
set -euo pipefail

mode=${1:-run}

run_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
  # Network Time Security: TLS 1.3 and AES-SIV (libssl, libcrypto)
  libssl-dev
)

test_packages=(
  python3
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  tzdata iproute2 util-linux dbus-daemon dbus-bin
  # the reference NTP client, and the libraries the unpacked chronyd links to
  ntpsec-ntpdig libcap2 libedit2 libgnutls30 libnettle8 libseccomp2
  # the NTS server's self-signed certificate
  openssl
  # the fuzzers
  clang libclang-rt-14-dev
  # the Windows compile check
  g++-mingw-w64-x86-64 mingw-w64-x86-64-dev binutils-mingw-w64-x86-64
  # the real window under Xvfb, read through the accessibility bus
  xvfb xdotool x11-utils imagemagick at-spi2-core python3-pyatspi
  # the user's font and colours as a desktop's platform theme gives them
  qt6ct
  # a window manager that frames the window, as on a desktop
  openbox
  # the yardstick of the theories benchmark (never linked into the program)
  liberfa-dev
  # the running program's cost
  time
  # installation and the Debian package: the desktop entry, the AppStream
  # metadata, the package's dependencies and its check
  desktop-file-utils appstream dpkg-dev file lintian
  # the build scripts' own check
  shellcheck
)

package_packages=(dpkg-dev file)

case "$mode" in
  run) packages=("${run_packages[@]}") ;;
  package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [run|test|package]" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
