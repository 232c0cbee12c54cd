#!/bin/bash
# SPDX-License-Identifier: MIT
# Times the forward transform alone against divbwt (bench/transform_bench.cpp)
# on the 20 MiB text and binary, the generated 20 MiB classes and, when
# CORPUS=DIR is given, all of its files concatenated; then the worst
# families known (generated in process, tests/transform/families.h) at 8
# and 64 MiB, so that growth with the block shows. Data go to
# BUILD/bench-data, made once.
# Usage: bench/transform.sh [BUILD] [ROUNDS] [CPU]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:-$root/build}
rounds=${2:-7}
cpu=${3:-}
corpus=${CORPUS:-}
data=$build/bench-data
mkdir -p "$data"
# Made again each time (seconds) in case an older text20m is there.
python3 "$here/make-data.py" "$data"
inputs=("$data/text20m" "$data/bin20m")
if [ -n "$corpus" ]; then
  ls "$corpus"/* | grep -v -e README -e SHA256SUMS | xargs cat >"$data/corpus-all"
  inputs+=("$data/corpus-all")
fi
[ -s "$data/rep1m20m" ] || python3 "$here/make-classes.py" "$data"
pin=()
[ -z "$cpu" ] || pin=(taskset -c "$cpu")
"${pin[@]}" "$build/transform_bench" "$rounds" "${inputs[@]}" \
  "$data/zeros20m" "$data/ab20m" "$data/fib20m" "$data/random20m" "$data/rep1k20m" "$data/rep1m20m"
echo
"${pin[@]}" "$build/transform_search" table "$rounds" 8 64
