#!/usr/bin/python3
"""msi_checks.py OLD_MSI NEW_MSI LINUX_KELVARON PREFIX WXS

The Windows installer, twice: its metadata read from the packages, and the
packages installed, used, upgraded and uninstalled under Wine.

  - metadata (msiinfo): product name, version, manufacturer, per-machine
    installation, the upgrade code, the same in both packages and equal
    to the one in WXS (resources/windows/kelvaron.wxs), and two product
    codes; the Start-menu entry's target and icon;
  - NEW_MSI installed silently (msiexec /i ... /qn) into a fresh Wine
    prefix; kelvaron.exe, found through the Start-menu entry's target,
    prints the panel the Linux build prints; server.txt made from the
    default; one entry among the installed programs;
  - uninstalled silently (msiexec /x ... /qn): every installed file, the
    folder, the Start-menu entry and the uninstall entry gone;
  - OLD_MSI (an older version) installed, its server.txt edited, NEW_MSI
    installed over it: one installation (NEW_MSI's), the edited server.txt
    kept; uninstalled: the edited server.txt stays, alone.

Runs inside `unshare -r -n` (run_checks.sh); every Windows program runs
through wine_run.sh with the private prefix PREFIX, made anew here.
"""
import glob
import os
import re
import shutil
import struct
import subprocess
import sys

OLD_MSI, NEW_MSI, LINUX, PREFIX, WXS = sys.argv[1:6]
HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(HERE, "wine_run.sh")
ENV = dict(os.environ, TZ="Europe/Berlin", LC_ALL="C.UTF-8", LANG="C.UTF-8")
ENV.pop("DISPLAY", None)
DRIVE_C = os.path.join(PREFIX, "drive_c")
INSTALLED = os.path.join(DRIVE_C, "Program Files", "Kelvaron")
# The entry is the machine's Start menu's on Windows; Wine (8.0) puts a
# per-machine package's into the installing user's.
START_MENU_ENTRY_PATTERNS = [
    os.path.join(DRIVE_C, *parts, "Microsoft", "Windows", "Start Menu", "Programs", "Kelvaron.lnk")
    for parts in (("ProgramData",), ("users", "*", "AppData", "Roaming"))]


def start_menu_entries():
    return sorted(path for pattern in START_MENU_ENTRY_PATTERNS for path in glob.glob(pattern))
UNINSTALL_KEY = r"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"

failures = []


def check(name, condition, detail=""):
    print(("ok   " if condition else "FAIL ") + name + ("" if condition else f": {detail}"), flush=True)
    if not condition:
        failures.append(name)
    return condition


def in_private_namespaces():
    with open("/proc/self/uid_map") as f:
        identity = f.read().split() == ["0", "0", "4294967295"]
    with open("/proc/self/net/dev") as f:
        interfaces = [line.split(":")[0].strip() for line in f.readlines()[2:]]
    return not identity and interfaces == ["lo"]


def wine(args, timeout=300):
    return subprocess.run([WINE_RUN, "--prefix", PREFIX, "--no-mingw-path"] + args, env=ENV,
                          capture_output=True, timeout=timeout)


def msiexec(*args):
    return wine(["msiexec"] + list(args))


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


# -- the packages' own metadata ------------------------------------------------

def msi_table(msi, table):
    """The rows of TABLE as dicts, through msiinfo export."""
    out = subprocess.run(["msiinfo", "export", msi, table], capture_output=True, text=True, check=True).stdout
    lines = out.split("\r\n") if "\r\n" in out else out.split("\n")
    names = lines[0].split("\t")
    return [dict(zip(names, line.split("\t"))) for line in lines[3:] if line]


def properties(msi):
    return {row["Property"]: row["Value"] for row in msi_table(msi, "Property")}


def version_of(msi):
    return re.search(r"kelvaron-([0-9.]+)-win64\.msi$", msi).group(1)


def check_metadata():
    with open(WXS) as f:
        upgrade_code = re.search(r'UpgradeCode="([^"]+)"', f.read()).group(1)
    codes = []
    for msi in (OLD_MSI, NEW_MSI):
        name = os.path.basename(msi)
        p = properties(msi)
        check(f"{name}: ProductName Kelvaron", p.get("ProductName") == "Kelvaron", p.get("ProductName"))
        check(f"{name}: ProductVersion {version_of(msi)}", p.get("ProductVersion") == version_of(msi),
              p.get("ProductVersion"))
        check(f"{name}: Manufacturer", p.get("Manufacturer") == "The Kelvaron developers", p.get("Manufacturer"))
        check(f"{name}: per machine (ALLUSERS=1)", p.get("ALLUSERS") == "1", p.get("ALLUSERS"))
        check(f"{name}: the UpgradeCode of kelvaron.wxs", p.get("UpgradeCode") == upgrade_code,
              f"{p.get('UpgradeCode')} != {upgrade_code}")
        codes.append(p.get("ProductCode"))
        shortcuts = msi_table(msi, "Shortcut")
        check(f"{name}: one Start-menu entry, kelvaron.exe with the icon",
              len(shortcuts) == 1 and shortcuts[0]["Directory_"] == "ProgramMenuFolder"
              and shortcuts[0]["Target"] == "[INSTALLDIR]kelvaron.exe" and shortcuts[0]["Icon_"] == "kelvaron.ico",
              shortcuts)
        suminfo = subprocess.run(["msiinfo", "suminfo", msi], capture_output=True, text=True, check=True).stdout
        check(f"{name}: the summary names Kelvaron {version_of(msi)}",
              f"Subject: Kelvaron {version_of(msi)}" in suminfo, suminfo)
    check("the two versions have two product codes", len(set(codes)) == 2 and None not in codes, codes)
    return codes


# -- installed under Wine -------------------------------------------------------

def shortcut_target(lnk):
    """The local path a shell link points to (its LinkInfo's base path)."""
    with open(lnk, "rb") as f:
        data = f.read()
    flags = struct.unpack_from("<I", data, 0x14)[0]
    pos = 0x4C
    if flags & 0x1:  # HasLinkTargetIDList
        pos += 2 + struct.unpack_from("<H", data, pos)[0]
    if not flags & 0x2:  # HasLinkInfo
        return None
    header_size = struct.unpack_from("<I", data, pos + 4)[0]
    if header_size >= 0x24:  # the Unicode base path
        offset = struct.unpack_from("<I", data, pos + 28)[0]
        end = data.index(b"\0\0", pos + offset)
        end += (end - pos - offset) % 2
        return data[pos + offset:end].decode("utf-16-le")
    offset = struct.unpack_from("<I", data, pos + 16)[0]
    return data[pos + offset:data.index(b"\0", pos + offset)].decode("latin-1")


def host_path(windows):
    """The prefix's file for a C: path."""
    assert windows[:3].upper() == "C:\\", windows
    return os.path.join(DRIVE_C, *windows[3:].split("\\"))


def system_registry():
    """The prefix's machine registry as Wine saves it (the wineserver has
    ended: wine_run.sh waits for it)."""
    with open(os.path.join(PREFIX, "system.reg"), encoding="utf-8", errors="replace") as f:
        return f.read()


def installed_products():
    """The product codes with an uninstall entry."""
    return sorted(re.findall(r"^\[" + re.escape(UNINSTALL_KEY) + r"(\{[^\]\\]+\})\]", system_registry(), re.M))


def uninstall_entry_values(code):
    section = re.search(r"^\[" + re.escape(UNINSTALL_KEY + code) + r"\][^\n]*\n(.*?)(?:\n\n|\Z)",
                        system_registry(), re.M | re.S)
    return dict(re.findall(r'^"([^"]+)"="([^"]*)"', section.group(1), re.M)) if section else {}


def files_below(folder):
    found = []
    for root, _, names in os.walk(folder):
        found += [os.path.relpath(os.path.join(root, n), folder) for n in names]
    return sorted(found)


def fresh_prefix():
    shutil.rmtree(PREFIX, ignore_errors=True)


def check_install_and_uninstall(new_code):
    fresh_prefix()
    result = msiexec("/i", windows_path(NEW_MSI), "/qn")
    check("msiexec /i kelvaron-2.0.0 /qn exits 0", result.returncode == 0, result.stderr[-2000:])
    entries = start_menu_entries()
    check("one Start-menu entry", len(entries) == 1, entries)
    target = shortcut_target(entries[0]) if entries else None
    check("the entry points to Program Files\\Kelvaron\\kelvaron.exe",
          target is not None and target.lower() == "c:\\program files\\kelvaron\\kelvaron.exe", target)
    installed = files_below(INSTALLED)
    check("kelvaron.exe, its NTS module, Qt's and OpenSSL's libraries, Qt's plugins, OpenSSL's licence, "
          "server.txt and its default are installed",
          {"kelvaron.exe", "kelvaron-nts.dll", "Qt6Core.dll", os.path.join("platforms", "qwindows.dll"),
           "libcrypto-3-x64.dll", "libssl-3-x64.dll", os.path.join("licenses", "openssl-LICENSE.txt"), "server.txt",
           "server.default.txt"} <= set(installed), installed)
    if target:
        exe = host_path(target)
        args = ["panel", "--at", "2024-01-15T00:00:00Z"]
        ours = wine([exe] + args, timeout=120)
        theirs = subprocess.run([LINUX] + args, env=ENV, capture_output=True, timeout=120)
        check("the installed kelvaron.exe prints the panel the Linux build prints",
              ours.returncode == 0 and theirs.returncode == 0 and bool(theirs.stdout)
              and ours.stdout.replace(b"\r\n", b"\n") == theirs.stdout,
              (ours.returncode, ours.stdout[:300], ours.stderr[-300:]))
    with open(os.path.join(INSTALLED, "server.txt"), "rb") as a, \
            open(os.path.join(INSTALLED, "server.default.txt"), "rb") as b:
        check("server.txt is made from the default", a.read() == b.read())
    products = installed_products()
    check("one uninstall entry, the package's", products == [new_code], products)
    values = uninstall_entry_values(new_code)
    check("the uninstall entry names Kelvaron 2.0.0",
          values.get("DisplayName") == "Kelvaron" and values.get("DisplayVersion") == "2.0.0", values)

    result = msiexec("/x", new_code, "/qn")
    check("msiexec /x /qn exits 0", result.returncode == 0, result.stderr[-2000:])
    left = files_below(INSTALLED) if os.path.isdir(INSTALLED) else []
    check("uninstalling removes every installed file, server.txt too", left == [], left)
    check("and the folder", not os.path.exists(INSTALLED))
    check("and the Start-menu entry", start_menu_entries() == [], start_menu_entries())
    check("and the uninstall entry", installed_products() == [], installed_products())


def check_upgrade(old_code, new_code):
    fresh_prefix()
    result = msiexec("/i", windows_path(OLD_MSI), "/qn")
    check(f"{os.path.basename(OLD_MSI)} installs (exit 0)", result.returncode == 0, result.stderr[-2000:])
    check("the older version's uninstall entry", installed_products() == [old_code], installed_products())
    server = os.path.join(INSTALLED, "server.txt")
    edited = b"127.0.0.1\r\n"
    with open(server, "wb") as f:
        f.write(edited)
    result = msiexec("/i", windows_path(NEW_MSI), "/qn")
    check(f"{os.path.basename(NEW_MSI)} installs over it (exit 0)", result.returncode == 0, result.stderr[-2000:])
    products = installed_products()
    check("one installation is left, the newer one", products == [new_code], products)
    values = uninstall_entry_values(new_code)
    check("its uninstall entry names 2.0.0", values.get("DisplayVersion") == "2.0.0", values)
    with open(server, "rb") as f:
        check("the edited server.txt is kept", f.read() == edited)
    result = msiexec("/x", new_code, "/qn")
    check("the newer one uninstalls (exit 0)", result.returncode == 0, result.stderr[-2000:])
    left = files_below(INSTALLED) if os.path.isdir(INSTALLED) else []
    check("uninstalling leaves the edited server.txt, and nothing else", left == ["server.txt"], left)
    check("no uninstall entry is left", installed_products() == [], installed_products())


def main():
    if not in_private_namespaces():
        print("not inside `unshare -r -n`; refusing to run")
        return 1
    print("== the installers' metadata", flush=True)
    old_code, new_code = check_metadata()
    print("== installed, used and uninstalled under Wine", flush=True)
    check_install_and_uninstall(new_code)
    print("== an upgrade from the older version", flush=True)
    check_upgrade(old_code, new_code)
    shutil.rmtree(PREFIX, ignore_errors=True)
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
