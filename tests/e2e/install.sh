#!/usr/bin/env bash
# install.sh BUILD_DIR
#
# Installs the build into a temporary prefix as a user would
# (`cmake --install BUILD_DIR --prefix P`) and checks the tree, the desktop
# entry and the AppStream metadata with their validators, and the installed
# program: its panel, and its server file found beside the executable through
# the links (/bin -> /lib/kelvaron, server.txt -> etc). Run inside a fresh
# network namespace: the query goes to 127.0.0.1 only.
set -u
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
. "$(dirname "$0")/checks.sh"
id=org.kelvaron.Kelvaron

cmake --install "$build" --prefix "$prefix" >/dev/null
check "installed without errors" test $? -eq 0

check "the program is in lib/kelvaron" test -x "$prefix/lib/kelvaron/kelvaron"
check "bin/kelvaron links to it" test "$(readlink "$prefix/bin/kelvaron")" = ../lib/kelvaron/kelvaron
check "server.txt beside it links to etc" \
    test "$(readlink "$prefix/lib/kelvaron/server.txt")" = ../../etc/kelvaron/server.txt
check "the configuration names the built-in server" test "$(cat "$prefix/etc/kelvaron/server.txt")" = pool.ntp.org
check "desktop entry" test -f "$prefix/share/applications/$id.desktop"
check "AppStream metadata" test -f "$prefix/share/metainfo/$id.metainfo.xml"
for size in 16 32 64 128; do
    icon=$prefix/share/icons/hicolor/${size}x$size/apps/$id.png
    check "icon $size" python3 -c 'import struct,sys; b=open(sys.argv[1],"rb").read(); assert b[:8]==b"\x89PNG\r\n\x1a\n" and struct.unpack(">II", b[16:24])==(int(sys.argv[2]),)*2' "$icon" "$size"
done
check "manual page" test -f "$prefix/share/man/man1/kelvaron.1.gz"
check "bash completion" cmp -s "$prefix/share/bash-completion/completions/kelvaron" \
    "$(dirname "$0")/../../resources/linux/kelvaron.bash-completion"
check "no run-time search path" sh -c "! readelf -d '$prefix/lib/kelvaron/kelvaron' | grep -qE 'RPATH|RUNPATH'"
module=$prefix/lib/kelvaron/modules/kelvaron-nts.so
check "the NTS module is in lib/kelvaron/modules" test -f "$module"
check "the NTS module has no run-time search path" sh -c "! readelf -d '$module' | grep -qE 'RPATH|RUNPATH'"
check "the program itself does not need OpenSSL" sh -c "! readelf -d '$prefix/lib/kelvaron/kelvaron' | grep -qE 'libssl|libcrypto'"

check "desktop-file-validate passes" desktop-file-validate "$prefix/share/applications/$id.desktop"
check "the desktop entry starts kelvaron with the theme's icon" \
    grep -qx "Exec=kelvaron" "$prefix/share/applications/$id.desktop"
check "the desktop entry names the icon" grep -qx "Icon=$id" "$prefix/share/applications/$id.desktop"
check "appstreamcli validate passes" appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml"

out=$(cd / && TZ=Europe/Berlin LC_ALL=C.UTF-8 "$prefix/bin/kelvaron" panel --at 2024-01-15T00:00:00Z 2>/dev/null)
check "installed panel exits 0" test $? -eq 0
check "installed panel: last new moon" grep -qx 'Last new moon: 11:58 UTC 11 January 2024' <<<"$out"
check "installed panel: lunation" grep -qx 'Last lunation: 1250' <<<"$out"
check "installed panel: local time in Berlin" grep -qx 'Local time: 01:00:00 15 January 2024' <<<"$out"

# The server file the program reads is the one in etc, reached through the
# links from wherever the program is started.
echo 127.0.0.1 >"$prefix/etc/kelvaron/server.txt"
json=$(cd / && KELVARON_DEFAULT_SERVER=::1 KELVARON_FALLBACK_ADDRESS=::1 \
       "$prefix/bin/kelvaron" query --timeout 200 --json 2>/dev/null)
check "installed query asks the server named in etc/kelvaron/server.txt" \
    python3 -c 'import json,sys; assert json.loads(sys.argv[1])["host"] == "127.0.0.1"' "$json"

# Started through the link, the program finds its NTS module: the key
# exchange is tried (nothing listens), not refused for want of the module.
err=$(cd / && "$prefix/bin/kelvaron" query --nts 127.0.0.1 --timeout 200 2>&1 >/dev/null)
check "installed query --nts loads the module and tries the key exchange" \
    bash -c 'grep -q "NTS key exchange with 127.0.0.1:4460" <<<"$1" && ! grep -q "cannot be loaded" <<<"$1"' bash "$err"

finish
