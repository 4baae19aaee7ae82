#!/usr/bin/python3
# geometry_e2e.py KELVARON ARTIFACTS
#
# The real window's geometry under Xvfb, with and without a window manager
# (openbox), in the user's font through the platform theme (qt6ct), read
# through X and the accessibility bus: on a screen where it fits, the window
# and its frame lie wholly on it; on one where it does not, every value can
# be scrolled into view; at a fractional scale no device pixel lies outside;
# with -reverse the form is mirrored. Runs inside a fresh network namespace
# against the test's SNTP responder on 127.0.0.2 (see geometry.sh); every
# process it starts it stops by its PID. Screenshots go to ARTIFACTS.
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

KELVARON_ARG, ARTIFACTS_ARG = sys.argv[1:3]
# window_e2e.py takes KELVARON CHRONYD ARTIFACTS; no chronyd is needed here.
sys.argv = [sys.argv[0], KELVARON_ARG, "", ARTIFACTS_ARG]
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_e2e import (ARTIFACTS, Program, check, failures, filled, labels_with_extents,  # noqa: E402
                        probe, qt6ct_config, start, start_responder, started, stop, wait_for,
                        window_appears)


os.makedirs(ARTIFACTS, exist_ok=True)
XVFB_LOG = open(os.path.join(ARTIFACTS, "geometry-xvfb.log"), "w")
DISPLAY_PIPES = []


def start_display(width, height):
    """An Xvfb of its own size; the display number it chose."""
    display_read, display_write = os.pipe()
    xvfb = start(["Xvfb", "-displayfd", str(display_write), "-screen", "0", f"{width}x{height}x24",
                  "-nolisten", "tcp", "-nolisten", "unix", "-noreset"],
                 pass_fds=(display_write,), stderr=XVFB_LOG)
    os.close(display_write)
    number = os.read(display_read, 16).decode().strip()
    print(f"     display :{number}, {width}x{height}", flush=True)
    # Kept open while the server runs, as window_e2e.py keeps it: Xvfb may
    # write its number again, and ends when it cannot.
    DISPLAY_PIPES.append(display_read)
    os.environ["DISPLAY"] = ":" + number
    ready = wait_for(lambda: subprocess.run(["xdpyinfo"], capture_output=True).returncode == 0, 10)
    check(f"Xvfb {width}x{height} answers", bool(ready), "no answer")
    return xvfb


def start_openbox():
    wm = start(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    ready = wait_for(lambda: "window id" in subprocess.run(
        ["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], capture_output=True, text=True).stdout, 10)
    check("openbox runs", bool(ready), "no _NET_SUPPORTING_WM_CHECK")
    return wm


def client_geometry(window):
    """The client window's absolute x, y, width and height on the screen."""
    out = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True).stdout

    def value(label):
        match = re.search(label + r":\s+(-?\d+)", out)
        return int(match.group(1)) if match else None
    return (value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height"))


def frame_extents(window):
    """_NET_FRAME_EXTENTS (left, right, top, bottom), or none without a frame."""
    out = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], capture_output=True, text=True).stdout
    if "=" not in out:
        return (0, 0, 0, 0)
    return tuple(int(n) for n in out.split("=", 1)[1].split(","))


def outer_rect(window):
    x, y, w, h = client_geometry(window)
    left, right, top, bottom = frame_extents(window)
    return (x - left, y - top, x + w + right, y + h + bottom)


def settled_outer_rect(window):
    """The frame's rectangle once it has stayed the same for a second (the
    window is put back on the screen once the window manager has framed it)."""
    last, since = None, time.monotonic()
    deadline = time.monotonic() + 8
    while time.monotonic() < deadline:
        rect = outer_rect(window)
        if rect != last:
            last, since = rect, time.monotonic()
        elif time.monotonic() - since >= 1.0:
            break
        time.sleep(0.1)
    return last


def run_program(name, env, args=()):
    program = Program("127.0.0.2\n", dict(env, KELVARON_FALLBACK_ADDRESS="127.0.0.2"), cwd=tempfile.gettempdir(),
                      args=args)
    windows = window_appears(name)
    return program, (windows[0] if windows else None)


def shot(window, name):
    os.makedirs(ARTIFACTS, exist_ok=True)
    subprocess.run(["import", "-window", "root", os.path.join(ARTIFACTS, f"geometry-{name}.png")],
                   capture_output=True)


def scenario_fits_with_frame(work):
    """14 pt on 1280 x 1024 with openbox: the design fits, so the window and
    its frame lie wholly on the screen."""
    config = qt6ct_config(os.path.join(work, "font14-fits"), 14, False)
    env = {"XDG_CONFIG_HOME": config, "QT_QPA_PLATFORMTHEME": "qt6ct", "QT_STYLE_OVERRIDE": "Fusion"}
    program, window = run_program("14 pt on 1280x1024", env)
    try:
        if window is None:
            return
        wait_for(lambda: filled(probe()), 5.0, 0.2)
        rect = settled_outer_rect(window)
        shot(window, "14pt-1280x1024")
        print(f"     frame {rect}, frame extents {frame_extents(window)}")
        check("14 pt on 1280x1024: the window has a frame", any(frame_extents(window)), frame_extents(window))
        check("14 pt on 1280x1024: the frame lies wholly on the screen",
              rect is not None and rect[0] >= 0 and rect[1] >= 0 and rect[2] <= 1280 and rect[3] <= 1024, rect)
    finally:
        program.finish()


def scroll_down(window, clicks):
    x, y, w, h = client_geometry(window)
    subprocess.run(["xdotool", "mousemove", str(x + w // 2), str(y + h // 2)], capture_output=True)
    for _ in range(clicks):
        subprocess.run(["xdotool", "click", "5"], capture_output=True)
        time.sleep(0.05)


def scenario_scrolls(work):
    """14 pt on 1024 x 768 with openbox: the design is taller than the
    screen; the window fits on it, the "Next lunation" value lies below its
    visible part at first and is brought into view by scrolling."""
    config = qt6ct_config(os.path.join(work, "font14-small"), 14, False)
    env = {"XDG_CONFIG_HOME": config, "QT_QPA_PLATFORMTHEME": "qt6ct", "QT_STYLE_OVERRIDE": "Fusion"}
    program, window = run_program("14 pt on 1024x768", env)
    try:
        if window is None:
            return
        snapshot = wait_for(lambda: filled(probe()) and probe(), 5.0, 0.2)
        check("14 pt on 1024x768: filled", bool(snapshot), "")
        rect = settled_outer_rect(window)
        check("14 pt on 1024x768: the frame lies wholly on the screen",
              rect is not None and rect[0] >= 0 and rect[1] >= 0 and rect[2] <= 1024 and rect[3] <= 768, rect)
        _, _, _, height = client_geometry(window)

        def next_lunation():
            return labels_with_extents(probe()).get("valNextLunation")
        before = next_lunation()
        check("14 pt on 1024x768: the Next lunation value lies below the visible part at first",
              before is not None and before[1][1] + before[1][3] > height, (before, height))
        shot(window, "14pt-1024x768-before")
        seen = None
        for _ in range(10):
            scroll_down(window, 5)
            value = next_lunation()
            if value and value[1][1] >= 0 and value[1][1] + value[1][3] <= height:
                seen = value
                break
        shot(window, "14pt-1024x768-scrolled")
        check("14 pt on 1024x768: scrolling brings the Next lunation value into view", seen is not None,
              (next_lunation(), height))
        if seen:
            print(f"     valNextLunation {seen[0]!r} at {seen[1]} in a client area {height} high")
    finally:
        program.finish()


def scenario_fractional_scale():
    """Scale 1.5 on 1024 x 768 without a window manager: no device pixel of
    the window lies outside the screen."""
    program, window = run_program("scale 1.5 on 1024x768", {"QT_SCALE_FACTOR": "1.5"})
    try:
        if window is None:
            return
        wait_for(lambda: filled(probe()), 5.0, 0.2)
        x, y, w, h = client_geometry(window)
        shot(window, "scale1.5-1024x768")
        print(f"     window at {x}, {y}, {w} x {h} device pixels")
        check("scale 1.5 on 1024x768: no pixel outside the screen",
              x >= 0 and y >= 0 and x + w <= 1024 and y + h <= 768, (x, y, w, h))
    finally:
        program.finish()


def black_square(path):
    """Columns of the widest run of columns that hold 40 or more black pixels
    one below the other: the picture's black square (text has no such runs)."""
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True).stdout
    size = subprocess.run(["identify", "-format", "%w %h", path], capture_output=True, text=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    columns = []
    for x in range(width):
        run = best = 0
        for y in range(height):
            i = 3 * (y * width + x)
            if raw[i:i + 3] == b"\0\0\0":
                run += 1
                best = max(best, run)
            else:
                run = 0
        if best >= 40:
            columns.append(x)
    return (min(columns), max(columns)) if columns else None


def buttons(name):
    """The push buttons of the main window on the accessibility bus: their
    names and extents (window coordinates)."""
    script = r"""
import json, pyatspi
found = []
def walk(a, depth=0):
    yield a
    if depth < 12:
        for i in range(a.childCount):
            c = a.getChildAtIndex(i)
            if c is not None:
                yield from walk(c, depth + 1)
desktop = pyatspi.Registry.getDesktop(0)
for i in range(desktop.childCount):
    app = desktop.getChildAtIndex(i)
    if app is None or (app.name or "").lower() != "kelvaron":
        continue
    for a in walk(app):
        if a.getRoleName() == "push button":
            b = a.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
            found.append([a.name, b.x, b.y, b.width, b.height])
print(json.dumps(found))
"""
    import json
    out = subprocess.run(["/usr/bin/python3", "-c", script], capture_output=True, text=True, timeout=20).stdout
    try:
        return json.loads(out)
    except ValueError:
        return []


def scenario_reverse():
    """-reverse mirrors the whole form: the picture left of the buttons' row,
    the panel's values left of their captions."""
    program, window = run_program("-reverse", {}, args=("-reverse",))
    try:
        if window is None:
            return
        snapshot = wait_for(lambda: filled(probe()) and probe(), 5.0, 0.2)
        check("-reverse: filled", bool(snapshot), "")
        if not snapshot:
            return
        time.sleep(1.2)
        path = os.path.join(ARTIFACTS, "geometry-reverse-window.png")
        os.makedirs(ARTIFACTS, exist_ok=True)
        subprocess.run(["import", "-window", window, path], capture_output=True)
        square = black_square(path)
        row = [b for b in buttons("Kelvaron") if b[0] in ("Set Kelvaron", "Close", "About")]
        check("-reverse: the three buttons are on the bus", len(row) == 3, row)
        check("-reverse: the picture is found in the window", square is not None, path)
        if square and row:
            check("-reverse: the picture lies left of the buttons' row", square[1] < min(b[1] for b in row),
                  (square, row))
        labels = labels_with_extents(snapshot)
        pairs = [("lblJulian", "valJulian"), ("lblPhase", "valPhase"), ("lblNextNewMoon", "valNextNewMoon"),
                 ("lblNextLunation", "valNextLunation")]
        wrong = [(c, v) for c, v in pairs
                 if c not in labels or v not in labels or labels[v][1][0] + labels[v][1][2] > labels[c][1][0]]
        check("-reverse: the panel's values lie left of their captions", not wrong,
              {k: labels.get(k) for pair in wrong for k in pair})
    finally:
        program.finish()


def main():
    work = tempfile.mkdtemp(prefix="kelvaron-geometry-e2e-")
    try:
        responder = start_responder()
        only = os.environ.get("KELVARON_E2E_ONLY", "")
        for size, with_wm, scenarios in (((1280, 1024), True, ["fits"]),
                                         ((1024, 768), True, ["scrolls"]),
                                         ((1024, 768), False, ["fractional", "reverse"])):
            wanted = [s for s in scenarios if only in ("", s)]
            if not wanted:
                continue
            xvfb = start_display(*size)
            bus = start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], stderr=subprocess.DEVNULL)
            wm = start_openbox() if with_wm else None
            for s in wanted:
                {"fits": lambda: scenario_fits_with_frame(work), "scrolls": lambda: scenario_scrolls(work),
                 "fractional": scenario_fractional_scale, "reverse": scenario_reverse}[s]()
            for process in (wm, bus, xvfb):
                if process is not None:
                    stop(process)
        stop(responder)
    finally:
        for process in reversed(started):
            stop(process)
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(failures)} failed" if failures else "all passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
