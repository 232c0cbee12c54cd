#!/bin/bash
# SPDX-License-Identifier: MIT
# Times vok against bzip2, bzip3, xz and zstd, one thread each, side by side
# in one run: on text20m and bin20m (bench/make-data.py), and on the files of
# a corpus when one is given. Every round trip is checked. Usage: bench/run.sh [VOK]
#   CORPUS=DIR  also every file of DIR (the committed results have one)
#   RUNS=N      rounds (default 7); programs take turns within each round
#   QUICK=1     text20m and bin20m only, 3 rounds, without xz's default level,
#               one cold round
#   CPU=N       pin every program to that core (taskset)
#   UPDATE=1    write bench/results/ (the committed results) instead of build/bench/
#   COLD=N      cold rounds (default 3, 0 for none): vok and bzip3 on the 20 MiB
#               files back to back, then alone after IDLE seconds (default 5) of
#               sleep, then also right after another process used and freed
#               FREED MiB (default 400): what one run by a user sees
# Writes the setup (setup.txt), each round's figures (rounds.tsv, cold.tsv),
# their summary (results.md) and a chart per 20 MiB file, then prints the
# README table rows. `bench/report.py DIR` redraws from the first three.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
vok=$(realpath -m "${1:-$root/build/vok}")
corpus=${CORPUS:+$(realpath -m "$CORPUS")}
quick=${QUICK:-}
runs=${RUNS:-$([ -n "$quick" ] && echo 3 || echo 7)}
cold=${COLD:-$([ -n "$quick" ] && echo 1 || echo 3)}
idle=${IDLE:-5}
freed=${FREED:-400}
if [ -n "${UPDATE:-}" ]; then results=$here/results; else results=${RESULTS:-$root/build/bench}; fi
pin=${CPU:+taskset -c $CPU}

if [ -n "$corpus" ] && [ ! -d "$corpus" ]; then
  echo "No corpus at $corpus: CORPUS=DIR names a folder of files to time too." >&2
  exit 1
fi
[ -x "$vok" ] || { echo "no vok at $vok: run make build first" >&2; exit 1; }

# The peers and tools come from Debian packages.
need=""
for pair in bzip2:bzip2 bzip3:bzip3 xz:xz-utils zstd:zstd gnuplot:gnuplot-nox \
            /usr/bin/time:time taskset:util-linux apt-get:apt dpkg-deb:dpkg; do
  command -v "${pair%%:*}" >/dev/null 2>&1 || need="$need ${pair#*:}"
done
[ -z "$need" ] || sh "$root/scripts/install-deps.sh" $need

work=$(mktemp -d "${TMPDIR:-/tmp}/vok-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$results"

# Where and what was measured, kept beside the figures.
meta=$work/meta
{
  echo "date: $(date -u +%Y-%m-%dT%H:%MZ)"
  echo "vok: commit $(git -C "$root" describe --always --dirty --abbrev=12 2>/dev/null || echo unknown)" \
       "($(git -C "$root" log -1 --format=%cs 2>/dev/null || echo '?')), $vok"
  echo "peers: $(dpkg-query -W -f='${Package} ${Version}, ' bzip2 bzip3 xz-utils zstd | sed 's/, $//')"
  echo "cpu: $(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -1), $(nproc) online," \
       "${CPU:+pinned to core $CPU, }load average $(cut -d' ' -f1-3 /proc/loadavg) at the start"
  echo "system: $(uname -sr), $(. /etc/os-release && echo "$PRETTY_NAME")"
  echo "transparent huge pages: enabled $(cat /sys/kernel/mm/transparent_hugepage/enabled 2>/dev/null || echo '?')," \
       "defrag $(cat /sys/kernel/mm/transparent_hugepage/defrag 2>/dev/null || echo '?')"
  echo "rounds: $runs${quick:+ (quick mode)}"
  echo "cold rounds: $cold, each program back to back, then after $idle s idle, then also right after $freed MiB used and freed"
} >"$meta"

echo "Making the data (text20m, bin20m) ..."
python3 "$here/make-data.py" "$work" | tee "$work/sums"
sed 's/^/data: /' "$work/sums" >>"$meta"

files="$work/text20m $work/bin20m"
[ -n "$quick" ] || [ -z "$corpus" ] || files="$(ls "$corpus"/* | grep -v -e README -e SHA256SUMS) $files"

# name|compress command|decompress command; IN and OUT are substituted.
programs=(
  "vok|$vok -f IN OUT|$vok -f -d IN OUT"
  "bzip2 -9|bzip2 -9 -c IN >OUT|bzip2 -d -c IN >OUT"
  "bzip3 -j 1|bzip3 -j 1 -c IN >OUT|bzip3 -d -j 1 -c IN >OUT"
  "bzip3 -j 1 -b 20|bzip3 -j 1 -b 20 -c IN >OUT|bzip3 -d -j 1 -c IN >OUT"
  "xz -T1|xz -T1 -c IN >OUT|xz -d -T1 -c IN >OUT"
  "xz -9 -T1|xz -9 -T1 -c IN >OUT|xz -d -T1 -c IN >OUT"
  "zstd -T1|zstd -T1 -q -c IN >OUT|zstd -d -q -c IN >OUT"
  "zstd -19 -T1|zstd -19 -T1 -q -c IN >OUT|zstd -d -q -c IN >OUT"
)
# xz's default level takes as long as xz -9 and writes about the same
# sizes: the quick mode leaves it out to stay within 5 minutes.
[ -z "$quick" ] || unset 'programs[4]'
programs=("${programs[@]}")
echo "programs: $(printf '%s\n' "${programs[@]}" | cut -d'|' -f1 | paste -sd, | sed 's/,/, /g')" >>"$meta"

# Runs one command on the chosen core; prints wall, user and system
# seconds and peak memory in KiB.
measure() {
  local start end
  start=$(date +%s%N)
  $pin /usr/bin/time -f '%U %S %M' -o "$work/time" sh -c "$1" >/dev/null 2>"$work/err" ||
    { echo "FAILED: $1" >&2; cat "$work/err" >&2; exit 1; }
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000000 )) $(tail -1 "$work/time")" |
    awk '{printf "%.3f\t%s\t%s\t%s", $1 / 1000, $2, $3, $4}'
}

# The commands of one program on one file, IN and OUT filled in: $c, $d.
commands() {
  c=${2//IN/$1}; c=${c//OUT/$work/packed}
  d=${3//IN/$work/packed}; d=${d//OUT/$work/restored}
  rm -f "$work/packed" "$work/restored"
}

# One row per program, round and direction.
rounds=$work/rounds.tsv
printf 'file\tbytes\tprogram\tround\tdirection\twall_s\tuser_s\tsys_s\tpeak_kib\tpacked\n' >"$rounds"
n=${#programs[@]}
for file in $files; do
  name=$(basename "$file")
  size=$(stat -c %s "$file")
  # Under 1 MB a time mostly measures starting the process: sizes only.
  file_runs=$runs
  [ "$size" -ge 1000000 ] || file_runs=1
  echo "$name ($size bytes): $file_runs round(s)"
  # Every round runs each program once, starting one further along each
  # time, so that a drift in the machine's speed touches all alike.
  for ((r = 1; r <= file_runs; r++)); do
    for ((k = 0; k < n; k++)); do
      IFS='|' read -r label comp decomp <<<"${programs[$(((k + r) % n))]}"
      commands "$file" "$comp" "$decomp"
      tc=$(measure "$c")
      packed=$(stat -c %s "$work/packed")
      td=$(measure "$d")
      cmp -s "$file" "$work/restored" || { echo "ROUND TRIP FAILED: $label on $name" >&2; exit 1; }
      printf '%s\t%s\t%s\t%s\tc\t%s\t%s\n' "$name" "$size" "$label" "$r" "$tc" "$packed" >>"$rounds"
      printf '%s\t%s\t%s\t%s\td\t%s\t%s\n' "$name" "$size" "$label" "$r" "$td" "$packed" >>"$rounds"
    done
  done
done

# Back to back, each run finds the pages the last one freed; a user's one
# run finds a machine that was idle or doing something else. Each cold
# round runs vok and bzip3 back to back (once not counted, then timed),
# then alone after a sleep, then after the sleep and right after another
# process has used and freed memory (bench/use-memory.py).
coldrows=$work/cold.tsv
cold_programs=()
for entry in "${programs[@]}"; do
  case "${entry%%|*}" in vok | "bzip3 -j 1") cold_programs+=("$entry") ;; esac
done
printf 'file\tbytes\tprogram\tround\tcase\tdirection\twall_s\tuser_s\tsys_s\tpeak_kib\n' >"$coldrows"
for ((r = 1; r <= cold; r++)); do
  echo "cold round $r of $cold (vok and bzip3, $idle s of sleep before each single run)"
  for file in $work/text20m $work/bin20m; do
    name=$(basename "$file")
    size=$(stat -c %s "$file")
    for entry in "${cold_programs[@]}"; do
      IFS='|' read -r label comp decomp <<<"$entry"
      commands "$file" "$comp" "$decomp"
      for direction in c d; do
        command=$c
        [ "$direction" = c ] || command=$d
        measure "$command" >/dev/null
        for case in b2b idle freed; do
          [ "$case" = b2b ] || sleep "$idle"
          [ "$case" != freed ] || python3 "$here/use-memory.py" "$freed"
          t=$(measure "$command")
          printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$size" "$label" "$r" "$case" "$direction" "$t" >>"$coldrows"
        done
      done
      cmp -s "$file" "$work/restored" || { echo "ROUND TRIP FAILED: $label on $name" >&2; exit 1; }
    done
  done
done

cp "$rounds" "$results/rounds.tsv"
cp "$coldrows" "$results/cold.tsv"
cp "$meta" "$results/setup.txt"
python3 "$here/report.py" "$results"
