#!/usr/bin/env bash
# package.sh BUILD_DIR
#
# Builds the Debian package from BUILD_DIR with CPack and checks its control
# fields and file list (dpkg-deb -I / -c), and runs lintian on it when lintian
# is installed: errors fail, warnings are listed.
set -u
build=$1
if ! command -v dpkg-deb >/dev/null || ! command -v dpkg-shlibdeps >/dev/null; then
    echo "dpkg-deb or dpkg-shlibdeps missing (Debian: dpkg-dev); the package cannot be checked here"
    exit 77
fi
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
. "$(dirname "$0")/checks.sh"

(cd "$build" && cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1)
check "cpack builds the package" test $? -eq 0
deb=$out/kelvaron_2.0.0_amd64.deb
check "the package is kelvaron_2.0.0_amd64.deb" test -f "$deb"
[ -f "$deb" ] || { cat "$out/cpack.log"; finish; }

field() { dpkg-deb -f "$deb" "$1"; }
check "Package" test "$(field Package)" = kelvaron
check "Version" test "$(field Version)" = 2.0.0
check "Architecture" test "$(field Architecture)" = amd64
check "Section" test "$(field Section)" = utils
check "Maintainer" test "$(field Maintainer)" = "The Kelvaron developers <developers@kelvaron.org>"
depends=$(field Depends)
# libssl3: for the NTS module, which dpkg-shlibdeps reads as well.
for lib in libqt6core6 libqt6gui6 libqt6widgets6 libqt6network6 libc6 libstdc++6 libssl3; do
    check "depends on $lib" grep -q "\b$lib\b" <<<"$depends"
done
for tool in chrony systemd-timesyncd time-daemon ntp googletest libgtest libbenchmark clang qt6-base-dev; do
    check "does not depend on $tool" sh -c "! grep -q '$tool' <<EOF2
$depends
EOF2"
done
description=$(field Description)
check "a short description" test -n "$(head -1 <<<"$description")"
check "a long description naming where the server is set" grep -q /etc/kelvaron/server.txt <<<"$description"

info=$(dpkg-deb -I "$deb")
check "server.txt is a conffile" test "$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)" = /etc/kelvaron/server.txt
for script in preinst postinst prerm postrm config triggers; do
    check "no $script" sh -c "! grep -qE '^ +[0-9]+ bytes, +[0-9]+ lines +\*? *$script\b' <<'EOF2'
$info
EOF2"
done

list=$(dpkg-deb -c "$deb" | awk '{ $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }' | grep -v '/$' | sort)
expected=$(sort <<'EOF2'
./etc/kelvaron/server.txt
./usr/bin/kelvaron -> ../lib/kelvaron/kelvaron
./usr/lib/kelvaron/kelvaron
./usr/lib/kelvaron/modules/kelvaron-nts.so
./usr/lib/kelvaron/server.txt -> /etc/kelvaron/server.txt
./usr/share/applications/org.kelvaron.Kelvaron.desktop
./usr/share/bash-completion/completions/kelvaron
./usr/share/doc/kelvaron/changelog.gz
./usr/share/doc/kelvaron/copyright
./usr/share/icons/hicolor/128x128/apps/org.kelvaron.Kelvaron.png
./usr/share/icons/hicolor/16x16/apps/org.kelvaron.Kelvaron.png
./usr/share/icons/hicolor/32x32/apps/org.kelvaron.Kelvaron.png
./usr/share/icons/hicolor/64x64/apps/org.kelvaron.Kelvaron.png
./usr/share/man/man1/kelvaron.1.gz
./usr/share/metainfo/org.kelvaron.Kelvaron.metainfo.xml
EOF2
)
check "the file list" test "$list" = "$expected"
[ "$list" = "$expected" ] || diff <(echo "$expected") <(echo "$list")
check "the configuration names the built-in server" \
    test "$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./etc/kelvaron/server.txt)" = pool.ntp.org

if command -v lintian >/dev/null; then
    lintian --allow-root "$deb" >"$out/lintian.txt" 2>&1
    grep -E '^[WI]: ' "$out/lintian.txt" | sed 's/^/lintian /'
    check "lintian finds no error" sh -c "! grep -q '^E: ' '$out/lintian.txt'"
    grep '^E: ' "$out/lintian.txt"
else
    echo "lintian not installed; its check is left out"
fi

finish
