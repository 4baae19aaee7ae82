#!/usr/bin/python3
# window_nts_e2e.py KELVARON CHRONYD ARTIFACTS
#
# The real window under Xvfb against a chronyd that serves Network Time
# Security on loopback, read through the accessibility bus as a screen reader
# reads it: with "nts://localhost" in server.txt and chronyd's certificate
# trusted through SSL_CERT_FILE, the window shows the server time and says
# that it is authenticated; trusting another certificate instead, it shows no
# server time, says that there is no authenticated time, and asks nothing by
# plain SNTP; likewise without its NTS module. Runs inside a fresh network
# namespace and a D-Bus session of its own (window_nts.sh). "Set Kelvaron" is never pressed. Every process it
# starts it stops by its PID.
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import nts_chronyd  # noqa: E402
import window_e2e as e2e  # noqa: E402  (its helpers; it reads the same arguments)

KELVARON, CHRONYD, ARTIFACTS = sys.argv[1:4]
SERVER_TIME = re.compile(r"^Server time: .+ <> \d{1,2}:\d\d:\d\d")


def line(snapshot, name):
    return e2e.texts(snapshot).get(name, "")


def scenario_authenticated(work, cert):
    """Trusting chronyd's certificate: server time, difference, and
    "Authenticated (NTS)" beside them; the requests chronyd got since the
    window started were all authenticated."""
    before = nts_chronyd.server_stats(CHRONYD, work)
    program = e2e.Program("nts://localhost\n", {"SSL_CERT_FILE": cert}, cwd=work)
    try:
        windows = e2e.window_appears("nts")
        if not windows:
            return

        def shown():
            snapshot = e2e.probe()
            return (SERVER_TIME.match(line(snapshot, "Label2"))
                    and line(snapshot, "valAuthentication") == "Authenticated (NTS)"
                    and line(snapshot, "Label3").startswith("Timediff: ") and snapshot)

        snapshot = e2e.wait_for(shown, 5.0, 0.2)
        check_texts = e2e.texts(snapshot or e2e.probe())
        e2e.check("nts: the server time and 'Authenticated (NTS)' are read over the accessibility bus",
                  bool(snapshot), json.dumps(check_texts, ensure_ascii=False))
        if not snapshot:
            return
        print(f"     {check_texts['Label2']!r}, {check_texts['valAuthentication']!r}, {check_texts['Label3']!r}")
        # A screen reader going through the window reads the authentication
        # right after the server time.
        order = [l["description"] for l in snapshot["labels"] if l["window"] == "Kelvaron 2.0 "]
        e2e.check("nts: the authentication is read right after the server time",
                  "Label2" in order and order.index("valAuthentication") == order.index("Label2") + 1, order[:6])
        # chronyd serves this machine's own clock: no difference to speak of.
        e2e.check("nts: the difference is under a second",
                  check_texts["Label3"] == "Timediff:  00 hours 00 minutes 00 seconds", check_texts["Label3"])
        e2e.check("nts: the window is still running", program.running(), f"exit code {program.process.returncode}")
        subprocess.run(["import", "-window", windows[0], os.path.join(ARTIFACTS, "window-nts.png")],
                       capture_output=True)
        after = nts_chronyd.server_stats(CHRONYD, work)
        delta = {k: after.get(k, 0) - before.get(k, 0) for k in after}
        print("     chronyd's counts during the window:", json.dumps(delta))
        e2e.check("nts: one key exchange", delta.get("NTS-KE connections accepted") == 1, delta)
        e2e.check("nts: every NTP request was authenticated",
                  delta.get("NTP packets received", 0) >= 1
                  and delta.get("NTP packets received") == delta.get("Authenticated NTP packets"), delta)
    finally:
        program.finish()


def expect_no_authenticated_time(name, program, work, before, screenshot=None):
    """The window shows "No authenticated time", no server time and, after a
    tick, no difference, and keeps running. Returns what chronyd counted
    since `before`, or None when the window did not appear."""
    windows = e2e.window_appears(name)
    if not windows:
        return None

    def refused():
        snapshot = e2e.probe()
        return line(snapshot, "valAuthentication") == "No authenticated time" and snapshot

    snapshot = e2e.wait_for(refused, 5.0, 0.2)
    t = e2e.texts(snapshot or e2e.probe())
    e2e.check(f"{name}: 'No authenticated time' is read over the accessibility bus", bool(snapshot),
              json.dumps(t, ensure_ascii=False))
    e2e.check(f"{name}: no server time", t.get("Label2") == "Server time: ", t.get("Label2"))
    time.sleep(1.2)  # a tick
    t = e2e.texts(e2e.probe())
    e2e.check(f"{name}: no difference after a tick", t.get("Label3") == "Timediff: ", t.get("Label3"))
    e2e.check(f"{name}: the window is still running", program.running(),
              f"exit code {program.process.returncode}")
    if screenshot:
        subprocess.run(["import", "-window", windows[0], os.path.join(ARTIFACTS, screenshot)], capture_output=True)
    after = nts_chronyd.server_stats(CHRONYD, work)
    return {k: after.get(k, 0) - before.get(k, 0) for k in after}


def scenario_untrusted(work):
    """Trusting another certificate: the key exchange fails, so no server time
    and no difference, "No authenticated time" beside them, and chronyd gets
    no NTP request at all (no plain SNTP instead)."""
    other, _ = nts_chronyd.make_certificate(work, "other")
    before = nts_chronyd.server_stats(CHRONYD, work)
    program = e2e.Program("nts://localhost\n", {"SSL_CERT_FILE": other}, cwd=work)
    try:
        delta = expect_no_authenticated_time("untrusted", program, work, before, "window-nts-untrusted.png")
        if delta is not None:
            e2e.check("untrusted: chronyd got no NTP request", delta.get("NTP packets received") == 0, delta)
    finally:
        program.finish()


def scenario_without_module(work, cert):
    """The program without its NTS module, chronyd's certificate trusted: the
    window opens and runs with no server time and "No authenticated time",
    and asks chronyd nothing, neither a key exchange nor plain SNTP."""
    before = nts_chronyd.server_stats(CHRONYD, work)
    program = e2e.Program("nts://localhost\n", {"SSL_CERT_FILE": cert}, cwd=work, with_modules=False)
    try:
        delta = expect_no_authenticated_time("no module", program, work, before)
        if delta is not None:
            e2e.check("no module: chronyd got no key exchange and no NTP request",
                      delta.get("NTS-KE connections accepted") == 0 and delta.get("NTP packets received") == 0,
                      delta)
    finally:
        program.finish()


def main():
    work = tempfile.mkdtemp(prefix="kelvaron-e2e-nts-")
    os.makedirs(ARTIFACTS, exist_ok=True)
    try:
        display_read, display_write = os.pipe()
        e2e.start(["Xvfb", "-displayfd", str(display_write), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   "-nolisten", "unix", "-noreset"], pass_fds=(display_write,), stderr=subprocess.DEVNULL)
        os.close(display_write)
        os.environ["DISPLAY"] = ":" + os.read(display_read, 16).decode().strip()
        if not e2e.wait_for(lambda: subprocess.run(["xdpyinfo"], capture_output=True).returncode == 0, 10):
            print("FAIL Xvfb does not answer")
            return 1
        e2e.start(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], stderr=subprocess.DEVNULL)

        log = open(os.path.join(work, "chronyd.log"), "w+")
        chronyd, cert = nts_chronyd.start(CHRONYD, work, log=log)
        e2e.started.append(chronyd)
        e2e.check("chronyd serves NTS on 127.0.0.1", cert is not None, "no answer within 10 s")
        if cert is not None:
            scenario_authenticated(work, cert)
            scenario_untrusted(work)
            scenario_without_module(work, cert)
        if e2e.failures:
            log.seek(0)
            print("--- chronyd's log\n" + log.read())
    finally:
        for process in reversed(e2e.started):
            e2e.stop(process)
        shutil.rmtree(work, ignore_errors=True)
    print(f"{len(e2e.failures)} failed" if e2e.failures else "all passed")
    return 1 if e2e.failures else 0


if __name__ == "__main__":
    sys.exit(main())
