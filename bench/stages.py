#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Times vok's stages against the build of a reference commit, side by side.

Builds the reference commit beside the working tree, checks that both
compress every benchmark input to the same bytes at three block sizes
(and that the working tree restores them), then times in interleaved
rounds, one process per run pinned to one core: the encoder, the decoder
and the inverse transform alone (bench/stages.cpp, built against each
tree's library), and the whole compressor and decompressor. Prints the
median and min-max ns per byte of each, and the ratio to the reference.
Then times the whole programs as one run by a user finds the machine:
each run back to back, then alone after some seconds of sleep, then also
right after another process used and freed a few hundred MiB
(bench/use-memory.py), with the system time.

Everything it makes goes under build/: the reference's source and build
in build/bench-baseline/COMMIT, the benchmark data in build/bench-data, the rest
in build/bench-stages.
"""
import argparse
import concurrent.futures
import filecmp
import os
import shlex
import statistics
import subprocess
import sys
import time

REFERENCE = "45605a5"  # the default; --reference names another commit
# Stages of the driver, each timed alone; then the whole programs.
DRIVER_STAGES = ["encode", "decode", "inverse"]
PROGRAM_STAGES = ["compress", "decompress"]
BLOCK_OPTIONS = [["-b1"], ["-b4"], []]  # and the default, 20 MiB
INPUTS = ["text20m", "bin20m"]


def run(command, **kwargs):
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
    if result.returncode != 0:
        sys.exit(f"failed ({result.returncode}): {shlex.join(map(str, command))}\n"
                 + result.stderr.decode(errors="replace"))
    return result.stdout.decode()


def build_reference(root, out):
    source, build = os.path.join(out, "src"), os.path.join(out, "build")
    if not os.path.isdir(source):
        os.makedirs(source)
        archive = subprocess.Popen(["git", "-C", root, "archive", REFERENCE], stdout=subprocess.PIPE)
        run(["tar", "-x", "-C", source], stdin=archive.stdout)
        if archive.wait() != 0:
            sys.exit(f"git archive {REFERENCE} failed")
    run(["cmake", "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF"])
    # The library target of the tree: vok_lib, or vok_core in older trees.
    targets = run(["cmake", "--build", build, "--target", "help"])
    library = "vok_lib" if "vok_lib" in targets else "vok_core"
    run(["cmake", "--build", build, "-j8", "--target", "vok", library])
    return source, build


def build_driver(root, source, build, out):
    """The driver against the tree's library: lib/ and vok_lib, or in older
    trees src/ and vok_core."""
    cxx = os.environ.get("CXX", "g++")
    libs = run(["pkg-config", "--libs", "libdivsufsort"]).split()
    include, library = os.path.join(source, "lib"), os.path.join(build, "libvok_lib.a")
    if not os.path.exists(library):
        include, library = os.path.join(source, "src"), os.path.join(build, "libvok_core.a")
    run([cxx, "-O2", "-std=c++20", "-Wall", "-Wextra", "-I", include,
         os.path.join(root, "bench", "stages.cpp"), library, *libs, "-o", out])
    return out


def fresh(target, *sources):
    return os.path.exists(target) and all(
        os.path.getmtime(target) >= os.path.getmtime(s) for s in sources)


def files_of(folder):
    return sorted(os.path.join(folder, f) for f in os.listdir(folder)
                  if os.path.isfile(os.path.join(folder, f)))


def check_identical(trees, folders, data, work, jobs):
    """Both trees' compressed files of every input and block size are the
    same bytes, and the working tree restores each one."""
    inputs = [path for folder in folders for path in files_of(folder)]
    inputs += [os.path.join(data, name) for name in INPUTS]
    os.makedirs(work, exist_ok=True)

    def one(path, options):
        tag = os.path.basename(path) + "".join(options)
        files = {}
        for name, tree in trees.items():
            files[name] = os.path.join(work, f"{tag}.{name}.vok")
            run([tree["vok"], *options, "-f", path, files[name]])
        restored = os.path.join(work, tag + ".restored")
        run([trees["new"]["vok"], "-d", "-f", files["new"], restored])
        problems = []
        # Compared piece by piece: this process's own peak memory would
        # show in the peak of every program it starts later.
        if not filecmp.cmp(files["new"], files["reference"], shallow=False):
            problems.append(f"{tag}: compressed files differ from {REFERENCE}'s")
        if not filecmp.cmp(restored, path, shallow=False):
            problems.append(f"{tag}: not restored exactly")
        for f in [*files.values(), restored]:
            os.remove(f)
        return problems

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        results = [pool.submit(one, p, o) for p in inputs for o in BLOCK_OPTIONS]
        problems = [p for r in results for p in r.result()]
    if problems:
        sys.exit("BYTE-IDENTITY CHECK FAILED:\n  " + "\n  ".join(problems))
    print(f"identical to {REFERENCE}: {len(inputs)} inputs x {len(BLOCK_OPTIONS)} block sizes")


def timed(command):
    """Wall nanoseconds, peak resident KiB and what one pinned process
    printed; its system seconds in timed.system."""
    start = time.perf_counter_ns()
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    elapsed = time.perf_counter_ns() - start
    output = process.stdout.read().decode()
    if status != 0:
        sys.exit(f"failed: {shlex.join(map(str, command))}\n" + process.stderr.read().decode())
    timed.system = usage.ru_stime
    return elapsed, usage.ru_maxrss, output


def program_command(stage, tree, path, prep, scratch):
    if stage == "compress":
        return [tree["vok"], "-f", path, scratch]
    return [tree["vok"], "-d", "-f", os.path.join(prep, "file.vok"), scratch]


def huge_page_settings():
    settings = []
    for name in ("enabled", "defrag"):
        try:
            with open(f"/sys/kernel/mm/transparent_hugepage/{name}") as f:
                settings.append(f"{name} {f.read().strip()}")
        except OSError:
            settings.append(f"{name} ?")
    return "transparent huge pages: " + ", ".join(settings)


def cold_runs(args, trees, data, out, pin):
    """Each program of each tree back to back (a run not counted, then one
    timed), then alone after args.idle seconds of sleep ("idle"), then
    after the sleep and right after another process used and freed
    args.freed MiB ("freed"); wall and system seconds, and each cold run
    over the back-to-back run just before it."""
    use_memory = [sys.executable, os.path.join(os.path.dirname(__file__), "use-memory.py"), str(args.freed)]
    stages = [s for s in args.stages.split(",") if s in PROGRAM_STAGES]
    cases = ("back to back", "idle", "freed")
    cold = {}  # (stage, input, tree, case) -> [(wall s, system s)]
    for round_ in range(args.cold_rounds):
        order = ["reference", "new"] if round_ % 2 == 0 else ["new", "reference"]
        for name in INPUTS:
            path, prep = os.path.join(data, name), os.path.join(out, "prep", name)
            for stage in stages:
                for tree in order:
                    command = pin + program_command(stage, trees[tree], path, prep,
                                                    os.path.join(out, f"scratch.{tree}"))
                    timed(command)
                    for case in cases:
                        if case != "back to back":
                            time.sleep(args.idle)
                        if case == "freed":
                            run(use_memory)
                        elapsed, _, _ = timed(command)
                        cold.setdefault((stage, name, tree, case), []).append((elapsed / 1e9, timed.system))
        print(f"cold round {round_ + 1} of {args.cold_rounds} done", file=sys.stderr)

    lines = [f"{args.cold_rounds} cold rounds: each program back to back, then alone after {args.idle} s of "
             f"sleep (idle), then also right after {args.freed} MiB used and freed (freed); wall s median "
             "(min-max), system s median; x b2b = median of each run over the back-to-back one before it",
             huge_page_settings(),
             f"{'stage':<11}{'input':<9}{'case':<14}"
             f"{REFERENCE + ' wall':<22}{'sys':<6}{'x b2b':<7}{'new wall':<22}{'sys':<6}{'x b2b':<7}new / ref"]
    for stage in stages:
        for name in INPUTS:
            for case in cases:
                cells, medians = "", []
                for tree in ("reference", "new"):
                    got = cold[stage, name, tree, case]
                    warm = cold[stage, name, tree, "back to back"]
                    wall = [w for w, _ in got]
                    medians.append(statistics.median(wall))
                    ratio = statistics.median(a / b for (a, _), (b, _) in zip(got, warm))
                    figure = f"{medians[-1]:.3f} ({min(wall):.3f}-{max(wall):.3f})"
                    cells += f"{figure:<22}{statistics.median(t for _, t in got):<6.2f}{ratio:<7.2f}"
                lines.append(f"{stage:<11}{name:<9}{case:<14}{cells}{medians[1] / medians[0]:.3f}")
    return "\n".join(lines)


def spread(values):
    return f"{statistics.median(values):7.2f} ({min(values):.2f}-{max(values):.2f})"


def main():
    global REFERENCE
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", default="build", help="the working tree's release build")
    parser.add_argument("--corpus", help="a folder of more files for the byte-identity check")
    parser.add_argument("--reference", default=REFERENCE, help="the commit to compare with")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--core", default="2", help="the core the timed runs are pinned to")
    parser.add_argument("--stages", default=",".join(DRIVER_STAGES + PROGRAM_STAGES))
    parser.add_argument("--check", choices=["yes", "no", "only"], default="yes",
                        help="the byte-identity check first, not at all, or alone")
    parser.add_argument("--jobs", type=int, default=4, help="parallel runs of the check")
    parser.add_argument("--cold-rounds", type=int, default=3,
                        help="rounds of single runs after idle (0: none)")
    parser.add_argument("--idle", type=float, default=5, help="seconds of sleep before each cold run")
    parser.add_argument("--freed", type=int, default=400,
                        help="MiB another process uses and frees before the second kind of cold run")
    args = parser.parse_args()
    REFERENCE = args.reference
    root = os.path.abspath(os.path.dirname(os.path.dirname(__file__)))
    out = os.path.join(root, "build", "bench-stages")
    data = os.path.join(root, "build", "bench-data")
    os.makedirs(out, exist_ok=True)
    stages = args.stages.split(",")
    unknown = set(stages) - set(DRIVER_STAGES + PROGRAM_STAGES)
    if unknown:
        sys.exit(f"unknown stages: {', '.join(sorted(unknown))}")

    source, build = build_reference(root, os.path.join(root, "build", "bench-baseline", REFERENCE))
    new_build = os.path.abspath(args.build)
    trees = {
        "reference": {"vok": os.path.join(build, "vok"),
                      "stages": build_driver(root, source, build, os.path.join(out, "stages-reference"))},
        "new": {"vok": os.path.join(new_build, "vok"),
                "stages": build_driver(root, root, new_build, os.path.join(out, "stages-new"))},
    }

    # Made again each time (seconds): an older text20m may be there.
    os.makedirs(data, exist_ok=True)
    run([sys.executable, os.path.join(root, "bench", "make-data.py"), data])
    if args.check != "no":
        # The test's sample files too, and the corpus when one is given.
        samples = os.path.join(out, "samples")
        run([sys.executable, os.path.join(root, "tests", "support", "make_samples.py"), samples])
        folders = [os.path.join(root, "tests", "samples"), samples]
        folders += [args.corpus] if args.corpus else []
        check_identical(trees, folders, data, os.path.join(out, "check"), args.jobs)
    if args.check == "only":
        return

    # Each stage's input, made once by the reference build.
    for name in INPUTS:
        prep = os.path.join(out, "prep", name)
        os.makedirs(prep, exist_ok=True)
        path = os.path.join(data, name)
        if not fresh(os.path.join(prep, "block.coded"), path, trees["reference"]["stages"]):
            run([trees["reference"]["stages"], "prepare", path, prep])
        if not fresh(os.path.join(prep, "file.vok"), path, trees["reference"]["vok"]):
            run([trees["reference"]["vok"], "-f", path, os.path.join(prep, "file.vok")])

    pin = ["taskset", "-c", args.core]
    ns = {}  # (stage, input, tree) -> ns per byte of each round
    peak = {}
    for round_ in range(args.rounds):
        # A B, then B A: a trend in the machine's load favours neither.
        order = ["reference", "new"] if round_ % 2 == 0 else ["new", "reference"]
        for name in INPUTS:
            path = os.path.join(data, name)
            prep = os.path.join(out, "prep", name)
            size = os.path.getsize(path)
            for stage in stages:
                for tree in order:
                    scratch = os.path.join(out, f"scratch.{tree}")
                    if stage in DRIVER_STAGES:
                        _, _, printed = timed(pin + [trees[tree]["stages"], stage, path, prep])
                        elapsed = int(printed)
                    else:
                        elapsed, rss, _ = timed(pin + program_command(stage, trees[tree], path, prep, scratch))
                        peak[stage, name, tree] = max(rss, peak.get((stage, name, tree), 0))
                    ns.setdefault((stage, name, tree), []).append(elapsed / size)
        print(f"round {round_ + 1} of {args.rounds} done", file=sys.stderr)

    lines = [f"{args.rounds} interleaved rounds on core {args.core}; ns per byte, median (min-max); "
             f"ratio = new / {REFERENCE}, of the medians (min-max of the rounds' ratios)",
             f"{'stage':<11}{'input':<9}{REFERENCE:<25}{'new':<25}{'ratio':<23}peak MiB"]
    for stage in stages:
        for name in INPUTS:
            base, new = ns[stage, name, "reference"], ns[stage, name, "new"]
            ratios = [b / a for a, b in zip(base, new)]
            ratio = statistics.median(new) / statistics.median(base)
            memory = ""
            if (stage, name, "new") in peak:
                memory = (f"{peak[stage, name, 'reference'] / 1024:.0f} -> "
                          f"{peak[stage, name, 'new'] / 1024:.0f}")
            lines.append(f"{stage:<11}{name:<9}{spread(base):<25}{spread(new):<25}"
                         f"{ratio:5.3f} ({min(ratios):.3f}-{max(ratios):.3f})     {memory}")
    report = "\n".join(lines)
    print(report)
    if args.cold_rounds > 0 and any(s in PROGRAM_STAGES for s in stages):
        cold = cold_runs(args, trees, data, out, pin)
        print("\n" + cold)
        report += "\n\n" + cold
    with open(os.path.join(out, "results.txt"), "w") as f:
        f.write(report + "\n")


if __name__ == "__main__":
    main()
