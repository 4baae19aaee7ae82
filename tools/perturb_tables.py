#!/usr/bin/env python3
"""Tries the accuracy net (tests/theories/erfa_accuracy_test.cpp) on slipped
coefficients.

For a sample of rows of the generated tables theories/moon_elp_tables.cpp,
theories/vsop_tables.cpp and theories/nutation_tables.cpp, the script changes
one coefficient by 1 %, rebuilds the net's test program, runs it, and reports
whether the net failed and how far the change moved this code's results: the
largest |perturbed - unperturbed| over the net's instants divided by the
net's tolerance at that instant. A change that moves a result by more than
its tolerance (ratio > 1) must make the net fail; the script marks every row
where that does not hold, and exits with 1 if there is one. The file is restored after each row, whatever
happens, and the program is rebuilt from the restored tables at the end.

Rows are sampled in each table by the size of their amplitude, from the
largest to the smallest, so that the report shows how small a term the net
still sees. Nutation amplitudes are integers (0.0001"): 1 % of a small one
rounds to nothing, so it changes by one unit, and the report gives the change
actually made.

usage: tools/perturb_tables.py BUILD_DIR [--per-table N] [--largest N] [--report FILE]

BUILD_DIR is a configured build tree of this source tree (tests on), e.g.
cmake -S . -B build -G Ninja -DKELVARON_BUILD_BENCH=OFF.
"""

import argparse
import math
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
TARGET = "theories_erfa_tests"
PROGRAM = Path("tests/theories") / TARGET
ARCSEC_TURN = 1296000.0

# Table file, the net's dump it moves, and for each array the index of the
# perturbed field within a row (negative: from the end) and a label.
TABLES = [
    ("theories/moon_elp_tables.cpp", "moon", -1, "amplitude"),
    ("theories/vsop_tables.cpp", "sun", 0, "amplitude"),
]
# Nutation: every coefficient column is sampled on its own.
NUTATION = ("theories/nutation_tables.cpp", "nutation",
            [(5, "dpsi"), (6, "dpsi rate"), (7, "deps"), (8, "deps rate")])

ARRAY_RE = re.compile(r"constexpr\s+\w+\s+(k\w+)\[\]\s*=\s*\{")
ROW_RE = re.compile(r"^(\s*)\{(.*)\},\s*$")


def split_fields(body):
    """Top-level comma-separated fields of a row body, braces kept whole."""
    fields, depth, cur = [], 0, ""
    for ch in body:
        if ch == "{":
            depth += 1
        elif ch == "}":
            depth -= 1
        if ch == "," and depth == 0:
            fields.append(cur.strip())
            cur = ""
        else:
            cur += ch
    fields.append(cur.strip())
    return fields


def table_rows(text):
    """(array name, row number, line index, fields) of every row."""
    rows, array, k = [], None, 0
    for i, line in enumerate(text.splitlines()):
        m = ARRAY_RE.search(line)
        if m:
            array, k = m.group(1), 0
            continue
        if array is None:
            continue
        if line.strip() == "};":
            array = None
            continue
        r = ROW_RE.match(line)
        if r:
            rows.append((array, k, i, split_fields(r.group(2))))
            k += 1
    return rows


def perturbed_value(text):
    """The field 1 % larger; integers by at least one unit."""
    if re.fullmatch(r"-?\d+", text):
        v = int(text)
        new = int(round(v * 1.01))
        if new == v:
            new = v + (1 if v > 0 else -1)
        return str(new), v, new
    v = float(text)
    new = v * 1.01
    return repr(new), v, new


def sample(candidates, n, largest):
    """The `largest` rows with the largest |value|, and n rows spread over the
    ranking by |value| (the largest and the smallest among them): where the
    net stops seeing a change is usually among the large terms."""
    ranked = sorted(candidates, key=lambda c: -abs(c[1]))
    if len(ranked) <= n + largest:
        return ranked
    picks = set(range(largest)) | {round(i * (len(ranked) - 1) / (n - 1)) for i in range(n)}
    return [ranked[p] for p in sorted(picks)]


def read_dump(path):
    with open(path) as f:
        header = f.readline().rstrip("\n").split("\t")
        rows = [list(map(float, line.split("\t"))) for line in f if line.strip()]
    return header, rows


def moved(base, pert):
    """Largest |perturbed - unperturbed| / tolerance per quantity."""
    header, b = base
    _, p = pert
    result = {}
    for col in range(1, len(header), 2):
        name = header[col]
        worst = 0.0
        for rb, rp in zip(b, p):
            d = rp[col] - rb[col]
            if name == "longitude":  # arcseconds in [0, 360 degrees): across the turn
                d = (d + ARCSEC_TURN / 2) % ARCSEC_TURN - ARCSEC_TURN / 2
            worst = max(worst, abs(d) / rb[col + 1])
        result[name] = worst
    return result


class Runner:
    def __init__(self, build):
        self.build = build

    def rebuild(self):
        r = subprocess.run(["nice", "cmake", "--build", str(self.build), "--target", TARGET],
                           capture_output=True, text=True)
        if r.returncode != 0:
            sys.exit("build failed:\n" + r.stdout[-3000:] + r.stderr[-3000:])

    def run(self, dump_dir):
        os.makedirs(dump_dir, exist_ok=True)
        env = dict(os.environ, KELVARON_ACCURACY_DUMP=str(dump_dir))
        r = subprocess.run([str(self.build / PROGRAM)], env=env, capture_output=True, text=True)
        return r.returncode != 0, r.stdout


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("build", type=Path)
    ap.add_argument("--per-table", type=int, default=6,
                    help="rows sampled in each array and nutation column (default 6)")
    ap.add_argument("--largest", type=int, default=4,
                    help="rows with the largest amplitudes tried in each array besides (default 4)")
    ap.add_argument("--report", type=Path, help="also write the report to this file")
    args = ap.parse_args()
    build = args.build.resolve()
    runner = Runner(build)

    work = Path(tempfile.mkdtemp(prefix="perturb_tables."))
    runner.rebuild()
    failed, out = runner.run(work / "base")
    if failed:
        sys.exit("the net fails on the unchanged tables:\n" + out[-3000:])
    bases = {name: read_dump(work / "base" / f"{name}.tsv") for name in ("moon", "sun", "nutation")}

    jobs = []  # (file, dump, array, row, line, field index, label)
    for rel, dump, field, label in TABLES:
        text = (ROOT / rel).read_text()
        by_array = {}
        for array, k, line, fields in table_rows(text):
            v = float(fields[field])
            if v != 0.0:
                by_array.setdefault(array, []).append(((array, k, line, field), v))
        for array, cands in by_array.items():
            for (a, k, line, f), _ in sample(cands, args.per_table, args.largest):
                jobs.append((rel, dump, a, k, line, f, label))
    rel, dump, columns = NUTATION
    rows = table_rows((ROOT / rel).read_text())
    for field, label in columns:
        cands = [((a, k, line, field), float(fs[field])) for a, k, line, fs in rows if float(fs[field]) != 0.0]
        for (a, k, line, f), _ in sample(cands, args.per_table * 2, args.largest):
            jobs.append((rel, dump, a, k, line, f, label))

    lines = []

    def emit(s=""):
        print(s, flush=True)
        lines.append(s)

    emit(f"{'table':<10} {'array':<13} {'row':>3} {'coefficient':<10} {'from':>22} {'to':>22} "
         f"{'moved / tolerance':<40} net")
    summary = {}
    inconsistent = 0
    try:
        for rel, dump, array, k, line, field, label in jobs:
            path = ROOT / rel
            original = path.read_text()
            src = original.splitlines(keepends=True)
            m = ROW_RE.match(src[line].rstrip("\n"))
            fields = split_fields(m.group(2))
            new_text, old, new = perturbed_value(fields[field])
            fields[field] = new_text
            src[line] = f"{m.group(1)}{{{', '.join(fields)}}},\n"
            try:
                path.write_text("".join(src))
                runner.rebuild()
                failed, _ = runner.run(work / "pert")
            finally:
                path.write_text(original)
            ratios = moved(bases[dump], read_dump(work / "pert" / f"{dump}.tsv"))
            worst = max(ratios.values())
            # A change beyond the tolerance must fail the net. One below it may
            # fail it too, where it adds to the yardstick's own difference.
            missed = worst > 1.0 and not failed
            if missed:
                inconsistent += 1
            mark = "FAILED" if failed else "passed"
            if missed:
                mark += "  <-- MISSED: moved beyond the tolerance"
            elif failed and worst <= 1.0:
                mark += " (below the tolerance, on top of the yardstick's own difference)"
            shown = ", ".join(f"{q} {r:.3g}" for q, r in ratios.items())
            emit(f"{dump:<10} {array:<13} {k:>3} {label:<10} {old!s:>22} {new!s:>22} {shown:<40} {mark}")
            key = (dump, array if dump != "nutation" else label)
            s = summary.setdefault(key, {"seen": [], "unseen": []})
            (s["seen"] if failed else s["unseen"]).append((abs(old), worst))
    finally:
        runner.rebuild()

    emit()
    emit("Per array (nutation: per column): smallest |coefficient| the net saw, "
         "largest it did not see (with its moved/tolerance)")
    for (dump, array), s in summary.items():
        seen = min(s["seen"], default=None)
        unseen = max(s["unseen"], default=None)
        emit(f"  {dump:<9} {array:<13} seen down to {seen[0] if seen else '-'!s:<18} "
             f"not seen: {(f'{unseen[0]} (ratio {unseen[1]:.3g})') if unseen else 'none'}")
    emit()
    emit(f"{len(jobs)} coefficients tried; {inconsistent} moved a result beyond its tolerance "
         "and the net did not fail.")
    if args.report:
        args.report.write_text("\n".join(lines) + "\n")
    return 1 if inconsistent else 0


if __name__ == "__main__":
    sys.exit(main())
