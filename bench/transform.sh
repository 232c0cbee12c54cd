#!/bin/bash
# SPDX-License-Identifier: MIT
# Times the forward transform alone against divbwt (bench/transform_bench.cpp)
# on the 20 MiB text and binary, all corpus files concatenated, and the
# generated 20 MiB classes, then the worst families known (generated in
# process, tests/transform/families.h) at 8 and 64 MiB, so that growth with
# the block shows. Data go to BUILD/bench-data, made once.
# Usage: bench/transform.sh [BUILD] [ROUNDS] [CPU]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
rounds=${2:-7}
cpu=${3:-}
corpus=${CORPUS:-$root/../shared/corpus}
data=$build/bench-data
mkdir -p "$data"
if [ ! -s "$data/text20m" ] || [ ! -s "$data/bin20m" ]; then
  python3 "$here/make-data.py" "$corpus" "$data"
fi
if [ ! -s "$data/corpus-all" ]; then
  ls "$corpus"/* | grep -v -e README -e SHA256SUMS | xargs cat >"$data/corpus-all"
fi
[ -s "$data/rep1m20m" ] || python3 "$here/make-classes.py" "$data"
pin=()
[ -z "$cpu" ] || pin=(taskset -c "$cpu")
"${pin[@]}" "$build/transform_bench" "$rounds" \
  "$data/text20m" "$data/bin20m" "$data/corpus-all" \
  "$data/zeros20m" "$data/ab20m" "$data/fib20m" "$data/random20m" "$data/rep1k20m" "$data/rep1m20m"
echo
"${pin[@]}" "$build/transform_search" table "$rounds" 8 64
