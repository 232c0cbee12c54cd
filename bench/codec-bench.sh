#!/bin/bash
# SPDX-License-Identifier: MIT
# Times the encoder alone and the decoder alone of this tree against those
# of another tree (a checkout of an older commit), on the 20 MiB benchmark
# text and binary after the forward transform, in interleaved rounds, and
# checks that both trees code and decode the same bytes.
# Usage: bench/codec-bench.sh OTHER_TREE [ROUNDS] [CPU]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
other=$(cd "$1" && pwd)
rounds=${2:-7}
cpu=${3:-4}
corpus=${CORPUS:-$root/../shared/corpus}
work=${WORK:-${TMPDIR:-/tmp}/vok-codec-bench.$$}
mkdir -p "$work"
[ -n "${WORK:-}" ] || trap 'rm -rf "$work"' EXIT

# Both built alike, with the release build's flags.
build() {
  g++ -std=c++20 -O3 -DNDEBUG -I"$1/src" "$here/codec_bench.cpp" "$1/src/codec/codec.cpp" \
    "$1/src/common/streams.cpp" -ldivsufsort -o "$2"
}
build "$root" "$work/new"
build "$other" "$work/old"

[ -f "$work/text20m" ] || python3 "$here/make-data.py" "$corpus" "$work"
for f in text20m bin20m; do
  [ -f "$work/$f.bwt" ] || "$work/old" bwt "$work/$f" "$work/$f.bwt"
  [ -f "$work/$f.vok" ] || "$work/old" encode "$work/$f.bwt" "$work/$f.vok" >/dev/null
  "$work/new" encode "$work/$f.bwt" "$work/$f.new.vok" >/dev/null
  cmp "$work/$f.vok" "$work/$f.new.vok"
  "$work/new" decode "$work/$f.vok" "$(stat -c %s "$work/$f.bwt")" "$work/$f.new.bwt" >/dev/null
  cmp "$work/$f.bwt" "$work/$f.new.bwt"
done

: >"$work/times"
for ((r = 0; r < rounds; r++)); do
  for f in text20m bin20m; do
    n=$(stat -c %s "$work/$f.bwt")
    for tree in old new; do
      echo "$f $tree $(taskset -c "$cpu" "$work/$tree" encode "$work/$f.bwt")" >>"$work/times"
      echo "$f $tree $(taskset -c "$cpu" "$work/$tree" decode "$work/$f.vok" "$n")" >>"$work/times"
    done
  done
done

python3 - "$work/times" <<'PY'
import statistics, sys
t = {}
for line in open(sys.argv[1]):
    f, tree, mode, ns = line.split()
    t.setdefault((f, mode, tree), []).append(float(ns))
print(f"{'':16} {'old ns/B (min-max)':>24} {'new ns/B (min-max)':>24} {'ratio (min-max)':>20}")
for f in ("text20m", "bin20m"):
    for mode in ("encode", "decode"):
        old, new = t[(f, mode, "old")], t[(f, mode, "new")]
        ratios = [a / b for a, b in zip(new, old)]
        def show(v):
            return f"{statistics.median(v):.1f} ({min(v):.1f}-{max(v):.1f})"
        print(f"{f + ' ' + mode:16} {show(old):>24} {show(new):>24} "
              f"{statistics.median(ratios):.3f} ({min(ratios):.3f}-{max(ratios):.3f})")
PY
