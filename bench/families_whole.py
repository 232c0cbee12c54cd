#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times whole compression of hard families: vok against a VOK_DIVBWT build.

    families_whole.py --ours BUILD --divbwt BUILD [--rounds N] [--cpu C]
                      MIB FAMILY PERIOD PERCENT ALPHABET SEED [...]

Each family (six fields, as transform_search prints them, e.g.
"several-periods 4 90 256 1") is written at MIB MiB by BUILD/transform_search
and compressed with one block of MIB MiB by both builds' vok, in N
interleaved rounds (the order alternating). Prints the medians of wall time
and the ratio ours/divbwt, median (min-max); both archives must be the same
bytes.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time


def run(command, pin):
    start = time.perf_counter()
    subprocess.run(pin + command, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--ours", required=True)
    parser.add_argument("--divbwt", required=True)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--cpu", default="")
    parser.add_argument("mib", type=int)
    parser.add_argument("fields", nargs="+")
    args = parser.parse_args()
    if len(args.fields) % 5:
        sys.exit("each family is FAMILY PERIOD PERCENT ALPHABET SEED")
    pin = ["taskset", "-c", args.cpu] if args.cpu else []
    families = [args.fields[i:i + 5] for i in range(0, len(args.fields), 5)]
    print(f"{'family':<36} {'MiB':>4} {'divbwt s':>9} {'ours s':>8}  ratio (min-max)")
    with tempfile.TemporaryDirectory() as scratch:
        source = os.path.join(scratch, "input")
        outputs = {b: os.path.join(scratch, f"out-{i}") for i, b in enumerate((args.ours, args.divbwt))}
        for family in families:
            subprocess.run([os.path.join(args.ours, "transform_search"), "write", str(args.mib), source]
                           + family, check=True)
            times = {args.ours: [], args.divbwt: []}
            for r in range(args.rounds):
                order = (args.ours, args.divbwt) if r % 2 == 0 else (args.divbwt, args.ours)
                for build in order:
                    times[build].append(run([os.path.join(build, "vok"), "-f", f"-b{args.mib}", source,
                                             outputs[build]], pin))
            with open(outputs[args.ours], "rb") as a, open(outputs[args.divbwt], "rb") as b:
                if a.read() != b.read():
                    sys.exit(f"{' '.join(family)}: the archives differ")
            ratios = [o / d for o, d in zip(times[args.ours], times[args.divbwt])]
            name = f"{family[0]} p{family[1]} {family[2]}% a{family[3]} s{family[4]}"
            print(f"{name:<36} {args.mib:>4} {statistics.median(times[args.divbwt]):>9.3f} "
                  f"{statistics.median(times[args.ours]):>8.3f}  {statistics.median(ratios):.2f} "
                  f"({min(ratios):.2f}-{max(ratios):.2f})", flush=True)


if __name__ == "__main__":
    main()
