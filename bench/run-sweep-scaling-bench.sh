#!/usr/bin/env bash
# How noisefit-report's sweeps scale with the number of frequencies: sweeps of
# 16,000, 32,000 and 64,000 frequencies of 8 measurements each (the model
# transistor of tests/report/sweep_synthetic.h, 0.4 to 2 GHz, +-0.01 dB of
# noise), the table and --json, standard output to /dev/null. Prints the
# median wall time of RUNS runs (default 3) and the ratio of 64,000 to
# 16,000 frequencies; target: at most 4 (every step linear in the number of
# frequencies). With COUNT=1 also the instructions each run executes
# (valgrind's callgrind: slow, but the same on a loaded machine).
#
# usage: bench/run-sweep-scaling-bench.sh [path/to/noisefit-report]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exe="${1:-$here/build/release/noisefit-report}"
runs="${RUNS:-3}"
[ -x "$exe" ] || { echo "no executable at $exe (cmake --build --preset release)" >&2; exit 2; }
exe="$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

sizes=(16000 32000 64000)
for n in "${sizes[@]}"; do
  awk -v n="$n" 'BEGIN {
    srand(3)
    split("0 0.4 0.4 0.4 0.8 0.8 0.8 0.3", mag, " ")
    split("0 0 120 -120 60 180 -60 90", ang, " ")
    print "! synthetic sweep, " n " frequencies x 8 measurements"
    print "# GHz MA"
    pi = 3.14159265358979
    for (k = 0; k < n; k++) {
      f = 0.4 + 1.6 * k / n
      fmin = 10 ^ ((0.35 + 0.22 * f) / 10); rn = (28 - 7 * f) / 50
      gm = 0.62 - 0.12 * f; ga = (15 + 45 * f) * pi / 180
      gor = gm * cos(ga); goi = gm * sin(ga)
      for (i = 1; i <= 8; i++) {
        a = ang[i] * pi / 180; gr = mag[i] * cos(a); gi = mag[i] * sin(a)
        d2 = (gr - gor) ^ 2 + (gi - goi) ^ 2
        F = fmin + 4 * rn * d2 / ((1 - mag[i] ^ 2) * ((1 + gor) ^ 2 + goi ^ 2))
        printf "%.7f %.3f %.1f %.4f\n", f, mag[i], ang[i], 10 * log(F) / log(10) + 0.02 * (rand() - 0.5)
      }
    }
  }' > "s$n.txt"
done

median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# wall_s FILE ARGS...: the median wall time in seconds of runs runs.
wall_s() {
  local file=$1
  shift
  for _ in $(seq "$runs"); do
    local start end
    start=$(date +%s.%N)
    "$exe" "$file" "$@" > /dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
  done | median
}

echo "machine: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) CPUs, load $(cut -d' ' -f1 /proc/loadavg)"
for args in "" "--json"; do
  declare -A t=()
  line="noisefit-report ${args:-(table)}:"
  for n in "${sizes[@]}"; do
    t[$n]=$(wall_s "s$n.txt" $args)
    line+="  $n: ${t[$n]} s"
  done
  line+="  (64000 / 16000: $(awk -v a="${t[64000]}" -v b="${t[16000]}" 'BEGIN { printf "%.2f", a / b }'), target <= 4)"
  echo "$line"
  unset t
done
if [ "${COUNT:-0}" = 1 ]; then
  command -v valgrind > /dev/null || { echo "COUNT=1 needs valgrind" >&2; exit 2; }
  declare -A c=()
  line="instructions (table):"
  for n in "${sizes[@]}"; do
    valgrind --tool=callgrind --callgrind-out-file="cg$n" "$exe" "s$n.txt" > /dev/null 2> "cg$n.err"
    c[$n]=$(sed -n 's/^summary: //p' "cg$n")
    line+="  $n: ${c[$n]}"
  done
  line+="  (64000 / 16000: $(awk -v a="${c[64000]}" -v b="${c[16000]}" 'BEGIN { printf "%.3f", a / b }'))"
  echo "$line"
fi
