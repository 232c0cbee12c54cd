#!/bin/sh
# SPDX-License-Identifier: MIT
# A short run of every fuzz target, for CI: builds the libFuzzer targets
# with clang (VOK_FUZZ) and runs each for SECONDS from its saved corpus,
# failing on the first crash, sanitizer report, leak or timeout.
#   sh scripts/fuzz-short.sh [BUILD_DIR] [SECONDS]
# New inputs go to a scratch folder; the saved corpus is only read.
set -eu
build=${1:-build-fuzz} seconds=${2:-30}
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DVOK_FUZZ=ON -DBUILD_TESTING=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j >/dev/null
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in decompress round_trip forward api_decompress parallel_decompress; do
  corpus=${target#parallel_}
  mkdir -p "$scratch/$target"
  echo "fuzzing $target for ${seconds}s"
  # The harness makes allocations over 256 MiB fail; the fuzzer's own
  # limit sits above that.
  "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=20 -malloc_limit_mb=300 \
    -max_len=8192 -print_final_stats=1 -artifact_prefix="$scratch/" \
    "$scratch/$target" "fuzz/corpus/$corpus" 2>"$scratch/$target.log" ||
    { tail -40 "$scratch/$target.log" >&2; echo "fuzz-short: $target failed" >&2; exit 1; }
  grep -E '^stat::number_of_executed_units|^Done' "$scratch/$target.log" || true
done
