#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times VOK's threads, and its peers at the same thread counts, side by side.

    threads.py --build BUILD [--rounds N] [--threads 1,2,3,...]
               [--peers 1,D] [--out DIR]

Inputs: text100m and bin100m, five copies each of text20m and bin20m
(bench/make-data.py), so that every 20 MiB block is a whole copy and each
thread count meets the same blocks. Each command reads standard input and
writes standard output, as in a pipe: BUILD/pvok when it is built, else the
library's driver BUILD/stream.

1. The curve: threads against wall time, CPU time and peak memory,
   compressing and decompressing, in interleaved rounds (every thread count
   once per round, in a shuffled order). The default is the fewest threads
   whose median speed is at least 95% of the best median speed.
2. The peers at 1 thread and at that default: bzip3 -j N, xz -T N, zstd -T N.

Every compressed output is checked: VOK's bytes must be the same at every
thread count, and every round trip must restore the input. Writes
rounds.tsv and peers.tsv (every run) and results.md (the tables) to DIR;
the inputs are kept in BUILD/bench-data.
"""
import argparse
import hashlib
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COPIES = 5
SHARE = 0.95  # of the best speed that the default must reach


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.file_digest(f, "sha256").hexdigest()


def make_inputs(data):
    if not all(os.path.exists(os.path.join(data, n)) for n in ("text20m", "bin20m")):
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "make-data.py"), data],
                       check=True, stdout=subprocess.DEVNULL)
    inputs = []
    for name in ("text", "bin"):
        big = os.path.join(data, f"{name}100m")
        if not os.path.exists(big):
            with open(os.path.join(data, f"{name}20m"), "rb") as f:
                piece = f.read()
            with open(big + ".part", "wb") as f:
                for _ in range(COPIES):
                    f.write(piece)
            os.replace(big + ".part", big)
        inputs.append(big)
    return inputs


def vok_command(build, threads, decompress):
    pvok = os.path.join(build, "pvok")
    if os.path.exists(pvok):
        return [pvok, "-c", f"-j{threads}"] + (["-d"] if decompress else [])
    return [os.path.join(build, "stream"), "-j", str(threads)] + (["-d"] if decompress else [])


PEERS = {
    "bzip3": lambda n, d: ["bzip3", "-d" if d else "-e", "-c", "-j", str(n)],
    "xz": lambda n, d: ["xz", "-d" if d else "-z", "-c", f"-T{n}"],
    "zstd": lambda n, d: ["zstd", "-d" if d else "-z", "-c", "-q", f"-T{n}"],
}


def timed(command, source, target):
    """Runs command < source > target; returns (wall s, CPU s, peak MiB)."""
    with tempfile.NamedTemporaryFile("r", suffix=".time") as report:
        with open(source, "rb") as stdin, open(target, "wb") as stdout:
            subprocess.run(["/usr/bin/time", "-o", report.name, "-f", "%e %U %S %M"] + command,
                           stdin=stdin, stdout=stdout, check=True)
        wall, user, system, peak_kib = report.read().split()
    return float(wall), float(user) + float(system), int(peak_kib) / 1024


def summary(values):
    return statistics.median(values), min(values), max(values)


def fmt(values, digits=2):
    median, low, high = summary(values)
    return f"{median:.{digits}f} ({low:.{digits}f}–{high:.{digits}f})"


def ratio_text(mine, base):
    ratios = [a / b for a, b in zip(mine, base)]  # one pair per round
    return fmt(ratios)


class Runs:
    """The figures of every run, by (input, program, threads, direction)."""

    def __init__(self, path):
        self.figures = {}
        self.log = open(path, "w")
        self.log.write("round\tinput\tprogram\tthreads\tdirection\twall_s\tcpu_s\tpeak_mib\n")

    def add(self, round_, key, figures):
        self.figures.setdefault(key, []).append(figures)
        name, program, threads, direction = key
        self.log.write(f"{round_}\t{name}\t{program}\t{threads}\t{direction}\t"
                       f"{figures[0]:.3f}\t{figures[1]:.3f}\t{figures[2]:.1f}\n")
        self.log.flush()

    def column(self, key, index):
        return [f[index] for f in self.figures[key]]


sizes = {}  # compressed bytes, by (input, program, threads)


def run_rounds(jobs, rounds, runs, work, check):
    """jobs: (key, compress command, decompress command) lists, each run once a round."""
    for r in range(rounds):
        order = list(jobs)
        random.Random(r).shuffle(order)
        for (name, source), key, compress, decompress in order:
            packed = os.path.join(work, "packed")
            restored = os.path.join(work, "restored")
            runs.add(r, key + ("compress",), timed(compress, source, packed))
            check(key, packed)
            sizes[key] = os.path.getsize(packed)
            runs.add(r, key + ("decompress",), timed(decompress, packed, restored))
            if sha256(restored) != sha256_of[source]:
                sys.exit(f"threads.py: {key} did not restore {name}")
        print(f"round {r + 1} of {rounds} done", file=sys.stderr)


sha256_of = {}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--threads", default="1,2,3,4,5,6,8")
    parser.add_argument("--peers", default="1,D", help="thread counts for the peers; D: the default")
    parser.add_argument("--peer-rounds", type=int, default=3)
    parser.add_argument("--out", default=None)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    out = os.path.abspath(args.out or os.path.join(build, "bench-threads"))
    os.makedirs(out, exist_ok=True)
    inputs = make_inputs(os.path.join(build, "bench-data"))
    for path in inputs:
        sha256_of[path] = sha256(path)
    counts = [int(n) for n in args.threads.split(",")]
    runs = Runs(os.path.join(out, "rounds.tsv"))
    work = tempfile.mkdtemp(dir=out)
    vok_bytes = {}

    def check_vok(key, packed):
        name, program, _ = key
        if program != "vok":
            return
        digest = sha256(packed)
        if vok_bytes.setdefault(name, digest) != digest:
            sys.exit(f"threads.py: {key} wrote other bytes than another thread count")

    try:
        jobs = [((os.path.basename(p), p), (os.path.basename(p), "vok", n),
                 vok_command(build, n, False), vok_command(build, n, True))
                for p in inputs for n in counts]
        run_rounds(jobs, args.rounds, runs, work, check_vok)

        lines = [f"# Threads: {args.rounds} interleaved rounds, medians (min–max)", ""]
        defaults = {}
        for direction in ("compress", "decompress"):
            lines += [f"## {direction}", "",
                      "| input | threads | wall s | CPU s | peak MiB | × threads=1 |",
                      "|---|---:|---:|---:|---:|---:|"]
            for path in inputs:
                name = os.path.basename(path)
                base = runs.column((name, "vok", counts[0], direction), 0)
                for n in counts:
                    key = (name, "vok", n, direction)
                    lines.append(f"| {name} | {n} | {fmt(runs.column(key, 0))} | "
                                 f"{fmt(runs.column(key, 1))} | {fmt(runs.column(key, 2), 1)} | "
                                 f"{ratio_text(runs.column(key, 0), base)} |")
            # The default: fewest threads within SHARE of the best speed on every input.
            best = {}
            for path in inputs:
                name = os.path.basename(path)
                medians = {n: statistics.median(runs.column((name, "vok", n, direction), 0))
                           for n in counts}
                best[name] = min(medians.values())
                enough = [n for n in counts if best[name] / medians[n] >= SHARE]
                defaults.setdefault(direction, []).append(min(enough))
            choice = max(defaults[direction])
            lines += ["", f"Fewest threads at {SHARE:.0%} of the best speed: "
                      f"{', '.join(map(str, defaults[direction]))} (by input); default {choice}.", ""]
            defaults[direction] = choice

        peer_counts = sorted({defaults["compress"] if t == "D" else int(t)
                              for t in args.peers.split(",")} |
                             {defaults["decompress"] if t == "D" else int(t)
                              for t in args.peers.split(",")})
        peer_jobs = []
        for path in inputs:
            name = os.path.basename(path)
            for n in peer_counts:
                peer_jobs.append(((name, path), (name, "vok", n),
                                  vok_command(build, n, False), vok_command(build, n, True)))
                for peer, command in PEERS.items():
                    peer_jobs.append(((name, path), (name, peer, n), command(n, False), command(n, True)))
        peer_runs = Runs(os.path.join(out, "peers.tsv"))
        run_rounds(peer_jobs, args.peer_rounds, peer_runs, work, check_vok)
        lines += [f"## Against peers at equal threads ({args.peer_rounds} rounds)", "",
                  "| input | program | threads | size | compress wall s | CPU s | "
                  "decompress wall s | CPU s | peak MiB c/d |",
                  "|---|---|---:|---:|---:|---:|---:|---:|---:|"]
        for path in inputs:
            name = os.path.basename(path)
            for n in peer_counts:
                for program in ["vok"] + list(PEERS):
                    key = (name, program, n)
                    c, d = key + ("compress",), key + ("decompress",)
                    lines.append(
                        f"| {name} | {program} | {n} | {sizes[key]} | "
                        f"{fmt(peer_runs.column(c, 0))} | {fmt(peer_runs.column(c, 1))} | "
                        f"{fmt(peer_runs.column(d, 0))} | {fmt(peer_runs.column(d, 1))} | "
                        f"{statistics.median(peer_runs.column(c, 2)):.0f} / "
                        f"{statistics.median(peer_runs.column(d, 2)):.0f} |")
        with open(os.path.join(out, "results.md"), "w") as f:
            f.write("\n".join(lines) + "\n")
        print("\n".join(lines))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
