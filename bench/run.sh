#!/bin/bash
# SPDX-License-Identifier: MIT
# Benchmarks vok against bzip2, bzip3, xz and zstd, one thread each, side by
# side in one run, on the corpus and on a 20 MiB text and binary file.
# Prints a table per file and writes it as Markdown and as a chart of bits
# per byte against speed (results/). Usage: bench/run.sh [VOK] [RUNS]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
vok=${1:-$root/build/vok}
runs=${2:-3}
corpus=${CORPUS:-$root/../shared/corpus}
results=$here/results
work=${TMPDIR:-/tmp}/vok-bench.$$
trap 'rm -rf "$work"' EXIT

# The peers and tools come from Debian packages.
need=""
for pair in bzip2:bzip2 bzip3:bzip3 xz:xz-utils zstd:zstd gnuplot:gnuplot-nox /usr/bin/time:time; do
  command -v "${pair%%:*}" >/dev/null 2>&1 || need="$need ${pair#*:}"
done
[ -z "$need" ] || sh "$root/scripts/install-deps.sh" $need
[ -x "$vok" ] || { echo "no vok at $vok: run make build first" >&2; exit 1; }

mkdir -p "$work" "$results"
python3 "$here/make-data.py" "$corpus" "$work"
files=$(ls "$corpus"/* | grep -v -e README -e SHA256SUMS)
files="$files $work/text20m $work/bin20m"

# name|compress command|decompress command; IN and OUT are substituted.
programs=(
  "vok|$vok -f IN OUT|$vok -f -d IN OUT"
  "bzip2 -9|bzip2 -9 -c IN >OUT|bzip2 -d -c IN >OUT"
  "bzip3 -j 1|bzip3 -j 1 -c IN >OUT|bzip3 -d -j 1 -c IN >OUT"
  "bzip3 -j 1 -b 16|bzip3 -j 1 -b 16 -c IN >OUT|bzip3 -d -j 1 -c IN >OUT"
  "xz -T1|xz -T1 -c IN >OUT|xz -d -T1 -c IN >OUT"
  "xz -9 -T1|xz -9 -T1 -c IN >OUT|xz -d -T1 -c IN >OUT"
  "zstd -T1|zstd -T1 -q -c IN >OUT|zstd -d -q -c IN >OUT"
  "zstd -19 -T1|zstd -19 -T1 -q -c IN >OUT|zstd -d -q -c IN >OUT"
)

# Runs one command; prints its wall seconds and peak memory in KiB.
measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$work/mem" sh -c "$1" >/dev/null 2>&1
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(tail -1 "$work/mem")"
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

md=$results/results.md
{
  echo "# vok against its peers"
  echo
  echo "One thread each; $runs runs side by side, median times; every round trip checked."
  echo "Ratios are vok's time over the peer's (below 1: vok is faster)."
} >"$md"
for file in $files; do
  name=$(basename "$file")
  size=$(stat -c %s "$file")
  rows=$work/rows.$name
  : >"$rows"
  for ((i = 0; i < ${#programs[@]}; i++)); do : >"$work/c$i"; : >"$work/d$i"; done
  # Round robin over the programs, run after run, so that a drift in the
  # machine's speed touches them all alike.
  for ((r = 0; r < runs; r++)); do
    for ((i = 0; i < ${#programs[@]}; i++)); do
      IFS='|' read -r label comp decomp <<<"${programs[$i]}"
      c=${comp//IN/$file}; c=${c//OUT/$work/packed}
      d=${decomp//IN/$work/packed}; d=${d//OUT/$work/restored}
      rm -f "$work/packed" "$work/restored"
      measure "$c" >>"$work/c$i"
      echo "$(stat -c %s "$work/packed")" >"$work/s$i"
      measure "$d" >>"$work/d$i"
      cmp -s "$file" "$work/restored" || { echo "ROUND TRIP FAILED: $label on $name" >&2; exit 1; }
    done
  done
  for ((i = 0; i < ${#programs[@]}; i++)); do
    IFS='|' read -r label _ _ <<<"${programs[$i]}"
    ct=$(cut -d' ' -f1 "$work/c$i" | median)
    dt=$(cut -d' ' -f1 "$work/d$i" | median)
    mem=$(cat "$work/c$i" "$work/d$i" | cut -d' ' -f2 | sort -n | tail -1)
    echo "$label|$(cat "$work/s$i")|$ct|$dt|$mem" >>"$rows"
  done
  IFS='|' read -r _ _ vct vdt _ <"$rows"
  table=$(awk -F'|' -v size="$size" -v vct="$vct" -v vdt="$vdt" '
    { mb = size / 1048576
      printf "| %s | %d | %.3f | %.1f | %.1f | %.1f | %.2f | %.2f |\n", $1, $2, 8 * $2 / size,
        mb / ($3 / 1e6), mb / ($4 / 1e6), $5 / 1024, vct / $3, vdt / $4 }' "$rows")
  {
    echo
    echo "## $name ($size bytes)"
    echo
    echo "| program | size | bits/byte | compress MiB/s | decompress MiB/s | peak MiB | vok/peer compress time | vok/peer decompress time |"
    echo "|---|---:|---:|---:|---:|---:|---:|---:|"
    echo "$table"
  } | tee -a "$md"
  if [ "$name" = text20m ]; then
    awk -F'|' -v size="$size" '{ mb = size / 1048576
      printf "\"%s\" %f %f %f\n", $1, mb / ($3 / 1e6), mb / ($4 / 1e6), 8 * $2 / size }' "$rows" >"$work/chart"
  fi
done

gnuplot <<PLOT
set terminal pngcairo size 900,600
set output "$results/text20m.png"
set title "20 MiB text, one thread: bits per byte against speed"
set xlabel "MiB/s (log scale)"
set ylabel "bits per byte"
set logscale x
set key top left
set grid
plot "$work/chart" using 2:4 with points pt 7 ps 1.5 title "compress", \
     "" using 2:4:1 with labels offset 0,1 notitle, \
     "" using 3:4 with points pt 5 ps 1.5 title "decompress", \
     "" using 3:4:1 with labels offset 0,-1 notitle
PLOT
echo
echo "Written: $md and $results/text20m.png"
