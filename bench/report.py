#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Summarises the benchmark's rounds: report.py RESULTS.

Reads RESULTS/rounds.tsv (one row per file, program, round and direction,
written by bench/run.sh), RESULTS/cold.tsv (the single runs after idle, when
there are any) and RESULTS/setup.txt (where and what was measured); writes
RESULTS/results.md, a chart per 20 MiB file (RESULTS/<file>.png, through
gnuplot) and prints the README's table rows. Can be run again on saved
rounds to redraw without measuring.
"""
import csv
import os
import re
import statistics
import subprocess
import sys
from collections import defaultdict

CHARTED = ("text20m", "bin20m")
MIB = 2**20

# Colour and point type per program: a family shares a colour, its default
# level is filled and its strongest level open; vok stands out in size and
# is drawn first, under the peers, so that a peer right on it still shows.
STYLES = {
    "vok": ("#d62728", 7, 3.0),
    "bzip2 -9": ("#1f77b4", 5, 1.6),
    "bzip3 -j 1": ("#2ca02c", 9, 1.5),
    "bzip3 -j 1 -b 20": ("#2ca02c", 8, 3.0),
    "xz -T1": ("#9467bd", 13, 1.5),
    "xz -9 -T1": ("#9467bd", 12, 3.0),
    "zstd -T1": ("#ff7f0e", 11, 1.5),
    "zstd -19 -T1": ("#ff7f0e", 10, 3.0),
}


def spread(values, digits):
    """Median and range of a list, e.g. '2.51 (2.47–2.60)'."""
    f = f"{{:.{digits}f}}"
    return f"{f.format(statistics.median(values))} ({f.format(min(values))}–{f.format(max(values))})"


def seconds(values):
    return spread(values, 2 if statistics.median(values) >= 1 else 3)


def load(path):
    """{file: {program: {direction: [(round, wall, user, peak)]}}}, file sizes, packed sizes."""
    rounds = defaultdict(lambda: defaultdict(lambda: defaultdict(list)))
    sizes, packed = {}, {}
    with open(path, newline="") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            name, program = row["file"], row["program"]
            sizes[name] = int(row["bytes"])
            packed[name, program] = int(row["packed"])
            rounds[name][program][row["direction"]].append(
                (int(row["round"]), float(row["wall_s"]), float(row["user_s"]), int(row["peak_kib"]),
                 float(row.get("sys_s") or "nan")))
    return rounds, sizes, packed


def load_cold(path):
    """{file: {program: {(case, direction): {round: (wall, sys)}}}}; empty without cold runs."""
    cold = defaultdict(lambda: defaultdict(lambda: defaultdict(dict)))
    if os.path.exists(path):
        with open(path, newline="") as f:
            for row in csv.DictReader(f, delimiter="\t"):
                cold[row["file"]][row["program"]][row["case"], row["direction"]][int(row["round"])] = (
                    float(row["wall_s"]), float(row["sys_s"]))
    return cold


def ratios(mine, theirs):
    """vok's wall time over the peer's, round by round."""
    theirs = {r: wall for r, wall, *_ in theirs}
    return [wall / theirs[r] for r, wall, *_ in mine if theirs.get(r)]


HEADER = ("| program | size | bits/byte | compress s | user s | MiB/s | decompress s | user s | MiB/s"
          " | peak MiB | vok/peer compress | vok/peer decompress |\n"
          "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")


def timed_table(name, size, programs, runs, packed):
    lines = [HEADER]
    vok = runs["vok"]
    for program in programs:
        cells = [program, str(packed[name, program]), f"{8 * packed[name, program] / size:.3f}"]
        for direction in "cd":
            got = runs[program][direction]
            wall = [w for _, w, *_ in got]
            cells += [seconds(wall), f"{statistics.median(u for _, _, u, *_ in got):.2f}",
                      f"{size / MIB / statistics.median(wall):.1f}"]
        cells.append(f"{max(p for d in 'cd' for _, _, _, p, _ in runs[program][d]) / 1024:.1f}")
        for direction in "cd":
            cells.append("1" if program == "vok" else
                         spread(ratios(vok[direction], runs[program][direction]), 2))
        lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


def cold_table(runs, cold, freed):
    """The interleaved median, then the cold rounds: back to back, after
    idle, and after another program used and freed memory, wall and system
    seconds; each cold run over the back-to-back run of its round."""
    lines = ["| program | | interleaved s | back to back s | sys s | after idle s | sys s | idle / back to back"
             f" | after {freed} MiB freed s | sys s | freed / back to back |",
             "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|"]
    for program, cases in cold.items():
        for direction, what in (("c", "compress"), ("d", "decompress")):
            cells = [program, what, seconds([w for _, w, *_ in runs[program][direction]])]
            warm = cases["b2b", direction]
            for case in ("b2b", "idle", "freed"):
                got = cases[case, direction]
                cells += [seconds([w for w, _ in got.values()]),
                          f"{statistics.median(t for _, t in got.values()):.2f}"]
                if case != "b2b":
                    cells.append(spread([got[r][0] / warm[r][0] for r in got if r in warm], 2))
            lines.append("| " + " | ".join(cells) + " |")
    return "\n".join(lines)


def sizes_table(name, size, programs, packed):
    lines = ["| program | size | bits/byte |", "|---|---:|---:|"]
    for program in programs:
        lines.append(f"| {program} | {packed[name, program]} | {8 * packed[name, program] / size:.3f} |")
    return "\n".join(lines)


def chart(name, size, programs, runs, packed, rounds, out):
    points = []
    for program in programs:
        speed = [size / MIB / statistics.median(w for _, w, *_ in runs[program][d]) for d in "cd"]
        points.append((program, speed[0], speed[1], 8 * packed[name, program] / size))
    data = out + ".dat"
    with open(data, "w") as f:
        for program, c, d, bits in points:
            f.write(f'"{program}" {c:.4f} {d:.4f} {bits:.5f}\n')
    bits = [p[3] for p in points]
    pad = (max(bits) - min(bits)) * 0.08 or 0.05
    what = "text" if name.startswith("text") else "executables and libraries"
    script = [
        'set terminal pngcairo size 1200,560 font "sans,11"',
        f'set output "{out}"',
        "set multiplot",
        f'set label 1 "{name}: 20 MiB of {what}; one thread, median of {rounds} rounds; lower is smaller, '
        'right is faster" at screen 0.5, 0.96 center font "sans,13"',
        "set logscale x",
        "set grid",
        f"set yrange [{min(bits) - pad:.4f}:{max(bits) + pad:.4f}]",
        'set ylabel "compressed size, bits per byte"',
        "set tmargin at screen 0.86",
        "set bmargin at screen 0.12",
    ]
    vok = programs.index("vok")
    order = [vok] + [i for i, p in enumerate(programs) if p != "vok"]
    for column, direction, left, right, key in ((2, "compress", 0.06, 0.39, False),
                                                (3, "decompress", 0.45, 0.78, True)):
        speeds = [p[column - 1] for p in points]
        script += [
            f"set lmargin at screen {left}",
            f"set rmargin at screen {right}",
            f"set xrange [{min(speeds) / 1.6:.4f}:{max(speeds) * 1.6:.4f}]",
            f'set xlabel "{direction} speed, MiB/s (log scale)"',
            f'set title "{direction}"',
            "set key at screen 0.99, 0.86 right top box spacing 1.5 width 1" if key else "unset key",
        ]
        plots = []
        for i in order:
            colour, point, scale = STYLES.get(programs[i], ("#000000", 6, 1.8))
            title = "{/:Bold vok}" if programs[i] == "vok" else programs[i]
            plots.append(f'"{data}" every ::{i}::{i} using {column}:4 with points lc rgb "{colour}" '
                         f'pt {point} ps {scale} lw 2 title "{title}"')
        script.append("plot " + ", \\\n     ".join(plots))
        script.append("unset label 1")
    script.append("unset multiplot")
    subprocess.run(["gnuplot"], input="\n".join(script) + "\n", text=True, check=True)
    os.remove(data)


def main():
    results = sys.argv[1]
    meta_path = os.path.join(results, "setup.txt")
    with open(meta_path) as f:
        meta = dict(line.rstrip("\n").split(": ", 1) for line in f if ": " in line)
    meta_lines = open(meta_path).read().splitlines()
    rounds, sizes, packed = load(os.path.join(results, "rounds.tsv"))
    cold = load_cold(os.path.join(results, "cold.tsv"))
    setting = re.search(r"after (\S+) s idle.* (\S+) MiB", meta.get("cold rounds", ""))
    idle, freed = setting.groups() if setting else ("?", "?")
    programs = meta["programs"].split(", ")
    runs = meta["rounds"].split()[0]
    names = [n for n in CHARTED if n in rounds] + [n for n in rounds if n not in CHARTED]
    out = [
        "# vok against its peers",
        "",
        f"One thread each, side by side in one run: {runs} rounds, in each of which every",
        "program compresses and decompresses the file once (taking turns), and every round",
        "trip is checked. Times are wall-clock seconds, median (min–max) over the rounds;",
        "user s is the median user CPU time; MiB/s is from the median wall time. The",
        "ratios are vok's wall time over the peer's in the same round, median (min–max):",
        "**below 1, vok is faster**. Peak MiB is the largest resident set of either",
        "direction. Files under 1 MB get one round and sizes only: their times would",
        "mostly measure starting a process. Made by `make bench` (bench/run.sh); the",
        "data is described in bench/make-data.py, each round in rounds.tsv.",
        "",
        "The cold tables are what one run by a user sees. In each cold round vok and bzip3",
        f"run back to back (once not counted, then timed), then alone after {idle} s of sleep",
        f"(after idle), then after the sleep and right after another process used and freed {freed} MiB",
        "(freed; bench/use-memory.py): median (min–max) of the rounds (cold.tsv). Interleaved",
        "is the median of the rounds above; sys s is system CPU time, the kernel's (mostly",
        "page faults); the ratios are each cold run over the back-to-back run of its round.",
        "",
        "## Setup",
        "",
    ] + [f"- {line}" for line in meta_lines]
    readme = []
    for name in names:
        size = sizes[name]
        timed = size >= 1000000
        table = (timed_table(name, size, programs, rounds[name], packed) if timed
                 else sizes_table(name, size, programs, packed))
        out += ["", f"## {name} ({size} bytes)", "", table]
        if name in CHARTED:
            out += ["", f"![{name}: bits per byte against speed]({name}.png)"]
            chart(name, size, programs, rounds[name], packed, runs, os.path.join(results, name + ".png"))
            readme += [f"{name}:", "", table, ""]
        if name in cold:
            table = cold_table(rounds[name], cold[name], freed)
            out += ["", f"{name}, one run at a time (cold):", "", table]
            readme += [f"{name}, one run at a time:", "", table, ""]
    with open(os.path.join(results, "results.md"), "w") as f:
        f.write("\n".join(out) + "\n")
    print(f"\nWritten: {results}/results.md, rounds.tsv and "
          + ", ".join(f"{n}.png" for n in CHARTED if n in rounds))
    print("\nREADME table rows:\n")
    print("\n".join(readme))


main()
