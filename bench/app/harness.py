# What running_cost.py and soak.py share: an X server, a D-Bus session and a
# real chronyd on 127.0.0.1:123 inside the fresh network namespace their shell
# scripts start them in, the program to measure in a folder of its own, the
# moment its first window is painted, and its resident memory, processor time
# and open descriptors read from /proc. Every process started here is stopped
# by its PID.
import ctypes
import os
import select
import shutil
import signal
import subprocess
import tempfile
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")

_started = []


def start(args, **kwargs):
    process = subprocess.Popen(args, **kwargs)
    _started.append(process)
    return process


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    if process in _started:
        _started.remove(process)


def stop_all():
    for process in reversed(list(_started)):
        stop(process)


def wait_for(predicate, seconds, step=0.1):
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value or time.monotonic() >= deadline:
            return value
        time.sleep(step)


def loopback_only():
    """The namespace's loopback up; nothing else exists in it."""
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)


def private_runtime_folder(folder):
    """XDG_RUNTIME_DIR for the programs, which Qt expects (mode 0700)."""
    runtime = os.path.join(folder, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    os.environ["XDG_RUNTIME_DIR"] = runtime


def start_xvfb(folder):
    """An X server with a black root window (so a window that has not painted
    yet is black on screen), reachable only through its abstract socket in
    this network namespace. -noreset: without it the server resets when its
    first client goes, and the next client fails to connect."""
    display_read, display_write = os.pipe()
    log_path = os.path.join(folder, "xvfb.log")
    with open(log_path, "w") as log:
        start(["Xvfb", "-displayfd", str(display_write), "-screen", "0", "1024x768x24", "-br",
               "-nolisten", "tcp", "-nolisten", "unix", "-noreset"],
              pass_fds=(display_write,), stdout=log, stderr=log)
    os.close(display_write)
    # The server may write the number and its line feed separately, and
    # gives up if the second write finds the pipe closed.
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(display_read, 16)
        if not chunk:
            break
        number += chunk
    os.close(display_read)
    number = number.decode().strip()
    os.environ["DISPLAY"] = ":" + number
    answer = None

    def answers():
        nonlocal answer
        answer = subprocess.run(["xdpyinfo"], capture_output=True, text=True)
        return answer.returncode == 0

    if not wait_for(answers, 10):
        with open(log_path) as log:
            raise RuntimeError(f"Xvfb on :{number} does not answer: {answer.stderr.strip()}\n{log.read()}")


def start_session_bus():
    """A D-Bus session of its own for the programs, as on a desktop; without
    one, each program would try to start a bus itself at start-up."""
    bus = start(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()


def start_chronyd(chronyd, folder):
    """chronyd serving its own clock on 127.0.0.1:123, with -x so it never
    touches the machine's clock, and without a rate limit: a client that
    polls every second is what KELVARON_POLL_SECONDS=1 is for."""
    config = os.path.join(folder, "chrony.conf")
    with open(config, "w") as f:
        f.write(f"""port 123
bindaddress 127.0.0.1
allow 127.0.0.1
local stratum 8
cmdport 0
bindcmdaddress /
pidfile {folder}/chronyd.pid
""")
    process = start([chronyd, "-d", "-x", "-U", "-u", "root", "-f", config],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    answering = wait_for(lambda: b'"stratum":8' in subprocess.run(
        ["ntpdig", "-j", "-t", "1", "127.0.0.1"], capture_output=True).stdout, 10, 0.25)
    if not answering:
        raise RuntimeError("chronyd does not answer on 127.0.0.1:123")
    return process


def start_lossy_responder(loss_percent):
    """The end-to-end tests' SNTP server on 127.0.0.1:123, losing
    `loss_percent` % of the datagrams each way."""
    responder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e",
                             "sntp_responder.py")
    process = start(["/usr/bin/python3", responder, "127.0.0.1", "123", "--loss-percent", str(loss_percent)])
    time.sleep(0.5)
    return process


def prepare(chronyd, folder, lossy_percent=None):
    """The stage both measurements run on: only loopback, a runtime folder of
    their own, Xvfb, a D-Bus session and chronyd on 127.0.0.1:123 (or, with
    `lossy_percent`, a server that loses that many datagrams each way)."""
    loopback_only()
    private_runtime_folder(folder)
    start_xvfb(folder)
    start_session_bus()
    if lossy_percent is None:
        return start_chronyd(chronyd, folder)
    return start_lossy_responder(lossy_percent)


class Installed:
    """kelvaron copied into a folder of its own with a "server.txt" naming
    127.0.0.1, the built-in servers pointed there too."""

    def __init__(self, kelvaron):
        self.folder = tempfile.mkdtemp(prefix="kelvaron-bench-")
        self.exe = os.path.join(self.folder, "kelvaron")
        shutil.copy2(kelvaron, self.exe)
        with open(os.path.join(self.folder, "server.txt"), "w") as f:
            f.write("127.0.0.1\n")

    def remove(self):
        shutil.rmtree(self.folder, ignore_errors=True)


def program_environment(extra=None):
    """The same for every program measured: the X server and the session
    bus started here, a fixed locale and zone."""
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8", LANG="C.UTF-8", TZ="Europe/Berlin",
               KELVARON_DEFAULT_SERVER="127.0.0.1", KELVARON_FALLBACK_ADDRESS="127.0.0.1")
    for name in ("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "QT_ACCESSIBILITY",
                 "KELVARON_POLL_SECONDS", "QT_SCALE_FACTOR"):
        env.pop(name, None)
    env.update(extra or {})
    return env


# --- The first painted window, seen from the X server ----------------------
#
# "Painted" is the first moment at which a mapped window of the program shows
# more than one colour: until the program draws, a mapped window shows one,
# the black root behind it or a background the server fills in. The watcher
# asks the X server for every window created on the root (CreateNotify),
# follows each one with the DAMAGE extension, notes which are mapped
# (MapNotify) and their sizes (ConfigureNotify), and on each report of new
# drawing in a mapped window reads the window's pixels back. The same
# watcher, with the same X server, measures every program. The time runs from
# just before the program is started to the moment the report arrives.

_CreateNotify = 16
_MapNotify = 19
_ConfigureNotify = 22
_SubstructureNotifyMask = 1 << 19
_XDamageReportNonEmpty = 3
_ZPixmap = 2
_AllPlanes = 0xFFFFFFFFFFFFFFFF


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("pad", ctypes.c_long * 24)]


def _field(event, offset, ctype):
    return ctype.from_buffer(event, offset).value


class PaintWatcher:
    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.damage = ctypes.CDLL("libXdamage.so.1")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XPending.argtypes = [ctypes.c_void_p]
        self.x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.x.XConnectionNumber.argtypes = [ctypes.c_void_p]
        self.x.XGetImage.restype = ctypes.c_void_p
        self.x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                     ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x.XSetErrorHandler.restype = ctypes.c_void_p
        self.x.XFree.argtypes = [ctypes.c_void_p]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.damage.XDamageQueryExtension.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
        self.damage.XDamageQueryVersion.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p]
        self.damage.XDamageCreate.restype = ctypes.c_ulong
        self.damage.XDamageCreate.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int]
        self.damage.XDamageSubtract.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong]

        self.dpy = self.x.XOpenDisplay(None)
        if not self.dpy:
            raise RuntimeError("cannot open the display")
        # A window may go away between a report and the read-back; that is
        # not an error here.
        self._handler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)
        self.x.XSetErrorHandler(self._handler)
        event_base, error_base = ctypes.c_int(), ctypes.c_int()
        if not self.damage.XDamageQueryExtension(self.dpy, ctypes.byref(event_base), ctypes.byref(error_base)):
            raise RuntimeError("the X server has no DAMAGE extension")
        major, minor = ctypes.c_int(1), ctypes.c_int(1)
        self.damage.XDamageQueryVersion(self.dpy, ctypes.byref(major), ctypes.byref(minor))
        self.damage_notify = event_base.value
        self.root = self.x.XDefaultRootWindow(self.dpy)
        self.x.XSelectInput(self.dpy, self.root, _SubstructureNotifyMask)
        self.x.XSync(self.dpy, 0)
        self.fd = self.x.XConnectionNumber(self.dpy)

    def close(self):
        self.x.XCloseDisplay(self.dpy)

    def _drain(self):
        event = _XEvent()
        while self.x.XPending(self.dpy):
            self.x.XNextEvent(self.dpy, ctypes.byref(event))

    def _shows_something(self, window, width, height):
        image = self.x.XGetImage(self.dpy, window, 0, 0, width, height, _AllPlanes, _ZPixmap)
        if not image:
            return False
        data = ctypes.c_void_p.from_address(image + 16).value
        try:
            bytes_per_line = ctypes.c_int.from_address(image + 44).value
            bits_per_pixel = ctypes.c_int.from_address(image + 48).value
            if bits_per_pixel != 32:
                raise RuntimeError(f"expected 32 bits a pixel, got {bits_per_pixel}")
            raw = ctypes.string_at(data, bytes_per_line * height)
            # Blue, green and red of each pixel (the fourth byte is padding):
            # more than one colour is drawing, not the black root or a
            # background the server filled in.
            channels = [raw[channel::4] for channel in range(3)]
            return any(c.count(c[0]) != len(c) for c in channels)
        finally:
            self.x.XFree(data)
            self.x.XFree(image)

    def launch(self, args, env, timeout=30.0, **kwargs):
        """Starts the program and returns (process, seconds to the first
        painted window); None for the seconds if nothing was painted in time
        or the program ended."""
        self._drain()
        sizes = {}      # window -> (width, height)
        mapped = set()
        event = _XEvent()
        t0 = time.monotonic()
        process = start(args, env=env, **kwargs)
        deadline = t0 + timeout
        while time.monotonic() < deadline:
            while self.x.XPending(self.dpy):
                self.x.XNextEvent(self.dpy, ctypes.byref(event))
                now = time.monotonic()
                kind = event.type
                if kind == _CreateNotify:
                    window = _field(event, 40, ctypes.c_ulong)
                    sizes[window] = (_field(event, 56, ctypes.c_int), _field(event, 60, ctypes.c_int))
                    self.damage.XDamageCreate(self.dpy, window, _XDamageReportNonEmpty)
                elif kind == _ConfigureNotify:
                    window = _field(event, 40, ctypes.c_ulong)
                    sizes[window] = (_field(event, 56, ctypes.c_int), _field(event, 60, ctypes.c_int))
                elif kind == _MapNotify:
                    window = _field(event, 40, ctypes.c_ulong)
                    mapped.add(window)
                elif kind == self.damage_notify:
                    window = _field(event, 32, ctypes.c_ulong)
                    damage = _field(event, 40, ctypes.c_ulong)
                    self.damage.XDamageSubtract(self.dpy, damage, 0, 0)
                    if window in mapped and window in sizes and self._shows_something(window, *sizes[window]):
                        return process, now - t0
            if process.poll() is not None:
                return process, None
            select.select([self.fd], [], [], 0.05)
        return process, None


# --- /proc ------------------------------------------------------------------

def rss_kib(pid):
    """VmRSS, RssAnon and RssFile of the process in KiB."""
    values = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            name, _, rest = line.partition(":")
            if name in ("VmRSS", "RssAnon", "RssFile", "RssShmem"):
                values[name] = int(rest.split()[0])
    return values


def cpu_seconds(pid):
    """utime + stime of the whole process (every thread, living or ended),
    in seconds; the kernel counts them in clock ticks (1/CLOCK_TICKS s)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # Fields 14 and 15 of the line; [0] here is field 3 (the state).
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def cpu_seconds_fine(pid):
    """The time on the processor of the process's living threads, in
    seconds, to the nanosecond (schedstat); threads that ended are missing."""
    total = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                total += int(f.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total / 1e9


def load_average():
    with open("/proc/loadavg") as f:
        return f.read().split()[0]


def open_descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


def udp_datagrams_sent():
    """UDP datagrams sent in this network namespace so far (/proc/net/snmp).
    Only the program and chronyd talk here, so an SNTP exchange adds two:
    the request and the reply."""
    with open("/proc/net/snmp") as f:
        lines = [line.split() for line in f if line.startswith("Udp:")]
    names, values = lines[0], lines[1]
    return int(values[names.index("OutDatagrams")])
