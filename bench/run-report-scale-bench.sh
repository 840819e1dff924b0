#!/usr/bin/env bash
# Whole-process figures of noisefit-report on random patterns: N source
# points uniform over |Gs| <= 0.8 of a device of NFmin 0.8 dB, Rn 6 ohm, Gopt
# 0.44 at 60 degrees, a normal error of 0.005 dB on every noise figure
# (measurement files of four, two and four decimals). For each run it prints
# the median and smallest wall time, the median CPU time and the median peak
# resident memory (GNU time) of RUNS runs (default 5), beside the target:
#   1,000 points                                  20 ms
#   100,000 points                                1 s, 64 MiB
#   1,000,000 points                              8 s, 512 MiB
#   --reject-outliers, 1,000 points, 100 spoiled  50 ms (every tenth
#                                                 noise figure 0.5 dB high)
# usage: bench/run-report-scale-bench.sh [path/to/noisefit-report]
#   default: build/release/noisefit-report of this source tree.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exe="${1:-$here/build/release/noisefit-report}"
runs="${RUNS:-5}"
[ -x "$exe" ] || { echo "no executable at $exe" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "GNU time (Debian package time) is needed" >&2; exit 2; }
command -v gcc > /dev/null || { echo "gcc is needed (for bench/process_timer.c)" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
gcc -O2 -o "$work/process_timer" "$here/bench/process_timer.c"

# pattern N SPOILED SEED > file
pattern() {
  awk -v n="$1" -v spoiled="$2" -v seed="$3" 'BEGIN {
    srand(seed); pi = atan2(0, -1)
    fmin = exp(0.08 * log(10)); rn = 6 / 50
    or = 0.44 * cos(pi / 3); oi = 0.44 * sin(pi / 3)
    one_plus = (1 + or) ^ 2 + oi ^ 2
    for (i = 0; i < n; i++) {
      mag = 0.8 * sqrt(rand()); deg = 360 * rand() - 180
      gr = mag * cos(deg * pi / 180); gi = mag * sin(deg * pi / 180)
      f = fmin + 4 * rn * ((gr - or) ^ 2 + (gi - oi) ^ 2) / ((1 - mag * mag) * one_plus)
      u = rand(); if (u < 1e-300) u = 1e-300
      e = 0.005 * sqrt(-2 * log(u)) * cos(2 * pi * rand())
      if (i % 10 == 0 && i / 10 < spoiled) e += 0.5
      printf "%.4f %.2f %.4f\n", mag, deg, 10 * log(f) / log(10) + e
    }
  }'
}

median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# measure NAME TARGET ARGS...: the median and smallest wall time
# (bench/process_timer.c, standard output a pipe it drains), the median CPU
# time (user + system) and the median peak memory of RUNS runs.
measure() {
  local name=$1 target=$2
  shift 2
  "$exe" "$@" > "$work/out.txt" || { echo "$name: status $?" >&2; exit 1; }
  local wall cpu kib
  wall=$("$work/process_timer" "$runs" /dev/null pipe "$exe" "$@" |
    awk '{ printf "%.1f %.1f", $1 / 1000, $2 / 1000 }')
  : > "$work/times.txt"
  for ((r = 0; r < runs; r++)); do
    /usr/bin/time -f "%U %S %M" -o "$work/t.txt" "$exe" "$@" > /dev/null
    cat "$work/t.txt" >> "$work/times.txt"
  done
  cpu=$(awk '{ print 1000 * ($1 + $2) }' "$work/times.txt" | median)
  kib=$(awk '{ print $3 }' "$work/times.txt" | median)
  printf '%-44s %18s %8s %8s   %s\n' "$name" "$wall" "$cpu" \
    "$(awk -v k="$kib" 'BEGIN { printf "%.1f", k / 1024 }')" "$target"
}

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) CPUs, load $(cut -d' ' -f1-3 /proc/loadavg)"
echo "exe:     $exe; $runs runs each"
printf '%-44s %18s %8s %8s   %s\n' run "wall ms (median, min)" "CPU ms" "MiB" target
pattern 1000 0 1 > "$work/r1000.dat"
pattern 100000 0 2 > "$work/r100000.dat"
pattern 1000000 0 3 > "$work/r1000000.dat"
pattern 1000 100 4 > "$work/s1000.dat"
measure "1,000 points" "20 ms" "$work/r1000.dat"
measure "1,000 points --json" "" "$work/r1000.dat" --json
measure "100,000 points" "1 s, 64 MiB" "$work/r100000.dat"
measure "1,000,000 points" "8 s, 512 MiB" "$work/r1000000.dat"
# The peer: numpy's read and linear (Lane) fit of the same file (target: the
# program at most 0.5 times it), checked to give the program's Fmin and Rn.
lane="$here/bench/lane_fit.py"
if /usr/bin/python3 -c "import numpy" 2> /dev/null; then
  "$exe" --json "$work/r1000000.dat" | /usr/bin/python3 -c '
import json, subprocess, sys
fit = json.load(sys.stdin)["fit"]
words = subprocess.run(["/usr/bin/python3", sys.argv[1], sys.argv[2]], capture_output=True,
                       text=True, check=True).stdout.split()
fmin, rn = float(words[1]), float(words[3])
assert abs(fmin - fit["fmin"]) <= 1e-5 * fmin and abs(rn - fit["rn_ohm"]) <= 1e-5 * rn, (words, fit)
' "$lane" "$work/r1000000.dat" || { echo "bench/lane_fit.py disagrees with the program" >&2; exit 1; }
  lane_ms=$("$work/process_timer" "$runs" /dev/null pipe /usr/bin/python3 "$lane" "$work/r1000000.dat" |
    awk '{ printf "%.1f %.1f", $1 / 1000, $2 / 1000 }')
  printf '%-44s %18s %8s %8s   %s\n' "numpy Lane script, 1,000,000 points" "$lane_ms" "" "" \
    "the program at most 0.5x"
else
  echo "numpy Lane script: left out (python3-numpy is not installed)"
fi
measure "--reject-outliers, 1,000 points, 100 spoiled" "50 ms" --reject-outliers "$work/s1000.dat"
