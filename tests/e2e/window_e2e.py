#!/usr/bin/python3
# window_e2e.py KELVARON CHRONYD ARTIFACTS
#
# The real window under Xvfb, read through the accessibility bus as a screen
# reader reads it, against a real chronyd on 127.0.0.1:123 that limits the
# rate of its clients as public servers do. Runs inside a fresh network
# namespace (only loopback) and a D-Bus session of its own; see window.sh.
# Every process it starts it stops by its PID. Screenshots go to ARTIFACTS.
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

KELVARON, CHRONYD, ARTIFACTS = sys.argv[1:4]
HERE = os.path.dirname(os.path.abspath(__file__))
PROBE = os.path.join(HERE, "atspi_probe.py")
RESPONDER = os.path.join(HERE, "sntp_responder.py")
DNS_SERVER = os.path.join(HERE, "dns_server.py")
TITLE_RE = r"^Kelvaron 2\.0 $"
BOX_TITLE_RE = r"^Kelvaron$"
PANEL_VALUES = ["valJulian", "valUTC", "valLocal", "valAgeOfMoon", "valPhase", "valMoonDistance",
                "valMoonSubtend", "valSunDistance", "valSunSubtend", "valNewMoon", "valFirstQuart",
                "valFullMoon", "valLastQuart", "valNextNewMoon", "valLastLunation", "valNextLunation"]

failures = []
started = []  # processes to stop at the end, by PID


def check(name, condition, detail=""):
    print(("ok   " if condition else "FAIL ") + name + ("" if condition else f": {detail}"), flush=True)
    if not condition:
        failures.append(name)


def start(args, **kwargs):
    process = subprocess.Popen(args, **kwargs)
    started.append(process)
    return process


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def wait_for(predicate, seconds, step=0.1):
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def probe():
    out = subprocess.run([PROBE, "Kelvaron"], capture_output=True, text=True, timeout=20).stdout
    try:
        return json.loads(out)
    except ValueError:
        return {"found": False, "windows": [], "labels": []}


def texts(snapshot):
    """Object name -> text of the main window's labels."""
    return {label["description"]: label["name"] for label in snapshot["labels"]
            if label["window"] == "Kelvaron 2.0 " and label["description"]}


def x_windows(title_re):
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title_re],
                            capture_output=True, text=True)
    return result.stdout.split()


def window_appears(name, seconds=15, step=0.1):
    """The main window's X ids once it has appeared within `seconds`, checked
    as "NAME: the window appears"; an empty list when it has not."""
    windows = wait_for(lambda: x_windows(TITLE_RE), seconds, step)
    check(f"{name}: the window appears", bool(windows), "no window titled 'Kelvaron 2.0 '")
    return windows or []


def press_return(title_re):
    for window in x_windows(title_re):
        subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"], capture_output=True)
        return True
    return False


def screenshot(name):
    os.makedirs(ARTIFACTS, exist_ok=True)
    path = os.path.join(ARTIFACTS, name)
    subprocess.run(["import", "-window", "root", path], capture_output=True)
    return path


def window_icon(window):
    """The first image of the window's _NET_WM_ICON as (width, height, ARGB list)."""
    out = subprocess.run(["xprop", "-id", window, "-notype", "32c", "_NET_WM_ICON"],
                         capture_output=True, text=True).stdout
    if "=" not in out:
        return None
    numbers = [int(n) for n in out.split("=", 1)[1].replace("\n", " ").split(",") if n.strip()]
    if len(numbers) < 2:
        return None
    width, height = numbers[0], numbers[1]
    return width, height, numbers[2:2 + width * height]


def png_argb(path, width, height):
    raw = subprocess.run(["convert", path, "-resize", f"{width}x{height}!", "rgba:-"],
                         capture_output=True).stdout
    pixels = []
    for i in range(0, len(raw), 4):
        r, g, b, a = raw[i:i + 4]
        pixels.append((a << 24) | (r << 16) | (g << 8) | b)
    return pixels


def save_argb(icon, path):
    width, height, pixels = icon
    raw = bytearray()
    for p in pixels:
        raw += bytes(((p >> 16) & 255, (p >> 8) & 255, p & 255, (p >> 24) & 255))
    subprocess.run(["convert", "-size", f"{width}x{height}", "-depth", "8", "rgba:-", path],
                   input=bytes(raw), capture_output=True)


class Program:
    """kelvaron copied into a folder of its own, so that the "server.txt"
    beside it belongs to one scenario; its NTS module, which it loads from
    from its folder, goes with it."""

    def __init__(self, server_file, env_overrides, cwd, prefix=(), args=(), with_modules=True):
        self.folder = tempfile.mkdtemp(prefix="kelvaron-e2e-")
        self.exe = os.path.join(self.folder, "kelvaron")
        shutil.copy2(KELVARON, self.exe)
        modules = os.path.join(os.path.dirname(KELVARON), "modules")
        if with_modules and os.path.isdir(modules):
            shutil.copytree(modules, os.path.join(self.folder, "modules"))
        if server_file is not None:
            with open(os.path.join(self.folder, "server.txt"), "w") as f:
                f.write(server_file)
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                   KELVARON_DEFAULT_SERVER="127.0.0.1", KELVARON_FALLBACK_ADDRESS="127.0.0.1")
        env.pop("QT_ACCESSIBILITY", None)
        env.update(env_overrides)
        self.log = open(os.path.join(self.folder, "stderr.txt"), "w+")
        self.started = time.monotonic()
        self.process = start([*prefix, self.exe, *args], env=env, cwd=cwd, stdout=subprocess.DEVNULL,
                             stderr=self.log)

    def running(self):
        return self.process.poll() is None

    def finish(self):
        stop(self.process)
        self.log.seek(0)
        errors = self.log.read().strip()
        if errors:
            print("     kelvaron's stderr: " + errors.replace("\n", "\n     "))
        self.log.close()
        shutil.rmtree(self.folder, ignore_errors=True)


def chrony_config(folder):
    path = os.path.join(folder, "chrony.conf")
    with open(path, "w") as f:
        f.write(f"""port 123
bindaddress 127.0.0.1
allow 127.0.0.1
local stratum 8
ratelimit
cmdport 0
bindcmdaddress /
pidfile {folder}/chronyd.pid
""")
    return path


def filled(snapshot):
    t = texts(snapshot)
    return (t.get("Label2", "").startswith("Server time: ") and len(t.get("Label2", "")) > len("Server time: ")
            and t.get("Label3", "").startswith("Timediff: ")
            and all(t.get(name) for name in PANEL_VALUES)) and t


def scenario_live_window(elsewhere):
    """A running window against the rate-limiting chronyd, started from
    another working directory whose "server.txt" would lead astray."""
    with open(os.path.join(elsewhere, "server.txt"), "w") as f:
        f.write("no-such-host.invalid\n")
    # The fallback leads nowhere: reading the wrong file ends the program.
    program = Program("127.0.0.1\n", {"KELVARON_FALLBACK_ADDRESS": "127.0.0.2"}, cwd=elsewhere)
    try:
        windows = window_appears("live")
        if not windows:
            return
        shown = time.monotonic()
        t = wait_for(lambda: filled(probe()), 3.0, 0.2)
        check("live: server time, difference and the sixteen panel values within 3 s", bool(t),
              json.dumps(texts(probe()), ensure_ascii=False))
        if not t:
            return
        print(f"     filled after {time.monotonic() - shown:.1f} s: {t['Label2']!r}, {t['Label3']!r}")
        time.sleep(1.5)
        later = texts(probe())
        first_jd = float(t["valJulian"].replace(",", ""))
        later_jd = float(later.get("valJulian", "0").replace(",", ""))
        check("live: the Julian date advances", later_jd > first_jd, f"{first_jd} then {later_jd}")
        check("live: Label1 is the local time line", later.get("Label1", "").startswith("Local time: "),
              later.get("Label1"))
        screenshot("screen.png")
        subprocess.run(["import", "-window", windows[0], os.path.join(ARTIFACTS, "window.png")],
                       capture_output=True)

        # The icon after the first refresh: the Moon picture, unless the
        # rounded percentage is 0 (then the picture was never assigned). The
        # first refresh comes when the first exchange has ended, after the
        # window turned its picture to the colour style, so the first icon is
        # the colour picture.
        percent = int(later.get("valPhase", "0%").split("%")[0])
        icon = window_icon(windows[0])
        expected_png = os.path.join(ARTIFACTS, "expected-icon.png")
        moment = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
        subprocess.run([KELVARON, "moon", "--at", moment, "--style", "color", "--icon", "--png", expected_png],
                       capture_output=True)
        if percent == 0:
            # Then the window still has its starting icon, MAINICON's image.
            expected_png = os.path.join(HERE, "..", "..", "resources", "kelvaron-32.png")
        check("live: the window has an icon", icon is not None, "no _NET_WM_ICON")
        if icon is not None:
            save_argb(icon, os.path.join(ARTIFACTS, "window-icon.png"))
            expected = png_argb(expected_png, icon[0], icon[1])
            # Fully transparent pixels agree whatever colour they carry.
            same = sum(1 for a, b in zip(icon[2], expected) if a == b or (a >> 24 == 0 and b >> 24 == 0))
            check("live: the icon is " + ("MAINICON" if percent == 0 else "the Moon picture"),
                  same >= 0.95 * len(expected), f"{same} of {len(expected)} pixels agree ({icon[0]}x{icon[1]})")

        # A minute of ticks against a server that drops clients polling
        # every second: the window polls every 16 s and lives on.
        time.sleep(max(0.0, float(os.environ.get("KELVARON_E2E_LIVE_SECONDS", "60")) - (time.monotonic() - shown)))
        check("live: still running after 60 s", program.running(),
              f"exit code {program.process.returncode}")
        after = texts(probe())
        check("live: still showing the server time after 60 s",
              after.get("Label2", "").startswith("Server time: ") and len(after.get("Label2", "")) > 13,
              after.get("Label2"))
    finally:
        program.finish()


def scenario_no_server(elsewhere):
    """Nothing answers on 127.0.0.1:123: the box, a key press, exit code 1,
    and the main window never appeared."""
    program = Program("127.0.0.1\n", {"KELVARON_FALLBACK_ADDRESS": "127.0.0.1"}, cwd=elsewhere)
    try:
        def box_label():
            snapshot = probe()
            return any(l["name"] == "Error server not found" for l in snapshot["labels"]) and snapshot

        snapshot = wait_for(box_label, 15, 0.2)
        check("no server: 'Error server not found' is shown", bool(snapshot), json.dumps(probe()))
        screenshot("no-server.png")
        print("     windows on the bus:", json.dumps((snapshot or probe())["windows"]))
        check("no server: the main window has not appeared", not x_windows(TITLE_RE),
              "a window titled 'Kelvaron 2.0 ' is mapped")
        check("no server: Return reaches the box", press_return(BOX_TITLE_RE), "no box window")
        try:
            code = program.process.wait(10)
        except subprocess.TimeoutExpired:
            code = None
        check("no server: exit code 1", code == 1, f"exit code {code}")
    finally:
        program.finish()


def scenario_missing_server_file(elsewhere):
    """No "server.txt": the report; going on fills the window from the
    built-in server (here 127.0.0.1)."""
    program = Program(None, {}, cwd=elsewhere)
    try:
        def report():
            snapshot = probe()
            return any("server.txt" in (l["name"] or "") for l in snapshot["labels"]) and snapshot

        snapshot = wait_for(report, 15, 0.2)
        check("missing file: the error report names server.txt", bool(snapshot), json.dumps(probe()))
        screenshot("missing-server-file.png")
        check("missing file: Return goes on", press_return(BOX_TITLE_RE), "no report window")
        window_appears("missing file", 10)
        t = wait_for(lambda: filled(probe()), 5.0, 0.2)
        check("missing file: the first tick fills the window from the built-in server", bool(t),
              json.dumps(texts(probe()), ensure_ascii=False))
        check("missing file: still running", program.running(), f"exit code {program.process.returncode}")
    finally:
        program.finish()


def server_time_shown(snapshot):
    line = texts(snapshot).get("Label2", "")
    return line.startswith("Server time: ") and len(line) > len("Server time: ")


def start_responder(drop_every=0):
    """The test's SNTP server on 127.0.0.2:123 (chronyd may hold 127.0.0.1)."""
    process = start(["/usr/bin/python3", RESPONDER, "127.0.0.2", "123", "--drop-every", str(drop_every)])
    time.sleep(0.3)
    return process


def scenario_lossy_server(elsewhere):
    """A server that loses every 5th reply, asked every 2 s: the window lives
    on. Stopped for 20 s, it shows no made-up difference and comes back within
    10 s of the server's return; stopped for good, the window ends with
    "Error server not found" and exit code 1 within 75 s."""
    responder = start_responder(drop_every=5)
    program = Program("127.0.0.2\n", {"KELVARON_POLL_SECONDS": "2", "KELVARON_FALLBACK_ADDRESS": "127.0.0.4"},
                      cwd=elsewhere)
    try:
        if not window_appears("lossy"):
            return
        shown = time.monotonic()
        check("lossy: filled", bool(wait_for(lambda: filled(probe()), 5.0, 0.2)), json.dumps(texts(probe())))

        time.sleep(max(0.0, 30 - (time.monotonic() - shown)))
        check("lossy: running after 30 s with every 5th reply lost", program.running(),
              f"exit code {program.process.returncode}")
        stop(responder)
        outage_end = time.monotonic() + 20
        differences, blank_seen = set(), False
        while time.monotonic() < outage_end:
            t = texts(probe())
            line = t.get("Label3", "")
            differences.add(line)
            blank_seen = blank_seen or (t.get("Label2") == "Server time: " and line == "Timediff: ")
            time.sleep(0.5)
        screenshot("outage.png")
        check("lossy: up through a 20 s outage", program.running(), f"exit code {program.process.returncode}")
        check("lossy: the outage shows no server time and no difference", blank_seen, sorted(differences))
        made_up = [d for d in differences if d not in ("Timediff: ", "", "Timediff:  00 hours 00 minutes 00 seconds",
                                                      "Timediff:  00 hours 00 minutes 01 seconds")]
        check("lossy: no made-up difference during the outage", not made_up, made_up)

        responder = start_responder(drop_every=5)
        back = time.monotonic()
        again = wait_for(lambda: server_time_shown(probe()), 10, 0.2)
        check("lossy: the server's time is back within 10 s of its return", bool(again),
              json.dumps(texts(probe())))
        if again:
            print(f"     back after {time.monotonic() - back:.1f} s")

        time.sleep(max(0.0, 120 - (time.monotonic() - shown)))
        check("lossy: still running after 120 s", program.running(), f"exit code {program.process.returncode}")
        check("lossy: still showing the server time after 120 s", server_time_shown(probe()),
              json.dumps(texts(probe())))

        stop(responder)
        gone = time.monotonic()

        def box_label():
            snapshot = probe()
            return any(l["name"] == "Error server not found" for l in snapshot["labels"]) and snapshot

        box = wait_for(box_label, 75, 0.5)
        check("lossy: stopped for good, 'Error server not found' within 75 s", bool(box),
              f"{time.monotonic() - gone:.0f} s")
        if box:
            print(f"     the box after {time.monotonic() - gone:.1f} s")
            press_return(BOX_TITLE_RE)
            try:
                code = program.process.wait(10)
            except subprocess.TimeoutExpired:
                code = None
            check("lossy: exit code 1", code == 1, f"exit code {code}")
    finally:
        stop(responder)
        program.finish()


def scenario_silent_resolver(elsewhere, work):
    """The server's name goes to a resolver that never answers (the test's own
    resolv.conf in a mount namespace of the program's): the window is filled
    from the fallback address within 4 s of the start."""
    resolv = os.path.join(work, "resolv.conf")
    with open(resolv, "w") as f:
        f.write("nameserver 127.0.0.53\noptions timeout:5 attempts:2\n")
    dns = start(["/usr/bin/python3", DNS_SERVER, "127.0.0.53", "--silent"])
    responder = start_responder()
    prefix = ["unshare", "-m", "sh", "-c", f"mount --bind {resolv} /etc/resolv.conf && exec \"$0\""]
    program = Program("ntp.example.test\n", {"KELVARON_FALLBACK_ADDRESS": "127.0.0.2"}, cwd=elsewhere, prefix=prefix)
    try:
        # The window maps only after its first query has filled it, so the
        # moment it maps is the moment it was filled (the accessibility bus
        # is read afterwards, which takes its own time).
        windows = window_appears("silent resolver", 10, 0.05)
        took = time.monotonic() - program.started
        t = wait_for(lambda: filled(probe()), 3, 0.2)
        check("silent resolver: filled from the fallback address", bool(t), json.dumps(texts(probe())))
        check("silent resolver: within 4 s of the start", bool(windows) and took <= 4.0, f"{took:.1f} s")
        print(f"     shown and filled after {took:.1f} s")
        check("silent resolver: still running", program.running(), f"exit code {program.process.returncode}")
    finally:
        program.finish()
        stop(responder)
        stop(dns)


# Watches the main window's labels as a screen reader would, for SECONDS:
# every 0.1 s the texts of Label1 and Label3, and how long the program took
# to answer the query (a round trip over the accessibility bus to the
# program, not answered from a cache). One JSON object per line.
WATCH = r"""
import json, sys, time
import pyatspi
seconds = float(sys.argv[1])
def find():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is None or (app.name or "").lower() != "kelvaron":
            continue
        found = {}
        def walk(a, depth=0):
            if depth > 12:
                return
            if a.getRoleName() == "label" and a.description in ("Label1", "Label3"):
                found[a.description] = a
            for k in range(a.childCount):
                c = a.getChildAtIndex(k)
                if c is not None:
                    walk(c, depth + 1)
        for j in range(app.childCount):
            w = app.getChildAtIndex(j)
            if w is not None and w.name == "Kelvaron 2.0 ":
                walk(w)
        if len(found) == 2:
            return found
    return None
labels = find()
if labels is None:
    print(json.dumps({"error": "no labels"}))
    sys.exit(1)
end = time.monotonic() + seconds
while time.monotonic() < end:
    start = time.monotonic()
    texts = {}
    for name, label in labels.items():
        label.clearCache()
        texts[name] = label.name
    took = time.monotonic() - start
    print(json.dumps({"t": start, "took": took, **texts}), flush=True)
    time.sleep(max(0.0, 0.1 - took))
"""


def watch(seconds):
    """Samples of the window's Label1 and Label3 over `seconds`."""
    out = subprocess.run(["/usr/bin/python3", "-c", WATCH, str(seconds)], capture_output=True, text=True,
                         timeout=seconds + 30).stdout
    samples = []
    for line in out.splitlines():
        try:
            samples.append(json.loads(line))
        except ValueError:
            pass
    return [s for s in samples if "t" in s]


def longest_unchanged(samples, key):
    """The longest time, in seconds, the text of `key` stayed the same."""
    longest, since, last = 0.0, None, None
    for s in samples:
        if s[key] != last:
            if since is not None:
                longest = max(longest, s["t"] - since)
            since, last = s["t"], s[key]
    if since is not None and samples:
        longest = max(longest, samples[-1]["t"] - since)
    return longest


def press_close():
    """Presses the window's "&Close" button by its mnemonic, Alt+C."""
    for window in x_windows(TITLE_RE):
        subprocess.run(["xdotool", "windowfocus", "--sync", window], capture_output=True)
        return subprocess.run(["xdotool", "key", "--clearmodifiers", "alt+c"], capture_output=True).returncode == 0
    return False


def scenario_responsive(elsewhere, work):
    """During an outage, asked every 2 s: the local time goes on every second
    and the accessibility bus is answered at once while exchanges wait for
    their time-out; Close during a silent exchange ends the program within
    0.5 s."""
    log = os.path.join(work, "requests.log")
    responder = start(["/usr/bin/python3", RESPONDER, "127.0.0.2", "123", "--log", log])
    time.sleep(0.3)
    program = Program("127.0.0.2\n", {"KELVARON_POLL_SECONDS": "2", "KELVARON_FALLBACK_ADDRESS": "127.0.0.4"},
                      cwd=elsewhere)
    try:
        if not window_appears("responsive"):
            return
        check("responsive: filled", bool(wait_for(lambda: filled(probe()), 5.0, 0.2)), json.dumps(texts(probe())))
        responder.send_signal(signal.SIGUSR1)  # silent from now on
        samples = watch(12)
        check("responsive: watched", len(samples) > 50, f"{len(samples)} samples")
        if samples:
            gap = longest_unchanged(samples, "Label1")
            slowest = max(s["took"] for s in samples)
            print(f"     local time unchanged at most {gap:.2f} s; slowest answer {slowest * 1000:.0f} ms")
            check("responsive: the local time changes at least every 1.3 s during the outage", gap <= 1.3,
                  f"{gap:.2f} s")
            check("responsive: the accessibility bus is answered within 0.3 s", slowest <= 0.3,
                  f"{slowest * 1000:.0f} ms")

        def requests():
            with open(log) as f:
                return len(f.read().split())

        before = requests()
        # A request has just left: its exchange waits for the time-out now.
        sent = wait_for(lambda: requests() > before, 8, 0.02)
        check("responsive: an exchange is under way", bool(sent), "no request")
        time.sleep(0.2)
        pressed = time.monotonic()
        check("responsive: Close pressed", press_close(), "no Close button")
        try:
            program.process.wait(5)
        except subprocess.TimeoutExpired:
            pass
        took = time.monotonic() - pressed
        print(f"     ended {took:.2f} s after Close")
        check("responsive: Close ends the program within 0.5 s", not program.running() and took <= 0.5,
              f"{took:.2f} s")
        check("responsive: exit code 0", program.process.returncode == 0, f"exit code {program.process.returncode}")
    finally:
        stop(responder)
        program.finish()


def threads_of(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/task"))
    except OSError:
        return None


def scenario_ahead_and_silent_resolver(elsewhere, work):
    """At a pace of 1 s, the server's name goes to a resolver that never
    answers, and the fallback address's server runs exactly 42 s ahead: for
    60 s "Timediff:" shows 42 seconds on every tick, and over 2 minutes the
    number of the program's threads stays bounded (one look-up in flight per
    name, not one per exchange)."""
    resolv = os.path.join(work, "resolv-ahead.conf")
    with open(resolv, "w") as f:
        f.write("nameserver 127.0.0.53\noptions timeout:5 attempts:2\n")
    dns = start(["/usr/bin/python3", DNS_SERVER, "127.0.0.53", "--silent"])
    responder = start(["/usr/bin/python3", RESPONDER, "127.0.0.2", "123", "--ahead", "42"])
    time.sleep(0.3)
    prefix = ["unshare", "-m", "sh", "-c", f"mount --bind {resolv} /etc/resolv.conf && exec \"$0\""]
    program = Program("ntp.example.test\n", {"KELVARON_FALLBACK_ADDRESS": "127.0.0.2", "KELVARON_POLL_SECONDS": "1"},
                      cwd=elsewhere, prefix=prefix)
    try:
        if not window_appears("ahead", 10):
            return
        started = time.monotonic()
        filled_in = wait_for(lambda: filled(probe()), 6, 0.2)
        check("ahead: filled from the fallback address", bool(filled_in), json.dumps(texts(probe())))
        counts = [threads_of(program.process.pid)]
        samples = watch(60)
        counts.append(threads_of(program.process.pid))
        wanted = "Timediff:  00 hours 00 minutes 42 seconds"
        seen = sorted({s["Label3"] for s in samples})
        ticks = {s["Label1"] for s in samples}
        check("ahead: 'Timediff:' shows 42 seconds on every tick for 60 s", bool(samples) and seen == [wanted],
              seen)
        check("ahead: the ticks went on", len(ticks) >= 55, f"{len(ticks)} local times")
        while time.monotonic() - started < 120 and program.running():
            counts.append(threads_of(program.process.pid))
            time.sleep(5)
        counts = [c for c in counts if c is not None]
        print(f"     threads over 2 minutes: {counts}")
        check("ahead: still running after 2 minutes", program.running(), f"exit code {program.process.returncode}")
        check("ahead: the program's threads stay bounded", bool(counts) and max(counts) - min(counts) <= 2,
              counts)
    finally:
        program.finish()
        stop(responder)
        stop(dns)


def qt6ct_config(folder, font_points, dark):
    """A configuration folder (XDG_CONFIG_HOME) in which qt6ct, the platform
    theme, gives the user's font and, with `dark`, its "darker" colours."""
    os.makedirs(os.path.join(folder, "qt6ct"), exist_ok=True)
    with open(os.path.join(folder, "qt6ct", "qt6ct.conf"), "w") as f:
        f.write("[Appearance]\nstyle=Fusion\n")
        if dark:
            f.write("custom_palette=true\ncolor_scheme_path=/usr/share/qt6ct/colors/darker.conf\n")
        f.write(f'\n[Fonts]\ngeneral="DejaVu Sans,{font_points},-1,5,400,0,0,0,0,0,0,0,0,0,0,1"\n')
    return folder


def labels_with_extents(snapshot):
    return {l["description"]: (l["name"], l["extents"]) for l in snapshot["labels"]
            if l["window"] == "Kelvaron 2.0 " and l["description"] and l["extents"] and l["name"]}


def scenario_desktop(elsewhere, work):
    """The window as the desktop gives it: a 14 pt font through the platform
    theme (qt6ct), twice the pixels (QT_SCALE_FACTOR=2), a dark palette, and
    Qt's own -style option. Screenshots of each are kept."""
    cases = [("font14", qt6ct_config(os.path.join(work, "font14"), 14, False), {}, ()),
             ("scale2", None, {"QT_SCALE_FACTOR": "2"}, ()),
             ("dark", qt6ct_config(os.path.join(work, "dark"), 9, True), {}, ()),
             ("style-fusion", None, {}, ("-style", "Fusion"))]
    for name, config, extra, args in cases:
        env = dict(extra)
        if config:
            env.update({"XDG_CONFIG_HOME": config, "QT_QPA_PLATFORMTHEME": "qt6ct", "QT_STYLE_OVERRIDE": "Fusion"})
        program = Program("127.0.0.1\n", env, cwd=elsewhere, args=args)
        try:
            windows = window_appears(name)
            if not windows:
                continue
            t = wait_for(lambda: filled(probe()) and probe(), 5.0, 0.2)
            check(f"{name}: filled", bool(t), json.dumps(texts(probe())))
            time.sleep(1.2)
            subprocess.run(["import", "-window", windows[0], os.path.join(ARTIFACTS, f"window-{name}.png")],
                           capture_output=True)
            if name != "font14" or not t:
                continue
            labels = labels_with_extents(t)
            # 14 points at 96 pixels per inch is an em of 18.7 pixels; a line
            # of the 9-point font the form was designed for is 15.
            heights = {d: e[3] for d, (_, e) in labels.items()}
            check("font14: the labels are drawn at 14 pt",
                  labels and all(19 <= h <= 32 for h in heights.values()), heights)
            boxes = list(labels.items())
            overlaps = [(a, b) for i, (a, (_, ea)) in enumerate(boxes) for (b, (_, eb)) in boxes[i + 1:]
                        if ea[0] < eb[0] + eb[2] and eb[0] < ea[0] + ea[2] and ea[1] < eb[1] + eb[3]
                        and eb[1] < ea[1] + ea[3]]
            check("font14: no two labels overlap", not overlaps, overlaps)
        finally:
            program.finish()


def main():
    work = tempfile.mkdtemp(prefix="kelvaron-e2e-work-")
    elsewhere = os.path.join(work, "elsewhere")
    os.makedirs(elsewhere)
    try:
        display_read, display_write = os.pipe()
        xvfb = start(["Xvfb", "-displayfd", str(display_write), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-nolisten", "unix", "-noreset"],
                     pass_fds=(display_write,), stderr=subprocess.DEVNULL)
        os.close(display_write)
        number = os.read(display_read, 16).decode().strip()
        os.environ["DISPLAY"] = ":" + number
        ready = wait_for(lambda: subprocess.run(["xdpyinfo"], capture_output=True).returncode == 0, 10)
        if not ready:
            print("FAIL Xvfb does not answer")
            return 1
        start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], stderr=subprocess.DEVNULL)

        # KELVARON_E2E_ONLY=live (or no-server, missing-file, lossy,
        # silent-resolver, responsive, ahead) runs one scenario.
        only = os.environ.get("KELVARON_E2E_ONLY", "")
        if only in ("", "no-server"):
            scenario_no_server(elsewhere)
        if only in ("", "silent-resolver"):
            scenario_silent_resolver(elsewhere, work)
        if only in ("", "lossy"):
            scenario_lossy_server(elsewhere)
        if only in ("", "responsive"):
            scenario_responsive(elsewhere, work)
        if only in ("", "ahead"):
            scenario_ahead_and_silent_resolver(elsewhere, work)

        chronyd = start([CHRONYD, "-d", "-x", "-U", "-u", "root", "-f", chrony_config(work)],
                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        answering = wait_for(lambda: b'"stratum":8' in subprocess.run(
            ["ntpdig", "-j", "-t", "1", "127.0.0.1"], capture_output=True).stdout, 10, 0.25)
        check("chronyd answers on 127.0.0.1:123", bool(answering), "no answer")
        if not answering:
            return 1
        # ntpdig's query counts against the rate limit like any client's.
        time.sleep(2)
        if only in ("", "missing-file"):
            scenario_missing_server_file(elsewhere)
            time.sleep(2)
        if only in ("", "live"):
            scenario_live_window(elsewhere)
        if only in ("", "desktop"):
            time.sleep(2)
            scenario_desktop(elsewhere, work)
        stop(chronyd)
    finally:
        for process in reversed(started):
            stop(process)
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
