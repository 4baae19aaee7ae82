#!/usr/bin/env bash
# tests/wine/run_checks.sh [LINUX_KELVARON]
#
# The Windows build under Wine: builds OpenSSL for Windows unless cached,
# kelvaron.exe, its zip, its installer (and one of version 1.9.9 from the
# same files) and the Windows test programs (scripts/build_windows.sh
# openssl app zip msi tests), then
#   1. reads the icon, version record and manifest back from kelvaron.exe,
#      and checks that OpenSSL is imported by the NTS module only;
#   2. runs the Windows test programs under Wine (ctest in build-win);
#   3. runs wine_checks.py inside `unshare -r -n`: the unpacked zip against
#      LINUX_KELVARON (default: a Linux build of the same sources in
#      build-linux), a real chronyd, the clock setter's failure path and the
#      window under Xvfb;
#   4. runs msi_checks.py inside `unshare -r -n`: the installers' metadata,
#      a silent install, the installed program, the uninstall, and the
#      upgrade from 1.9.9, in a Wine prefix of their own.
# Needs the Qt for Windows that scripts/build_windows.sh qt caches (half an hour to
# build): without it, says so and skips everything (exit status 0), OpenSSL's
# build included.
# Screenshots and pictures go to build-win/wine-artifacts.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD

if ! qt_prefix=$(scripts/build_windows.sh cached); then
  echo "Wine checks skipped: no Qt for Windows cached in $qt_prefix (scripts/build_windows.sh qt builds it, in half an hour)"
  exit 0
fi

missing=()
for p in wine wine64 xvfb xdotool x11-utils imagemagick iproute2 util-linux python3 openssl ca-certificates; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

scripts/build_windows.sh openssl app zip msi tests
build=$src/build-win
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
zip=$src/dist/kelvaron-$version-win64.zip
msi=$src/dist/kelvaron-$version-win64.msi
# The installer of an older version, for the upgrade, kept in the build
# tree (not in dist/).
KELVARON_MSI_VERSION=1.9.9 scripts/build_windows.sh msi
mv dist/kelvaron-1.9.9-win64.msi "$build/"
old_msi=$build/kelvaron-1.9.9-win64.msi
artifacts=$build/wine-artifacts
prefix=$build/wineprefix

linux=${1:-}
if [ -z "$linux" ]; then
  cmake -S . -B build-linux -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKELVARON_BUILD_TESTS=OFF -DKELVARON_BUILD_BENCH=OFF >/dev/null
  nice -n 10 cmake --build build-linux --target kelvaron
  linux=$src/build-linux/app/kelvaron
fi
chronyd=$(scripts/fetch_chronyd.sh "$build/tools/chrony")

status=0
echo "== the resources linked into kelvaron.exe"
exe_dir=$build/dist/kelvaron-$version-win64
python3 tests/wine/pe_resources.py "$exe_dir/kelvaron.exe" resources/kelvaron.ico || status=1
python3 tests/wine/pe_resources.py --mutants "$exe_dir/kelvaron.exe" resources/kelvaron.ico \
  "$build/pe-mutants" >"$build/pe-mutants.log" || { cat "$build/pe-mutants.log"; status=1; }
tail -1 "$build/pe-mutants.log"

# OpenSSL comes with the NTS module, loaded only when an NTS server is asked:
# the program itself imports neither of its DLLs, the module imports both and
# exports its entry point.
# (Whole outputs in variables: grep -q ending a pipe early would fail it
# under pipefail.)
imports() { "x86_64-w64-mingw32-objdump" -p "$1" | sed -n 's/^\tDLL Name: //p'; }
exe_imports=$(imports "$exe_dir/kelvaron.exe")
module_imports=$(imports "$exe_dir/kelvaron-nts.dll")
module_dump=$("x86_64-w64-mingw32-objdump" -p "$exe_dir/kelvaron-nts.dll")
if grep -qiE '^lib(ssl|crypto)' <<<"$exe_imports"; then
  echo "FAIL kelvaron.exe imports OpenSSL"; status=1
else
  echo "ok   kelvaron.exe imports no OpenSSL DLL"
fi
if [ "$(grep -ciE '^lib(ssl|crypto)-3-x64\.dll$' <<<"$module_imports")" = 2 ] &&
   grep -qE '^\s*\[ *0\] KelvaronNtsService$' <<<"$module_dump"; then
  echo "ok   kelvaron-nts.dll imports libssl and libcrypto and exports KelvaronNtsService"
else
  echo "FAIL kelvaron-nts.dll: its imports or its export"; status=1
fi

echo "== the Windows test programs under Wine"
ctest --test-dir "$build" --output-on-failure --timeout 600 || status=1

echo "== the Windows build under Wine"
rm -rf "$artifacts"
mkdir -p "$artifacts"
flock "$prefix.lock" unshare -r -n python3 tests/wine/wine_checks.py \
  "$zip" "$linux" "$chronyd" "$build/wine_clock_probe.exe" "$prefix" "$artifacts" "$build/wine_nts_probe.exe" || status=1

echo "== the installer under Wine"
msi_prefix=$build/msi-wineprefix
flock "$msi_prefix.lock" unshare -r -n python3 tests/wine/msi_checks.py \
  "$old_msi" "$msi" "$linux" "$msi_prefix" resources/windows/kelvaron.wxs || status=1
exit $status
