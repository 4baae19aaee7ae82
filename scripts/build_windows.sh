#!/usr/bin/env bash
# build_windows.sh [STAGE]...
#
# Builds Kelvaron for 64-bit Windows on a Debian 12 machine, with Debian's
# packages and Qt's Debian source package only:
#   qt   Qt 6 for Windows (Core, Gui, Widgets, Network, the Windows platform
#        plugin and style; shared, release), cross-compiled from Debian's
#        qt6-base source package with the MinGW-w64 compilers and the Linux
#        Qt's tools as host tools. Cached in $KELVARON_CACHE (default
#        /var/cache/kelvaron) and reused when present: it takes half an hour on two
#        cores, everything else minutes.
#   openssl  OpenSSL 3 for Windows (libcrypto and libssl as DLLs, their
#        headers and import libraries; no programs, tests or manuals),
#        cross-compiled from Debian's openssl source package of the
#        installed libssl-dev's version. Cached beside Qt with a key of its
#        own; the program's Network Time Security is built with it.
#   app  kelvaron.exe, with resources/kelvaron.rc linked in, in build-win/.
#   zip  dist/kelvaron-<version>-win64.zip: the program, the Qt, OpenSSL and
#        MinGW run-time libraries and Qt plugins it loads, server.txt naming the
#        built-in server, a short README and the licences.
#   msi  dist/kelvaron-<version>-win64.msi: the installer of the zip's files
#        (per machine, a Start-menu entry, an uninstall entry, silent with
#        msiexec /i ... /qn), built with wixl.
#   all  the five in turn (the default).
#   tests  the Windows test programs (GoogleTest from Debian's source), which
#        `ctest --test-dir build-win` runs under Wine; tests/wine/run_checks.sh
#        runs them with the rest of the Windows checks.
#   cached  prints the cached Qt's folder; exit status 1 when it is not built.
#
# Qt's cache key is its Debian version, the configure options, the changes
# made to its source and the toolchain file; OpenSSL's likewise its Debian
# version, its configure options and the compilers' versions. An
# interrupted Qt or OpenSSL build goes on where it stopped when the script
# runs again.
#
# Environment: KELVARON_CACHE (the cache folder; someone who is not root
# names one of their own), KELVARON_JOBS (parallel compile jobs, default 2),
# KELVARON_KEEP_QT_BUILD=1 (keep Qt's build tree), KELVARON_APT_WAIT (how
# long to wait for another apt's lock, default 600 s).
# Installs missing packages first (scripts/apt_install.sh: apt-get, as root
# or through sudo).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD

for stage in "$@"; do
  case "$stage" in all|qt|openssl|app|zip|msi|tests|cached) ;; *) echo "usage: $0 [all|qt|openssl|app|zip|msi|tests|cached]..." >&2; exit 2 ;; esac
done

cache=${KELVARON_CACHE:-/var/cache/kelvaron}
jobs=${KELVARON_JOBS:-2}
build=$src/build-win
triple=x86_64-w64-mingw32

log() { printf '== %s\n' "$*" >&2; }

# The cache must be writable before half an hour goes into it: the default
# is root's; anyone else names a folder of their own.
check_cache() {
  local dir=$cache
  while [ ! -e "$dir" ]; do dir=$(dirname "$dir"); done
  if [ ! -d "$dir" ] || [ ! -w "$dir" ] || { [ "$dir" = "$cache" ] && [ ! -x "$dir" ]; }; then
    echo "$0: cannot write Qt's cache folder $cache (it is root's by default):" \
      "set KELVARON_CACHE to a folder of yours, e.g. KELVARON_CACHE=\$HOME/.cache/kelvaron $0 $stages" >&2
    exit 1
  fi
}

# The MinGW-w64 compilers in their POSIX-thread variant, the Linux Qt whose
# moc, rcc and uic build the Windows Qt and the program, and the tools
# (dpkg-dev: dpkg-architecture; wixl and msitools: the installer; faketime:
# its dates).
build_packages() {
  "$src/scripts/apt_install.sh" \
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev binutils-mingw-w64-x86-64 \
    qt6-base-dev qt6-base-dev-tools libssl-dev googletest \
    cmake ninja-build perl python3 dpkg-dev zip wixl msitools faketime git
}
stages=${*:-all}
case " $stages " in *" all "*|*" qt "*|*" openssl "*) check_cache ;; esac
case " $stages " in *" cached "*) ;; *) build_packages ;; esac

# Every date the build writes (the archives' entries, the installer's) is
# the commit's, or SOURCE_DATE_EPOCH's when it is set; the compilers take
# it too.
source_date_epoch=${SOURCE_DATE_EPOCH:-$(git -C "$src" log -1 --format=%ct 2>/dev/null || date +%s)}
export SOURCE_DATE_EPOCH=$source_date_epoch
multiarch=
[ -n "$(command -v dpkg-architecture)" ] && multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)

# Qt for Windows is the same release as the Linux Qt, whose tools build it.
qt_deb_version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev-tools 2>/dev/null || echo none)

# What Qt is configured with: only what Kelvaron uses, with Qt's own copies
# of its third-party libraries (none of the Linux system's): the Windows
# platform plugin (not the Direct2D one, a second build of the same
# sources) and the offscreen one, which kelvaron moon draws with and which
# needs FreeType. No tablet input: Debian's source leaves out the Wintab
# headers that the Windows plugin's tablet support needs (their licence
# forbids changes). The toolchain file, Qt's prefix and the host paths are
# added where Qt is configured.
qt_configure_options=(
  -DCMAKE_BUILD_TYPE=Release
  -DBUILD_SHARED_LIBS=ON
  -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DQT_BUILD_EXAMPLES_BY_DEFAULT=OFF -DQT_BUILD_TESTS_BY_DEFAULT=OFF
  -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF
  -DFEATURE_sql=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
  -DINPUT_openssl=no -DFEATURE_openssl=OFF -DFEATURE_icu=OFF
  -DFEATURE_testlib=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
  -DFEATURE_tabletevent=OFF -DFEATURE_direct2d=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_png=OFF
  -DFEATURE_system_jpeg=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_freetype=OFF
  -DFEATURE_system_doubleconversion=OFF -DFEATURE_system_md4c=OFF
  -DFEATURE_system_libb2=OFF -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF
)

# The changes made to Qt's source (in the folder $1).
patch_qt() {
  # Without Direct2D, Qt 6.4 builds neither its DirectWrite font engine nor
  # the DirectWrite font database into QtGui, yet the Windows plugin refers
  # to the database whenever DirectWrite 3 is available and would not link:
  # the plugin's two conditions gain the Direct2D part. (The plugin's
  # default, the GDI font database, is what Kelvaron uses.)
  local integration=$1/src/plugins/platforms/windows/qwindowsintegration.cpp
  [ "$(grep -cx '#if QT_CONFIG(directwrite3)' "$integration")" = 2 ] ||
    { echo "$integration: the DirectWrite conditions are not as expected" >&2; exit 1; }
  sed -i 's/^#if QT_CONFIG(directwrite3)$/#if QT_CONFIG(directwrite3) \&\& QT_CONFIG(direct2d)/' "$integration"
}

# The cache key: the Qt version, the configure options, the patch and the
# toolchain file; a change of any of them builds a Qt of its own.
qt_key=$( { echo "$qt_deb_version"; printf '%s\n' "${qt_configure_options[@]}"
            declare -f patch_qt; cat cmake/mingw-w64-x86_64.cmake; } | sha256sum | cut -c1-12)
qt_prefix=$cache/qt6-win64-${qt_deb_version//[^A-Za-z0-9.+-]/_}-$qt_key
qt_stamp=$qt_prefix/.kelvaron-complete

# OpenSSL for Windows: the same OpenSSL as the Linux build's (libssl-dev),
# shared (libcrypto-3-x64.dll, libssl-3-x64.dll), with the MinGW compilers
# that build the program; no tests. Only the libraries are built (no
# programs, engines, modules or manuals).
openssl_deb_version=$(dpkg-query -W -f='${source:Version}' libssl-dev 2>/dev/null || echo none)
openssl_configure_options=(
  mingw64 shared no-tests
  --cross-compile-prefix="$triple-" CC=gcc-posix CXX=g++-posix
  --libdir=lib
  "-Wl,--no-insert-timestamp"
)
# The folders compiled into libcrypto, where it looks for openssl.cnf, the
# default certificates, engines and modules: left to themselves they would
# be Unix paths (C:\usr\local\ssl under Windows), which any user may create;
# these are OpenSSL's own Windows defaults, writable by administrators only.
openssl_make_dirs=(
  "OPENSSLDIR=C:/Program Files/Common Files/SSL"
  "ENGINESDIR=C:/Program Files/OpenSSL/lib/engines-3"
  "MODULESDIR=C:/Program Files/OpenSSL/lib/ossl-modules"
)
compilers_version() {
  "$triple-gcc-posix" --version 2>/dev/null | sed -n 1p
  "$triple-ld" --version 2>/dev/null | sed -n 1p
}
openssl_key=$( { echo "$openssl_deb_version"; printf '%s\n' "${openssl_configure_options[@]}" "${openssl_make_dirs[@]}"
                 compilers_version; } | sha256sum | cut -c1-12)
openssl_prefix=$cache/openssl-win64-${openssl_deb_version//[^A-Za-z0-9.+-]/_}-$openssl_key
openssl_stamp=$openssl_prefix/.kelvaron-complete

# The private apt configuration below: its deb-src entries are the
# machine's own deb entries, so the machine's sources and lists stay as
# they are and no mirror is named here.
apt_dir=$cache/apt
aptopts=(
  -o Dir::Etc::SourceList="$apt_dir/sources.list"
  -o Dir::Etc::SourceParts="$apt_dir/sources.list.d"
  -o Dir::State::Lists="$apt_dir/lists"
  -o Dir::Cache="$apt_dir/cache"
  -o APT::Sandbox::User=root
)
make_source_lists() {
  local f
  rm -rf "$apt_dir"
  mkdir -p "$apt_dir/sources.list.d" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
  : >"$apt_dir/sources.list"
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n -E 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' "$f" >>"$apt_dir/sources.list"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 stanzas: a "deb" type becomes "deb-src"; stanzas without it go.
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         { if (match($0, /(^|\n)Types:[^\n]*/)) {
             t = substr($0, RSTART, RLENGTH)
             if (t ~ /[[:space:]]deb([[:space:]]|$)/) {
               sub(/(^|\n)Types:[^\n]*/, (RSTART > 1 ? "\n" : "") "Types: deb-src")
               print
             } } }' "$f" >"$apt_dir/sources.list.d/$(basename "$f")"
  done
}

# The source version to fetch of the source package $3 (default qt6-base):
# the installed one's, or, when the mirror no longer has it (a newer Debian
# revision replaced it), the newest one the mirror offers of the same
# release ($1: the versions offered, one a line), said on stderr; none at
# all of that release is an error. Qt's release is its upstream version;
# OpenSSL's is its series (3.0 of 3.0.19), within which Debian's security
# updates move from one upstream version to the next.
pick_source_version() {
  local offered=$1 wanted=$2 package=${3:-qt6-base} upstream candidate what hint
  release_of() {
    local v=${1%-*}
    if [ "$package" = openssl ]; then v=$(sed -E 's/^([0-9]+:)?([0-9]+\.[0-9]+)\..*/\1\2/' <<<"$v"); fi
    echo "$v"
  }
  case $package in
    openssl) what=OpenSSL; hint=libssl-dev ;;
    *) what=Qt; hint=qt6-base-dev-tools ;;
  esac
  if grep -qxF "$wanted" <<<"$offered"; then echo "$wanted"; return 0; fi
  upstream=$(release_of "$wanted")
  candidate=$(while read -r v; do [ -z "$v" ] || [ "$(release_of "$v")" != "$upstream" ] || echo "$v"; done <<<"$offered" |
                sort -V | tail -1)
  if [ -z "$candidate" ]; then
    echo "$0: the mirror has no $package source of the installed $what's release $upstream" \
      "(it offers: $(tr '\n' ' ' <<<"$offered")); update $hint, then run this again" >&2
    return 1
  fi
  echo "$0: $package $wanted (the installed $what's) is no longer on the mirror;" \
    "building $what's source $candidate, the same release" >&2
  echo "$candidate"
}

# Fetches the source package $1 (the version pick_source_version chooses
# for the installed version $2) unpacked into the folder $3, with Debian's
# changes applied; its version goes to $3.version. A mirror may list a
# version whose files it does not have (yet): then the next one
# pick_source_version chooses without it.
fetch_source() {
  local package=$1 wanted=$2 dest=$3 offered version
  make_source_lists
  apt-get "${aptopts[@]}" update -q
  offered=$(apt-cache "${aptopts[@]}" showsrc "$package" | sed -n 's/^Version: //p')
  while version=$(pick_source_version "$offered" "$wanted" "$package"); do
    log "apt-get source $package=$version"
    rm -rf "$dest"
    mkdir -p "$dest"
    if (cd "$dest" && apt-get "${aptopts[@]}" source -q "$package=$version"); then
      echo "$version" >"$dest.version"
      return 0
    fi
    echo "$0: $package $version listed but not fetched; trying another version" >&2
    offered=$(grep -vxF "$version" <<<"$offered" || true)
  done
  exit 1
}

# Qt for Windows, in stages, each marked done by a stamp in the work folder
# once it has finished: a build that was interrupted (or failed) goes on
# from the stage it was in, and Ninja from the last file it compiled.
build_qt() {
  # One build of the cache at a time; a second run waits, then reuses it.
  check_cache
  mkdir -p "$cache"
  exec 9>"$cache/.qt-build.lock"
  flock 9
  if [ -f "$qt_stamp" ]; then
    log "Qt for Windows: cached in $qt_prefix"
    return 0
  fi
  local work=$cache/work-$qt_key
  local qt_src qt_build=$work/qt6-base-build
  local started=$SECONDS
  mkdir -p "$work"
  [ -f "$work/.source-done" ] || log "Qt for Windows: from nothing, in $work (about half an hour on two cores)"
  [ -f "$work/.source-done" ] && log "Qt for Windows: going on with the build in $work"
  if [ ! -f "$work/.source-done" ]; then
    rm -f "$work"/.*-done
    fetch_source qt6-base "$qt_deb_version" "$work/src"
    touch "$work/.source-done"
  fi
  qt_src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'qt6-base-*' | head -1)
  [ -n "$qt_src" ] || { echo "qt6-base source not unpacked in $work/src" >&2; exit 1; }
  if [ ! -f "$work/.patch-done" ]; then
    patch_qt "$qt_src"
    touch "$work/.patch-done"
  fi
  # Qt records its toolchain file's path in the installed kit: a copy inside
  # the prefix outlives this checkout.
  mkdir -p "$qt_prefix"
  cp cmake/mingw-w64-x86_64.cmake "$qt_prefix/mingw-w64-x86_64.cmake"
  if [ ! -f "$work/.configure-done" ]; then
    log "configuring Qt in $qt_build"
    cmake -S "$qt_src" -B "$qt_build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$qt_prefix/mingw-w64-x86_64.cmake" \
      -DCMAKE_INSTALL_PREFIX="$qt_prefix" \
      -DQT_HOST_PATH=/usr \
      -DQT_HOST_PATH_CMAKE_DIR="/usr/lib/$multiarch/cmake" \
      "${qt_configure_options[@]}"
    touch "$work/.configure-done"
  fi
  if [ ! -f "$work/.build-done" ]; then
    log "building Qt ($jobs jobs)"
    nice -n 10 cmake --build "$qt_build" --parallel "$jobs"
    touch "$work/.build-done"
  fi
  cmake --install "$qt_build"
  # The licences that travel with the DLLs: Qt's (LGPL 3, which builds on
  # the GPL 3) and Debian's record of Qt's third-party parts.
  mkdir -p "$qt_prefix/licenses"
  cp "$qt_src/LICENSES/LGPL-3.0-only.txt" "$qt_src/LICENSES/GPL-3.0-only.txt" "$qt_prefix/licenses/"
  cp "$qt_src/debian/copyright" "$qt_prefix/licenses/qt6-base-copyright.txt"
  echo "qt6-base $(cat "$work/src.version") for $triple (key $qt_key), this run $((SECONDS - started)) s" >"$qt_stamp"
  [ "${KELVARON_KEEP_QT_BUILD:-0}" = 1 ] || rm -rf "$work"
  log "Qt for Windows built, this run $((SECONDS - started)) s"
}

# OpenSSL for Windows, in stages like Qt (source, configure, build), each
# marked done by a stamp: an interrupted build goes on where it stopped.
build_openssl() {
  check_cache
  mkdir -p "$cache"
  exec 8>"$cache/.openssl-build.lock"
  flock 8
  if [ -f "$openssl_stamp" ]; then
    log "OpenSSL for Windows: cached in $openssl_prefix"
    return 0
  fi
  local work=$cache/work-openssl-$openssl_key
  local ossl_src started=$SECONDS
  mkdir -p "$work"
  if [ -f "$work/.source-done" ]; then
    log "OpenSSL for Windows: going on with the build in $work"
  else
    log "OpenSSL for Windows: from nothing, in $work (minutes)"
    rm -f "$work"/.*-done
    fetch_source openssl "$openssl_deb_version" "$work/src"
    touch "$work/.source-done"
  fi
  ossl_src=$(find "$work/src" -mindepth 1 -maxdepth 1 -type d -name 'openssl-*' | head -1)
  [ -n "$ossl_src" ] || { echo "openssl source not unpacked in $work/src" >&2; exit 1; }
  if [ ! -f "$work/.configure-done" ]; then
    log "configuring OpenSSL in $ossl_src"
    (cd "$ossl_src" && ./Configure --prefix="$openssl_prefix" "${openssl_configure_options[@]}")
    touch "$work/.configure-done"
  fi
  # make's lines (every compiler call in full) go to a log, shown when the
  # build fails.
  if [ ! -f "$work/.build-done" ]; then
    log "building OpenSSL ($jobs jobs; the compiler calls in $work/build.log)"
    nice -n 10 make -C "$ossl_src" -j "$jobs" "${openssl_make_dirs[@]}" build_libs >>"$work/build.log" 2>&1 ||
      { tail -40 "$work/build.log" >&2; echo "$0: OpenSSL's build failed (the whole log: $work/build.log)" >&2; exit 1; }
    touch "$work/.build-done"
  fi
  # The headers, the import libraries and the DLLs (bin/).
  rm -rf "$openssl_prefix"
  make -C "$ossl_src" "${openssl_make_dirs[@]}" install_dev >/dev/null
  # The licence that travels with the DLLs (Apache 2.0) and Debian's record
  # of OpenSSL's authors and licences.
  mkdir -p "$openssl_prefix/licenses"
  cp "$ossl_src/LICENSE.txt" "$openssl_prefix/licenses/openssl-LICENSE.txt"
  cp "$ossl_src/debian/copyright" "$openssl_prefix/licenses/openssl-copyright.txt"
  echo "openssl $(cat "$work/src.version") for $triple (key $openssl_key), this run $((SECONDS - started)) s" >"$openssl_stamp"
  rm -rf "$work"
  log "OpenSSL for Windows built, this run $((SECONDS - started)) s"
}

require_openssl() {
  [ -f "$openssl_stamp" ] && return 0
  echo "no OpenSSL for Windows in $openssl_prefix: run $0 openssl first (it takes minutes)" >&2
  exit 1
}

require_qt() {
  [ -f "$qt_stamp" ] && return 0
  echo "no Qt for Windows in $qt_prefix: run $0 qt first (it takes half an hour)" >&2
  exit 1
}

# GoogleTest for the Windows test programs, from Debian's source package
# (/usr/src/googletest), built once into the build tree.
gtest_prefix=$build/googletest
build_googletest() {
  [ -f "$gtest_prefix/lib/cmake/GTest/GTestConfig.cmake" ] && return 0
  log "building GoogleTest for Windows"
  cmake -S /usr/src/googletest -B "$build/googletest-build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest_prefix" \
    -Dgtest_disable_pthreads=ON >/dev/null
  nice -n 10 cmake --build "$build/googletest-build" --parallel "$jobs"
  cmake --install "$build/googletest-build" >/dev/null
}

# The Windows build tree: Qt's toolchain file (the MinGW one above, Qt's
# prefix and the Linux Qt as host tools), the cached OpenSSL (named file by
# file, the import libraries under the names CMake's FindOpenSSL gives them
# for MinGW: the toolchain searches the MinGW and Qt folders only), warnings as
# errors, the tests of the code without Qt and of the Windows layer, run
# under Wine by CTest.
configure_app() {
  require_qt
  require_openssl
  build_googletest
  # A build tree configured without this OpenSSL (before the Windows build
  # had one) keeps the sntp library's moc output from then: AUTOMOC does not
  # notice the key exchange's QObject header joining the library, and the
  # link fails (no vtable for TNtsKeyExchange). That output goes.
  if [ -f "$build/CMakeCache.txt" ] &&
     ! grep -qxF "LIB_EAY:FILEPATH=$openssl_prefix/lib/libcrypto.dll.a" "$build/CMakeCache.txt"; then
    rm -rf "$build/sntp/kelvaron_sntp_autogen"
  fi
  # No link time in the executables (the PE header's time stamp): two
  # builds of one commit give the same kelvaron.exe.
  cmake -S . -B "$build" -G Ninja \
    -DCMAKE_EXE_LINKER_FLAGS=-Wl,--no-insert-timestamp \
    -DCMAKE_SHARED_LINKER_FLAGS=-Wl,--no-insert-timestamp \
    -DCMAKE_MODULE_LINKER_FLAGS=-Wl,--no-insert-timestamp \
    -DCMAKE_TOOLCHAIN_FILE="$qt_prefix/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DCMAKE_BUILD_TYPE=Release \
    -DKELVARON_WERROR=ON \
    -DKELVARON_BUILD_BENCH=OFF \
    -DKELVARON_BUILD_TESTS=ON \
    -DGTest_DIR="$gtest_prefix/lib/cmake/GTest" \
    -DOPENSSL_ROOT_DIR="$openssl_prefix" \
    -DOPENSSL_INCLUDE_DIR="$openssl_prefix/include" \
    -DLIB_EAY="$openssl_prefix/lib/libcrypto.dll.a" \
    -DSSL_EAY="$openssl_prefix/lib/libssl.dll.a" \
    -DCMAKE_CROSSCOMPILING_EMULATOR="$src/tests/wine/wine_run.sh;--prefix;$build/wineprefix"
}

build_app() {
  configure_app
  log "building kelvaron.exe"
  nice -n 10 cmake --build "$build" --target kelvaron --parallel "$jobs"
}

# The Windows test programs: the code without Qt, the Windows layer, the
# Windows root store for NTS, and the NTS probe that wine_checks.py runs.
build_tests() {
  configure_app
  log "building the Windows test programs"
  nice -n 10 cmake --build "$build" --parallel "$jobs" --target \
    base_tests theories_tests astro_tests platform_windows_tests wine_clock_probe \
    nts_trust_windows_tests wine_nts_probe
}

# The imported DLLs of a PE file, one a line.
imports() {
  "$triple-objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'
}

# Copies into $1 the DLLs that the PE files $2... import, and theirs in turn,
# from Qt's and OpenSSL's bin folders and the MinGW run time; the rest must
# be Windows' own (checked against the list below).
runtime_dirs=()
gather_dlls() {
  local dest=$1; shift
  local queue=("$@") file name dir found lower
  while [ ${#queue[@]} -gt 0 ]; do
    file=${queue[0]}; queue=("${queue[@]:1}")
    while read -r name; do
      lower=${name,,}
      [ -e "$dest/$name" ] && continue
      found=
      for dir in "${runtime_dirs[@]}"; do
        if [ -f "$dir/$name" ]; then found=$dir/$name; break; fi
      done
      if [ -n "$found" ]; then
        cp "$found" "$dest/$name"
        queue+=("$dest/$name")
      elif [[ $lower != api-ms-win-* ]] && ! grep -qix "$lower" <<<"$windows_dlls"; then
        echo "$file imports $name, which is neither Qt's, OpenSSL's, MinGW's nor part of Windows" >&2
        exit 1
      fi
    done < <(imports "$file")
  done
}

# What every 64-bit Windows 10 (Qt 6's oldest) has in System32, besides the
# API sets (api-ms-win-*), which point into it.
windows_dlls='advapi32.dll
authz.dll
bcrypt.dll
comctl32.dll
comdlg32.dll
crypt32.dll
d3d11.dll
d3d9.dll
dnsapi.dll
dwmapi.dll
dwrite.dll
dxgi.dll
gdi32.dll
imm32.dll
iphlpapi.dll
kernel32.dll
mpr.dll
msvcrt.dll
netapi32.dll
ole32.dll
oleaut32.dll
secur32.dll
setupapi.dll
shcore.dll
shell32.dll
shlwapi.dll
user32.dll
userenv.dll
uxtheme.dll
version.dll
winhttp.dll
winmm.dll
ws2_32.dll
wtsapi32.dll'

make_zip() {
  local version name stage plugin_dir folder
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  name=kelvaron-$version-win64
  stage=$build/dist/$name
  rm -rf "$stage"
  mkdir -p "$stage" dist
  runtime_dirs=("$qt_prefix/bin" "$openssl_prefix/bin")
  for lib in libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll; do
    runtime_dirs+=("$(dirname "$("$triple-g++-posix" -print-file-name="$lib")")")
  done
  # Qt puts a Windows build's programs at the top of the build tree, beside
  # the DLLs they would load there.
  cp "$build/kelvaron.exe" "$stage/"
  # Its NTS module, which it loads from beside itself when an NTS server is
  # asked; it imports OpenSSL.
  cp "$build/kelvaron-nts.dll" "$stage/"
  # The plugin folders windeployqt gathers for a Widgets and Network
  # program; Qt finds them beside the executable.
  for folder in platforms styles imageformats iconengines tls networkinformation; do
    plugin_dir=$qt_prefix/plugins/$folder
    [ -d "$plugin_dir" ] || continue
    mkdir -p "$stage/$folder"
    cp "$plugin_dir"/*.dll "$stage/$folder/"
  done
  # Of the platform plugins the Windows one, and the offscreen one that
  # kelvaron moon renders with (windeployqt leaves it out).
  find "$stage/platforms" -name '*.dll' ! -name qwindows.dll ! -name qoffscreen.dll -delete
  [ -f "$stage/platforms/qoffscreen.dll" ] || { echo "Qt's offscreen platform plugin is missing" >&2; exit 1; }
  [ -f "$stage/platforms/qwindows.dll" ] || { echo "Qt's Windows platform plugin is missing" >&2; exit 1; }
  # OpenSSL's two libraries, for Network Time Security: copied by name (the
  # NTS module imports them too), then the imports of everything in turn.
  cp "$openssl_prefix"/bin/libcrypto-*.dll "$openssl_prefix"/bin/libssl-*.dll "$stage/"
  gather_dlls "$stage" "$stage/kelvaron.exe" "$stage"/*.dll "$stage"/*/*.dll
  "$triple-strip" --strip-unneeded "$stage"/*.dll "$stage"/*/*.dll
  # Windows text files: CRLF line ends.
  sed 's/$/\r/' "$build/server.txt" >"$stage/server.txt"
  sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' resources/windows/README.txt >"$stage/README.txt"
  # The licences of what the zip carries besides the program.
  mkdir -p "$stage/licenses"
  cp "$qt_prefix"/licenses/* "$openssl_prefix"/licenses/* "$stage/licenses/"
  cp /usr/share/doc/gcc-mingw-w64-base/copyright "$stage/licenses/mingw-w64-gcc-copyright.txt"
  cp /usr/share/doc/mingw-w64-x86-64-dev/copyright "$stage/licenses/mingw-w64-runtime-copyright.txt"
  # The same files give the same archive, whatever the umask, the time
  # zone and the hour: fixed modes, every date the commit's, zip's DOS
  # dates (local time) written in UTC, the entries sorted, no extra fields.
  find "$stage" -type d -exec chmod 755 {} +
  find "$stage" -type f -exec chmod 644 {} +
  find "$stage" -exec touch -h -d "@$source_date_epoch" {} +
  rm -f "dist/$name.zip"
  (cd "$build/dist" && find "$name" -print | LC_ALL=C sort | TZ=UTC zip -q -X -D "$src/dist/$name.zip" -@)
  chmod 644 "dist/$name.zip"
  log "dist/$name.zip: $(du -h "dist/$name.zip" | cut -f1), $(find "$stage" -type f | wc -l) files"
}

# dist/kelvaron-<version>-win64.msi, from the zip's files (made first):
# resources/windows/kelvaron.wxs and the file list msi_files.py writes,
# built by wixl. wixl writes the hour it runs into the package and a random
# package code: it runs at the commit's time (faketime), and the package
# code, derived from the files, is set afterwards. KELVARON_MSI_VERSION
# gives the package another version (an older one, to try upgrades).
make_msi() {
  local version name stage msi_version msi_name upgrade_code product_code package_code when
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
  name=kelvaron-$version-win64
  stage=$build/dist/$name
  [ -f "$stage/kelvaron.exe" ] || { echo "no $stage: make the zip first ($0 zip)" >&2; exit 1; }
  msi_version=${KELVARON_MSI_VERSION:-$version}
  msi_name=kelvaron-$msi_version-win64
  upgrade_code=$(sed -n 's/.*UpgradeCode="\([^"]*\)".*/\1/p' resources/windows/kelvaron.wxs)
  { read -r product_code; read -r package_code; } < <(python3 scripts/msi_files.py --codes "$upgrade_code" "$msi_version" "$stage")
  rm -rf "$build/msi"
  mkdir -p "$build/msi"
  cp resources/windows/kelvaron.wxs resources/windows/server_file.js resources/kelvaron.ico "$build/msi/"
  cp "$stage/server.txt" "$build/msi/server.default.txt"
  touch -d "@$source_date_epoch" "$build/msi/server.default.txt"
  # wixl reads relative paths only: everything relative to the build tree.
  python3 scripts/msi_files.py "$stage" "$upgrade_code" "dist/$name" >"$build/msi/files.wxs"
  when=$(TZ=UTC date -d "@$source_date_epoch" '+%Y-%m-%d %H:%M:%S')
  rm -f "dist/$msi_name.msi"
  (cd "$build" &&
    TZ=UTC faketime "$when" wixl -a x64 -D Version="$msi_version" \
      -D ProductCode="$product_code" -D PackageCode="$package_code" \
      -D IconFile=msi/kelvaron.ico -D DefaultServerFile=msi/server.default.txt \
      -D ServerFileScript=msi/server_file.js \
      -o "msi/$msi_name.msi" msi/kelvaron.wxs msi/files.wxs &&
    TZ=UTC faketime "$when" msibuild "msi/$msi_name.msi" \
      -s "Kelvaron $msi_version" "The Kelvaron developers" "x64;1033" "$package_code")
  cp "$build/msi/$msi_name.msi" "dist/$msi_name.msi"
  chmod 644 "dist/$msi_name.msi"
  log "dist/$msi_name.msi: $(du -h "dist/$msi_name.msi" | cut -f1)"
}

main() {
  local stage
  [ $# -gt 0 ] || set -- all
  for stage in "$@"; do
    case "$stage" in
      all) build_qt; build_openssl; build_app; make_zip; make_msi ;;
      qt) build_qt ;;
      openssl) build_openssl ;;
      app) build_app ;;
      zip) require_qt; require_openssl; make_zip ;;
      msi) require_qt; make_msi ;;
      tests) build_tests ;;
      cached) [ -f "$qt_stamp" ] || { echo "$qt_prefix"; return 1; }; echo "$qt_prefix" ;;
    esac
  done
}

# Read whole before it runs: the file may change while Qt builds.
main "$@"; exit
