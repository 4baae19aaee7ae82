#!/usr/bin/python3
# running_cost.py KELVARON YARDSTICK CHRONYD [--runs N] [--ticks N] [--also KELVARON]
#
# What the running window costs, beside a Qt Widgets program that shows one
# label and sets it every second (the yardstick): the time from start to the
# first painted window, the resident memory after the ticks, and the
# processor time a tick takes, without an exchange with the server and with
# one on every tick. Run by running_cost.sh inside a fresh network namespace;
# see harness.py for how each figure is taken.
import argparse
import os
import shutil
import statistics
import sys
import tempfile
import time

import harness

SETTLE_SECONDS = 5.0  # after the first paint, before the ticks are counted


def startup_times(watcher, programs, runs):
    """Seconds to the first painted window, `runs` times for each program,
    taken in turn so that a busy moment of the machine falls on both; one run
    each beforehand, not counted, brings the files into the page cache."""
    times = {name: [] for name in programs}
    for run in range(runs + 1):
        for name, (args, env) in programs.items():
            process, seconds = watcher.launch(args, env, stdout=harness.subprocess.DEVNULL,
                                              stderr=harness.subprocess.DEVNULL)
            harness.stop(process)
            if seconds is None:
                raise RuntimeError(f"{name}: no painted window within the time allowed")
            if run > 0:
                times[name].append(seconds)
            time.sleep(0.5)
    return times


def ticking(watcher, name, args, env, ticks, log_folder):
    """One run of `ticks` seconds after the window has settled: processor
    time a tick, resident memory at the end, SNTP exchanges made."""
    log_path = os.path.join(log_folder, name.replace(" ", "_") + ".stderr")
    with open(log_path, "w") as log:
        process, seconds = watcher.launch(args, env, stdout=harness.subprocess.DEVNULL, stderr=log)
    try:
        if seconds is None:
            raise RuntimeError(f"{name}: no painted window within the time allowed")
        time.sleep(SETTLE_SECONDS)
        pid = process.pid
        t0, cpu0, fine0, sent0 = time.monotonic(), harness.cpu_seconds(pid), harness.cpu_seconds_fine(pid), \
            harness.udp_datagrams_sent()
        time.sleep(ticks)
        t1, cpu1, fine1, sent1 = time.monotonic(), harness.cpu_seconds(pid), harness.cpu_seconds_fine(pid), \
            harness.udp_datagrams_sent()
        memory = harness.rss_kib(pid)
        if process.poll() is not None:
            raise RuntimeError(f"{name}: ended with exit code {process.returncode}")
    finally:
        harness.stop(process)
    with open(log_path) as log:
        errors = log.read().strip()
    if errors:
        print(f"{name}'s stderr: {errors}")
    elapsed_ticks = t1 - t0  # one tick a second
    return {
        "cpu_ms": (cpu1 - cpu0) * 1000 / elapsed_ticks,
        "cpu_fine_ms": (fine1 - fine0) * 1000 / elapsed_ticks,
        "rss": memory,
        "exchanges": (sent1 - sent0) / 2,
        "ticks": elapsed_ticks,
    }


def row(label, ours, theirs, unit, digits, target=""):
    ratio = f"{ours / theirs:6.2f}" if theirs else "     -"
    print(f"{label:<56} {ours:>10.{digits}f} {unit:<3} {theirs:>10.{digits}f} {unit:<3} {ratio}  {target}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("kelvaron")
    parser.add_argument("yardstick")
    parser.add_argument("chronyd")
    parser.add_argument("--runs", type=int, default=21, help="start-ups of each program (median)")
    parser.add_argument("--ticks", type=int, default=60, help="ticks (seconds) each CPU figure covers")
    parser.add_argument("--also", metavar="KELVARON",
                        help="another build's kelvaron (e.g. main's) whose start-up is taken in the same turns, "
                             "so that a busy machine weighs on both alike")
    options = parser.parse_args()

    work = tempfile.mkdtemp(prefix="kelvaron-running-cost-")
    installed = None
    other = None
    try:
        harness.prepare(options.chronyd, work)
        installed = harness.Installed(options.kelvaron)
        if options.also:
            other = harness.Installed(options.also)
        watcher = harness.PaintWatcher()

        kelvaron = [installed.exe]
        yardstick = [options.yardstick]
        env = harness.program_environment()

        load_before = harness.load_average()
        print(f"start-up: {options.runs} runs of each program, in turn, after one that is not counted",
              flush=True)
        programs = {"kelvaron": (kelvaron, env), "yardstick": (yardstick, env)}
        if other is not None:
            programs["also"] = ([other.exe], env)
        times = startup_times(watcher, programs, options.runs)

        print(f"ticks: {options.ticks} s of each program after its window settled", flush=True)
        runs = {
            "yardstick": ticking(watcher, "yardstick", yardstick, env, options.ticks, work),
            "default": ticking(watcher, "kelvaron default poll", kelvaron, env, options.ticks, work),
            "never": ticking(watcher, "kelvaron poll 86400", kelvaron,
                             harness.program_environment({"KELVARON_POLL_SECONDS": "86400"}),
                             options.ticks, work),
            "every": ticking(watcher, "kelvaron poll 1", kelvaron,
                             harness.program_environment({"KELVARON_POLL_SECONDS": "1"}),
                             options.ticks, work),
        }
        watcher.close()
        load_after = harness.load_average()
    finally:
        harness.stop_all()
        for program in (installed, other):
            if program is not None:
                program.remove()
        shutil.rmtree(work, ignore_errors=True)

    # Other work on the machine lengthens start-ups more than it changes
    # processor time; the load says how far to trust the first line.
    print(f"load average (1 min) before: {load_before}, after: {load_after}")
    k, y = times["kelvaron"], times["yardstick"]
    yard = runs["yardstick"]
    print()
    print(f"{'':<56} {'kelvaron':>14} {'yardstick':>14} {'ratio':>6}")
    row("start-up to the first painted window, median", statistics.median(k) * 1000,
        statistics.median(y) * 1000, "ms", 1, "target <= 1.3")
    spread = lambda v: f"{min(v) * 1000:.0f}..{max(v) * 1000:.0f} ms"
    print(f"{'  fastest..slowest':<56} {spread(k):>14} {spread(y):>14}")
    if "also" in times:
        a = times["also"]
        row("  --also's kelvaron, median", statistics.median(a) * 1000, statistics.median(y) * 1000, "ms", 1,
            "target <= 1.3")
        print(f"{'  fastest..slowest':<56} {spread(a):>14}")
        # Each turn started the programs one after the other: the turn's
        # difference leaves out what the machine did to both.
        paired = statistics.median(ki - ai for ki, ai in zip(k, a)) * 1000
        label = "  this kelvaron minus --also's, median of the turns"
        print(f"{label:<56} {paired:>+10.1f} ms")
    memory = runs["default"]["rss"]
    row(f"resident memory after {options.ticks + SETTLE_SECONDS:.0f} ticks (VmRSS)", memory["VmRSS"] / 1024,
        yard["rss"]["VmRSS"] / 1024, "MiB", 1, "target <= 1.3")
    row("  anonymous (RssAnon)", memory["RssAnon"] / 1024, yard["rss"]["RssAnon"] / 1024, "MiB", 1)
    row("  files (RssFile)", memory["RssFile"] / 1024, yard["rss"]["RssFile"] / 1024, "MiB", 1)
    row("  shared memory (RssShmem)", memory["RssShmem"] / 1024, yard["rss"]["RssShmem"] / 1024, "MiB", 1)
    for key, label, target in (
            ("default", "CPU a tick (utime+stime), default poll of 16 s", "target < 2 ms"),
            ("never", "CPU a tick (utime+stime), no exchange (poll 86400 s)", "target < 2 ms"),
            ("every", "CPU a tick (utime+stime), an exchange on each", "")):
        r = runs[key]
        row(label, r["cpu_ms"], yard["cpu_ms"], "ms", 2, target)
        row("  the same to the nanosecond (schedstat)", r["cpu_fine_ms"], yard["cpu_fine_ms"], "ms", 3)
        print(f"{'  exchanges in the ticks counted':<56} {r['exchanges']:>10.0f} of {r['ticks']:.0f} ticks")
    failed = []
    if statistics.median(k) > 1.3 * statistics.median(y):
        failed.append("start-up")
    if memory["VmRSS"] > 1.3 * yard["rss"]["VmRSS"]:
        failed.append("memory")
    if runs["default"]["cpu_ms"] >= 2.0 or runs["never"]["cpu_ms"] >= 2.0:
        failed.append("CPU a tick")
    print()
    print("targets missed: " + ", ".join(failed) if failed else "every target met")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
