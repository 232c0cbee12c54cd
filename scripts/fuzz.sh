#!/bin/sh
# SPDX-License-Identifier: MIT
# Runs the decoding fuzz targets in the background for the given number of seconds:
#   sh scripts/fuzz.sh BUILD_DIR SECONDS [WORKERS_PER_TARGET]
# BUILD_DIR is a VOK_FUZZ build. Work goes to fuzz-work/: the seeds (made
# from the tests' sample files, and from the files of CORPUS=DIR when
# given), each target's growing corpus, its log and any crash inputs under
# artifacts/. Wait for the process ids it prints.
set -eu
build=$1 seconds=$2 workers=${3:-4}
work=fuzz-work
mkdir -p "$work"
python3 tests/support/make_samples.py "$work/samples"
python3 scripts/make_fuzz_seeds.py "$build/vok" "$work/seeds" tests/samples "$work/samples" \
  ${CORPUS:+"$CORPUS"}
# The harness makes allocations over 256 MiB fail (harness.cpp); the
# fuzzer's own limit sits above that.
for target in decompress round_trip api_decompress; do
  max_len=4096
  [ "$target" = round_trip ] && max_len=8192
  mkdir -p "$work/$target" "$work/artifacts/$target"
  nohup "$build/fuzz/${target}_fuzzer" -fork="$workers" -ignore_crashes=1 \
    -ignore_timeouts=1 -ignore_ooms=1 -max_total_time="$seconds" -timeout=10 \
    -close_fd_mask=2 -malloc_limit_mb=300 -max_len="$max_len" -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/$target/" "$work/$target" "$work/seeds/$target" \
    "fuzz/corpus/$target" \
    >"$work/$target.log" 2>&1 &
  echo "$target: process $!, log $work/$target.log"
done
