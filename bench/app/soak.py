#!/usr/bin/python3
# soak.py KELVARON CHRONYD [--minutes N] [--every S] [--lossy P] [--silences K]
#                          [--silence-seconds S]
#
# The window left running with an exchange on every tick
# (KELVARON_POLL_SECONDS=1) against a real chronyd, its resident memory and
# open descriptors read every S seconds. Holds when the memory grows by less
# than 1 MiB after the first minute, the number of descriptors never changes
# and the program is still running at the end. With --lossy P the server is
# one that loses P % of the datagrams each way and goes silent K times for
# S seconds, spread over the run. Run by soak.sh inside a fresh network
# namespace.
import argparse
import os
import shutil
import signal
import sys
import tempfile
import time

import harness

LIMIT_KIB = 1024


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kelvaron")
    parser.add_argument("chronyd")
    parser.add_argument("--minutes", type=float, default=10.0)
    parser.add_argument("--every", type=float, default=10.0, help="seconds between samples")
    parser.add_argument("--lossy", type=float, default=None, help="percent of datagrams lost each way")
    parser.add_argument("--silences", type=int, default=2)
    parser.add_argument("--silence-seconds", type=float, default=30.0)
    options = parser.parse_args()
    # The silences begin at equal parts of the run, after the first minute.
    silences = []
    if options.lossy is not None:
        span = options.minutes * 60
        silences = [span * (k + 1) / (options.silences + 1) for k in range(options.silences)]
    silent_until = None

    work = tempfile.mkdtemp(prefix="kelvaron-soak-")
    installed = None
    samples = []  # (seconds since the first paint, VmRSS KiB, descriptors, CPU s, exchanges)
    alive = False
    try:
        server = harness.prepare(options.chronyd, work, options.lossy)
        installed = harness.Installed(options.kelvaron)
        watcher = harness.PaintWatcher()
        env = harness.program_environment({"KELVARON_POLL_SECONDS": "1"})
        sent0 = harness.udp_datagrams_sent()
        with open(f"{work}/kelvaron.stderr", "w") as log:
            process, seconds = watcher.launch([installed.exe], env, stdout=harness.subprocess.DEVNULL, stderr=log)
        if seconds is None:
            raise RuntimeError("no painted window")
        shown = time.monotonic()
        print(f"{'seconds':>7} {'VmRSS KiB':>10} {'fds':>4} {'CPU s':>7} {'exchanges':>9}", flush=True)
        step = 0
        while True:
            if process.poll() is not None:
                break
            pid = process.pid
            sample = (time.monotonic() - shown, harness.rss_kib(pid)["VmRSS"], harness.open_descriptors(pid),
                      harness.cpu_seconds(pid), (harness.udp_datagrams_sent() - sent0) / 2)
            samples.append(sample)
            note = ""
            if silent_until is not None and sample[0] >= silent_until:
                os.kill(server.pid, signal.SIGCONT)
                silent_until = None
                note = "  server answers again"
            if silences and sample[0] >= silences[0]:
                os.kill(server.pid, signal.SIGSTOP)
                silent_until = sample[0] + options.silence_seconds
                silences.pop(0)
                note = f"  server silent for {options.silence_seconds:.0f} s"
            print(f"{sample[0]:7.0f} {sample[1]:10d} {sample[2]:4d} {sample[3]:7.2f} {sample[4]:9.0f}{note}", flush=True)
            if sample[0] >= options.minutes * 60:
                break
            step += 1
            time.sleep(max(0.0, shown + step * options.every - time.monotonic()))
        alive = process.poll() is None
        watcher.close()
        harness.stop(process)
        with open(f"{work}/kelvaron.stderr") as log:
            errors = log.read().strip()
        if errors:
            print("kelvaron's stderr: " + errors)
    finally:
        harness.stop_all()
        if installed is not None:
            installed.remove()
        shutil.rmtree(work, ignore_errors=True)

    print()
    if not alive:
        print(f"the program ended after {samples[-1][0] if samples else 0:.0f} s")
        return 1
    after_minute = [s for s in samples if s[0] >= 60]
    if len(after_minute) < 2:
        print("too short to say anything after the first minute")
        return 1
    base, last = after_minute[0], after_minute[-1]
    growth = last[1] - base[1]
    peak = max(s[1] for s in after_minute) - base[1]
    # Least-squares slope of the memory after the first minute.
    n = len(after_minute)
    mean_t = sum(s[0] for s in after_minute) / n
    mean_m = sum(s[1] for s in after_minute) / n
    slope = (sum((s[0] - mean_t) * (s[1] - mean_m) for s in after_minute) /
             sum((s[0] - mean_t) ** 2 for s in after_minute))
    descriptors = sorted({s[2] for s in samples})
    exchanges = last[4]
    print(f"VmRSS at {base[0]:.0f} s: {base[1]} KiB; at {last[0]:.0f} s: {last[1]} KiB; "
          f"growth {growth:+d} KiB (highest {peak:+d} KiB), trend {slope * 60:+.1f} KiB a minute")
    print(f"open descriptors: {', '.join(map(str, descriptors))} "
          f"({'constant' if len(descriptors) == 1 else 'NOT constant'})")
    print(f"exchanges with the server: {exchanges:.0f} in {last[0]:.0f} s; "
          f"CPU {last[3] - base[3]:.2f} s over the last {last[0] - base[0]:.0f} s")
    held = growth < LIMIT_KIB and len(descriptors) == 1
    print("soak held" if held else "soak FAILED")
    return 0 if held else 1


if __name__ == "__main__":
    sys.exit(main())
