#!/usr/bin/python3
"""wine_checks.py ZIP LINUX_KELVARON CHRONYD CLOCK_PROBE PREFIX ARTIFACTS [NTS_PROBE]

The Windows build, unpacked from its zip, run under Wine beside the Linux
build of the same sources:
  - the command line: --version, the panel, a year of phases and the Moon
    picture in three sizes and three styles give what the Linux build gives
    (text byte for byte but for the line ends, pictures pixel for pixel);
  - kelvaron.exe query 127.0.0.1 against a real chronyd: offset below 5 ms;
  - Network Time Security against chronyd serving it on 127.0.0.1 with a
    certificate for localhost made here: kelvaron.exe query --nts localhost
    is authenticated (best offset within 1 ms) and refused without
    SSL_CERT_FILE, and authenticated again without it once the certificate
    is in the Windows root store (see below); NTS_PROBE
    (tests/wine/nts_probe.cpp),
    run beside the zip's DLLs, makes a key exchange and 20 authenticated
    requests (best offset within 1 ms), and finds the server untrusted
    without SSL_CERT_FILE; then, with the certificate among the host's CA
    certificates (Wine's root store) and no SSL_CERT_FILE, trusted;
  - the real clock setter's failure path (CLOCK_PROBE), and the host's
    clock untouched;
  - the window under Xvfb: without a server it reports and ends; with
    server.txt beside it naming 127.0.0.1 it stays up for 30 s, exchanging
    with chronyd; a screenshot goes to ARTIFACTS.
Runs inside `unshare -r -n` (run_checks.sh), where the process has no right
to set the host's clock and only loopback exists; it refuses to run
elsewhere. Every Windows program runs through wine_run.sh with the private
Wine prefix PREFIX. Every process it starts it stops by its PID. Never
touches the window's "Set Kelvaron" button: the window is closed with
Alt+F4.
"""
import difflib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "bench", "app"))
from harness import loopback_only, start, start_chronyd, start_xvfb, stop, stop_all, wait_for  # noqa: E402

ZIP, LINUX, CHRONYD, PROBE, PREFIX, ARTIFACTS = sys.argv[1:7]
NTS_PROBE = sys.argv[7] if len(sys.argv) > 7 else None
HERE = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(HERE, "wine_run.sh")
TITLE_RE = r"^Kelvaron 2\.0 $"
BOX_TITLE_RE = r"^Kelvaron$"
# Both builds read the same zone from the host: Wine turns TZ into the
# Windows zone.
BASE_ENV = dict(os.environ, TZ="Europe/Berlin", LC_ALL="C.UTF-8", LANG="C.UTF-8")
BASE_ENV.pop("DISPLAY", None)

failures = []


def check(name, condition, detail=""):
    print(("ok   " if condition else "FAIL ") + name + ("" if condition else f": {detail}"), flush=True)
    if not condition:
        failures.append(name)
    return condition


def show(text):
    print("     " + text.rstrip("\n").replace("\n", "\n     "), flush=True)


def in_private_namespaces():
    with open("/proc/self/uid_map") as f:
        identity = f.read().split() == ["0", "0", "4294967295"]
    with open("/proc/self/net/dev") as f:
        interfaces = [line.split(":")[0].strip() for line in f.readlines()[2:]]
    return not identity and interfaces == ["lo"]


def wine_command(exe, args, mingw=False):
    return [WINE_RUN, "--prefix", PREFIX] + ([] if mingw else ["--no-mingw-path"]) + [exe] + list(args)


def run_wine(exe, args, env=None, cwd=None, mingw=False, timeout=120):
    return subprocess.run(wine_command(exe, args, mingw), env=env or BASE_ENV, cwd=cwd,
                          capture_output=True, timeout=timeout)


def run_linux(args, timeout=120):
    return subprocess.run([LINUX] + list(args), env=BASE_ENV, capture_output=True, timeout=timeout)


def unix_lines(data):
    return data.replace(b"\r\n", b"\n")


def windows_path(path):
    """The path of a host file for a Windows program: drive Z: is the host's root."""
    return "Z:" + os.path.abspath(path)


def same_output(name, args):
    """The command's standard output from both builds, line ends aside."""
    linux = run_linux(args)
    wine = run_wine(EXE, args)
    ok = check(f"{name}: exit codes (Linux {linux.returncode}, Wine {wine.returncode})",
               linux.returncode == wine.returncode == 0, wine.stderr.decode(errors="replace"))
    ours, theirs = unix_lines(wine.stdout), linux.stdout
    same = check(f"{name}: kelvaron.exe prints what the Linux build prints ({len(theirs)} bytes)",
                 bool(theirs) and ours == theirs, "")
    if not same:
        diff = difflib.unified_diff(theirs.decode(errors="replace").splitlines(),
                                    ours.decode(errors="replace").splitlines(), "linux", "wine", lineterm="", n=1)
        show("\n".join(list(diff)[:40]))
    if wine.stderr.strip():
        show("kelvaron.exe's stderr: " + wine.stderr.decode(errors="replace"))
    return ok and same, wine.stdout


def check_command_line():
    ok, out = same_output("--version", ["--version"])
    show(out.decode(errors="replace"))
    check("--version: the Windows build ends its lines as Windows does", out.endswith(b"\r\n"), repr(out[-4:]))

    ok, out = same_output("panel --at 2024-01-15T00:00:00Z --json", ["panel", "--at", "2024-01-15T00:00:00Z", "--json"])
    show(out.decode(errors="replace")[:400] + " ...")
    ok, out = same_output("panel --at 2024-01-15T00:00:00Z", ["panel", "--at", "2024-01-15T00:00:00Z"])
    check("panel: the local time is Berlin's", b"Local time: 01:00:00 15 January 2024\r\n" in out, out)
    # The zone is the host's TZ indeed: New York's gives the evening before.
    new_york = run_wine(EXE, ["panel", "--at", "2024-01-15T00:00:00Z"], env=dict(BASE_ENV, TZ="America/New_York"))
    check("panel with TZ=America/New_York: the local time is New York's",
          b"Local time: 19:00:00 14 January 2024\r\n" in new_york.stdout, new_york.stdout)

    year = ["phases", "--from", "2023-01-01T00:00:00Z", "--to", "2024-01-01T00:00:00Z"]
    ok, out = same_output("phases for 2023", year)
    show("\n".join(out.decode(errors="replace").splitlines()[:4]) + "\n...")
    same_output("phases for 2023 --json", year + ["--json"])

    pictures = os.path.join(ARTIFACTS, "moon")
    os.makedirs(pictures, exist_ok=True)
    for size in ("64", "32", "16"):
        for style in ("classic", "color", "mono"):
            name = f"moon-{size}-{style}"
            args = ["moon", "--at", "2024-01-18T03:53:00Z", "--size", size, "--style", style, "--png"]
            linux_png = os.path.join(pictures, name + "-linux.png")
            wine_png = os.path.join(pictures, name + "-wine.png")
            for path in (linux_png, wine_png):
                if os.path.exists(path):
                    os.remove(path)
            linux = run_linux(args + [linux_png])
            wine = run_wine(EXE, args + [windows_path(wine_png)])
            if not check(f"{name}: both builds write the picture", linux.returncode == wine.returncode == 0
                         and os.path.exists(linux_png) and os.path.exists(wine_png),
                         wine.stderr.decode(errors="replace")):
                continue
            compare = subprocess.run(["compare", "-metric", "AE", linux_png, wine_png, "null:"],
                                     capture_output=True, text=True)
            check(f"{name}: pixel for pixel the Linux build's ({compare.stderr.strip()} pixels differ)",
                  compare.returncode == 0 and compare.stderr.strip() == "0", compare.stderr.strip())
            with open(linux_png, "rb") as a, open(wine_png, "rb") as b:
                print(f"     {name}: the PNG files are {'byte-identical' if a.read() == b.read() else 'encoded differently'}")


def check_query():
    result = run_wine(EXE, ["query", "127.0.0.1", "--json"])
    show(unix_lines(result.stdout).decode(errors="replace"))
    try:
        reply = json.loads(result.stdout)
    except ValueError:
        reply = {}
    check("query 127.0.0.1 --json: exit code 0 and a usable reply",
          result.returncode == 0 and reply.get("usable") is True, result.stderr.decode(errors="replace"))
    offset = reply.get("offsetMs")
    check(f"query: offset {offset} ms, below 5 ms", isinstance(offset, (int, float)) and abs(offset) < 5.0,
          json.dumps(reply))
    check("query: the server is chronyd at 127.0.0.1:123, stratum 8",
          (reply.get("address"), reply.get("port"), reply.get("stratum")) == ("127.0.0.1", 123, 8), json.dumps(reply))
    plain = run_wine(EXE, ["query", "127.0.0.1"])
    show(unix_lines(plain.stdout).decode(errors="replace"))
    check("query 127.0.0.1: exit code 0, an offset line", plain.returncode == 0 and b"Offset: " in plain.stdout,
          plain.stderr.decode(errors="replace"))


def check_clock_setter():
    """The real setter once, with an instant far from now (Wine's own
    SetSystemTime accepts a change of under half a second as done)."""
    wall, mono = time.time(), time.monotonic()
    instant = "36892.0"  # 2001-01-01 00:00
    result = run_wine(PROBE, [instant], mingw=True)
    text = unix_lines(result.stdout).decode(errors="replace")
    show(text)
    check("clock setter: refused with 'System error. Code: 1314.' (privilege not held)",
          result.returncode == 0 and text.startswith("System error. Code: 1314.\n") and len(text.splitlines()) == 2
          and text.splitlines()[1].strip() != "", text + result.stderr.decode(errors="replace"))
    drift = (time.time() - wall) - (time.monotonic() - mono)
    check(f"clock setter: the host's clock kept its pace ({drift * 1000:+.1f} ms against the monotonic clock)",
          abs(drift) < 0.5, f"{drift} s")


class Window:
    """The unpacked program in a folder of its own with its server.txt,
    started from another working directory."""

    def __init__(self, server_line, cwd, env_overrides):
        self.folder = tempfile.mkdtemp(prefix="kelvaron-wine-window-")
        shutil.copytree(UNPACKED, self.folder, dirs_exist_ok=True)
        with open(os.path.join(self.folder, "server.txt"), "wb") as f:
            f.write(server_line.encode() + b"\r\n")
        env = dict(BASE_ENV, DISPLAY=os.environ["DISPLAY"])
        env.update(env_overrides)
        self.log = open(os.path.join(self.folder, "stderr.txt"), "w+")
        self.process = start(wine_command(os.path.join(self.folder, "kelvaron.exe"), []), env=env, cwd=cwd,
                             stdout=subprocess.DEVNULL, stderr=self.log)

    def running(self):
        return self.process.poll() is None

    def exit_code(self, seconds):
        try:
            return self.process.wait(seconds)
        except subprocess.TimeoutExpired:
            return None

    def finish(self):
        if self.running():
            # The program did not end: stop the prefix's Wine processes
            # (all of them ours: the prefix is private and wine_run.sh runs
            # one program at a time on it).
            subprocess.run(["wineserver", "-k"], env=dict(BASE_ENV, WINEPREFIX=PREFIX), capture_output=True)
        stop(self.process)
        self.log.seek(0)
        errors = self.log.read().strip()
        if errors:
            show("kelvaron.exe's stderr: " + errors[:2000])
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def x_windows(title_re):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title_re],
                            capture_output=True, text=True)
    return result.stdout.split()


def press(window, key):
    subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
    subprocess.run(["xdotool", "key", "--clearmodifiers", key], capture_output=True)


def loopback_packets():
    """Packets received on this namespace's loopback (/sys would show the
    namespace that mounted it)."""
    with open("/proc/self/net/dev") as f:
        for line in f.readlines()[2:]:
            name, counters = line.split(":", 1)
            if name.strip() == "lo":
                return int(counters.split()[1])
    return 0


def screenshot(name, window=None):
    path = os.path.join(ARTIFACTS, name)
    subprocess.run(["import", "-window", window or "root", path], capture_output=True)
    return path


def window_no_server(elsewhere):
    """Nothing answers on 127.0.0.1:123 nor at the fallback: the box, Return,
    exit code 1, and the main window never appeared."""
    program = Window("127.0.0.1", elsewhere, {"KELVARON_FALLBACK_ADDRESS": "127.0.0.2"})
    try:
        boxes = wait_for(lambda: x_windows(BOX_TITLE_RE), 60, 0.25)
        check("no server: a box titled 'Kelvaron' reports it", bool(boxes), "no box")
        screenshot("wine-no-server.png")
        check("no server: the main window has not appeared", not x_windows(TITLE_RE), "it has")
        if boxes:
            press(boxes[0], "Return")
        code = program.exit_code(20)
        check("no server: exit code 1", code == 1, f"exit code {code}")
    finally:
        program.finish()


def window_live(elsewhere):
    """server.txt beside kelvaron.exe names 127.0.0.1, where chronyd
    answers; the working directory's server.txt and the fallback lead
    nowhere, so only the file beside the program can fill the window."""
    with open(os.path.join(elsewhere, "server.txt"), "w") as f:
        f.write("no-such-host.invalid\n")
    packets = loopback_packets()
    program = Window("127.0.0.1", elsewhere, {"KELVARON_FALLBACK_ADDRESS": "127.0.0.2", "KELVARON_POLL_SECONDS": "5"})
    try:
        windows = wait_for(lambda: x_windows(TITLE_RE), 60, 0.25)
        check("window: opens with the caption 'Kelvaron 2.0 '", bool(windows), "no such window")
        if not windows:
            return
        shown = time.monotonic()
        boxes = []
        while time.monotonic() - shown < 30 and program.running():
            boxes = x_windows(BOX_TITLE_RE)
            if boxes:
                break
            if 25 <= time.monotonic() - shown < 26:
                screenshot("wine-screen.png")
                screenshot("wine-window.png", windows[0])
            time.sleep(0.5)
        check("window: up for 30 s without a message box", program.running() and not boxes,
              f"exit code {program.process.returncode}, boxes {boxes}")
        exchanged = loopback_packets() - packets
        # Each exchange is a request and a reply; every 5 s for 30 s.
        check(f"window: exchanged with the loopback server ({exchanged} packets on lo)", exchanged >= 10,
              f"{exchanged} packets")
        geometry = subprocess.run(["xdotool", "getwindowgeometry", windows[0]], capture_output=True, text=True)
        show(geometry.stdout)
        icon = subprocess.run(["xprop", "-id", windows[0], "-notype", "32c", "_NET_WM_ICON"],
                              capture_output=True, text=True).stdout
        sizes = []
        if "=" in icon:
            numbers = [int(n) for n in icon.split("=", 1)[1].replace("\n", " ").split(",") if n.strip()]
            while len(numbers) >= 2:
                width, height = numbers[0], numbers[1]
                sizes.append(f"{width}x{height}")
                numbers = numbers[2 + width * height:]
        check(f"window: carries an icon for the desktop ({', '.join(sizes) or 'none'})", bool(sizes), "no _NET_WM_ICON")
        press(windows[0], "alt+F4")
        code = program.exit_code(20)
        check("window: Alt+F4 closes it, exit code 0", code == 0, f"exit code {code}")
    finally:
        program.finish()


def start_nts_chronyd(folder):
    """chronyd (-x) serving NTS on 127.0.0.1: key exchanges on port 4460,
    authenticated NTP on 123, at stratum 3, with a self-signed certificate
    for localhost and 127.0.0.1 made here. Returns the process and the
    certificate's path."""
    os.makedirs(os.path.join(folder, "nts"))
    key, cert = os.path.join(folder, "server.key"), os.path.join(folder, "server.crt")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                    "-days", "2", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", key, "-out", cert],
                   check=True, capture_output=True)
    config = os.path.join(folder, "chrony.conf")
    with open(config, "w") as f:
        f.write(f"""port 123
bindaddress 127.0.0.1
allow 127.0.0.1
local stratum 3
ntsserverkey {key}
ntsservercert {cert}
ntsport 4460
ntsprocesses 0
ntsdumpdir {folder}/nts
pidfile {folder}/chronyd.pid
cmdport 0
bindcmdaddress /
""")
    process = start([CHRONYD, "-d", "-x", "-U", "-u", "root", "-f", config],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def serving():
        ntp = b'"stratum":3' in subprocess.run(["ntpdig", "-j", "-t", "1", "127.0.0.1"], capture_output=True).stdout
        ke = ":4460 " in subprocess.run(["ss", "-ltn", "sport = :4460"], capture_output=True, text=True).stdout
        return ntp and ke
    if not wait_for(serving, 10, 0.25):
        raise RuntimeError("chronyd does not serve NTS on 127.0.0.1")
    return process, cert


HOST_CA_BUNDLE = "/etc/ssl/certs/ca-certificates.crt"


def check_query_nts(cert):
    """kelvaron.exe query --nts localhost, trusting chronyd's certificate
    through SSL_CERT_FILE: authenticated, from chronyd's key exchange and
    NTP server, the best of three offsets within 1 ms of chronyd's clock
    (this machine's); the text names the authentication; without
    SSL_CERT_FILE the key exchange is refused and no time is shown."""
    env = dict(BASE_ENV, SSL_CERT_FILE=windows_path(cert))
    replies = []
    for _ in range(3):
        result = run_wine(EXE, ["query", "--nts", "localhost", "--json"], env=env)
        try:
            replies.append((result, json.loads(result.stdout)))
        except ValueError:
            replies.append((result, {}))
    result, reply = min(replies, key=lambda r: r[1].get("delayMs", float("inf")))
    show(unix_lines(result.stdout).decode(errors="replace"))
    check("query --nts localhost --json (three times): exit code 0, authenticated and usable",
          all(r.returncode == 0 and j.get("authenticated") is True and j.get("usable") is True for r, j in replies),
          "; ".join(r.stderr.decode(errors="replace") for r, _ in replies))
    check("query --nts: key exchange with localhost:4460, NTP from localhost:123, stratum 3",
          (reply.get("ntsKeServer"), reply.get("ntpServer"), reply.get("ntpPort"), reply.get("stratum"))
          == ("localhost:4460", "localhost", 123, 3), json.dumps(reply))
    offset = reply.get("offsetMs")
    check(f"query --nts: best offset {offset} ms, within 1 ms of chronyd's clock",
          isinstance(offset, (int, float)) and abs(offset) < 1.0, json.dumps(reply))
    text = run_wine(EXE, ["query", "--nts", "localhost"], env=env)
    show(unix_lines(text.stdout).decode(errors="replace"))
    check("query --nts localhost: the text names the authentication",
          text.returncode == 0
          and b"Authentication: Network Time Security (key exchange with localhost:4460)\r\n" in text.stdout,
          text.stderr.decode(errors="replace"))
    untrusted_env = dict(BASE_ENV)
    untrusted_env.pop("SSL_CERT_FILE", None)
    untrusted = run_wine(EXE, ["query", "--nts", "localhost"], env=untrusted_env)
    said = unix_lines(untrusted.stdout + untrusted.stderr)
    show(said.decode(errors="replace"))
    check("query --nts localhost without SSL_CERT_FILE: refused (exit code not 0), the certificate named, no offset",
          untrusted.returncode != 0 and b"the server's certificate was refused" in said and b"Offset: " not in said,
          (untrusted.returncode, said[-800:]))


def check_nts(folder):
    """The NTS probe from the unpacked zip's folder, so that it loads the
    zip's Qt and OpenSSL DLLs. First trusting chronyd's certificate through
    SSL_CERT_FILE (a Windows path), and refusing the server without it; then
    with the certificate among the host's CA certificates, from which Wine
    makes its root store (bound over the host's bundle in a mount namespace
    of the run's own), and without SSL_CERT_FILE; kelvaron.exe query --nts
    likewise."""
    chronyd, cert = start_nts_chronyd(folder)
    probe = os.path.join(UNPACKED, "wine_nts_probe.exe")
    shutil.copy(NTS_PROBE, probe)
    try:
        env = dict(BASE_ENV, SSL_CERT_FILE=windows_path(cert))
        plain = run_wine(probe, ["--gtest_filter=NtsWine.*"], env=env, timeout=300)
        check_query_nts(cert)
        bundle = os.path.join(folder, "ca-certificates.crt")
        with open(bundle, "wb") as out:
            for source in (HOST_CA_BUNDLE, cert):
                with open(source, "rb") as f:
                    out.write(f.read().rstrip(b"\n") + b"\n")
        env = dict(BASE_ENV, KELVARON_NTS_CERT=windows_path(cert))
        env.pop("SSL_CERT_FILE", None)

        def with_bundle(exe, args):
            return subprocess.run(
                ["unshare", "-m", "sh", "-c", 'mount --bind "$1" "$2" && shift 2 && exec "$@"', "sh", bundle,
                 HOST_CA_BUNDLE] + wine_command(exe, args), env=env, capture_output=True, timeout=300)
        bound = with_bundle(probe, ["--gtest_filter=NtsWineRootStore.*"])
        query = with_bundle(EXE, ["query", "--nts", "localhost", "--json"])
        try:
            reply = json.loads(query.stdout)
        except ValueError:
            reply = {}
        show(unix_lines(query.stdout).decode(errors="replace"))
        check("query --nts localhost, the certificate in the Windows root store, no SSL_CERT_FILE: authenticated",
              query.returncode == 0 and reply.get("authenticated") is True and reply.get("usable") is True,
              query.stderr.decode(errors="replace"))
    finally:
        os.remove(probe)
        stop(chronyd)
    for name, result in (("SSL_CERT_FILE", plain), ("the Windows root store", bound)):
        output = unix_lines(result.stdout).decode(errors="replace")
        show("\n".join(line for line in output.splitlines()
                       if line.startswith(("[       OK", "[  FAILED", "[  SKIPPED", "key exchange:", "best of"))
                       or "Failure" in line))
        check(f"NTS under Wine, chronyd's certificate trusted through {name}: the probe's tests pass",
              result.returncode == 0 and "[  PASSED  ]" in output,
              output[-3000:] + result.stderr.decode(errors="replace")[-1000:])


def main():
    global EXE, UNPACKED
    if not in_private_namespaces():
        print("not inside `unshare -r -n`; refusing to run")
        return 1
    loopback_only()
    os.makedirs(ARTIFACTS, exist_ok=True)
    work = tempfile.mkdtemp(prefix="kelvaron-wine-")
    try:
        with zipfile.ZipFile(ZIP) as archive:
            archive.extractall(work)
            top = {name.split("/")[0] for name in archive.namelist()}
        UNPACKED = os.path.join(work, top.pop())
        EXE = os.path.join(UNPACKED, "kelvaron.exe")
        print(f"== {os.path.basename(ZIP)} unpacked: {len(os.listdir(UNPACKED))} entries", flush=True)

        print("== the command line, against the Linux build", flush=True)
        check_command_line()

        print("== the clock setter", flush=True)
        check_clock_setter()

        start_xvfb(work)
        elsewhere = os.path.join(work, "elsewhere")
        os.makedirs(elsewhere)

        print("== the window without a server", flush=True)
        window_no_server(elsewhere)

        if NTS_PROBE:
            print("== Network Time Security: chronyd serving NTS on 127.0.0.1", flush=True)
            check_nts(os.path.join(work, "nts-chronyd"))

        print("== chronyd on 127.0.0.1:123", flush=True)
        chronyd = start_chronyd(CHRONYD, work)
        check_query()

        print("== the window against chronyd", flush=True)
        window_live(elsewhere)
        stop(chronyd)
    finally:
        stop_all()
        shutil.rmtree(work, ignore_errors=True)
    print(f"screenshots: {ARTIFACTS}")
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
