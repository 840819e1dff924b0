#!/usr/bin/env bash
# Whole-process time of noisefit-report on a sweep of 100 frequencies with 12
# measurements each (the model device of tests/report/sweep_synthetic.h,
# written as "# GHz MA" with a comment): the median wall time of the table,
# of --json and of --touchstone, standard output to /dev/null (hyperfine).
# Target: at most 4 ms (the table).
#
# usage: bench/run-sweep-process-bench.sh [path/to/noisefit-report]
#   RUNS=n sets the number of timed runs (default 50).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exe="${1:-$here/build/release/noisefit-report}"
runs="${RUNS:-50}"
if [ ! -x "$exe" ]; then
  echo "no executable at $exe (build it: cmake --preset release && cmake --build --preset release)" >&2
  exit 2
fi
command -v hyperfine >/dev/null 2>&1 || { echo "hyperfine is needed (Debian package hyperfine)" >&2; exit 2; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The model device at f GHz, 12 tuner points (magnitude, angle) per frequency.
awk 'BEGIN {
  srand(3)
  split("0 0.4 0.4 0.4 0.8 0.8 0.8 0.3 0.6 0.6 0.2 0.7", mag, " ")
  split("0 0 120 -120 60 180 -60 90 30 -150 -45 100", ang, " ")
  print "! synthetic sweep, 100 frequencies x 12 measurements"
  print "# GHz MA"
  pi = 3.14159265358979
  for (k = 0; k < 100; k++) {
    f = 0.4 + 0.016 * k
    fmin = 10 ^ ((0.35 + 0.22 * f) / 10); rn = (28 - 7 * f) / 50
    gm = 0.62 - 0.12 * f; ga = (15 + 45 * f) * pi / 180
    gor = gm * cos(ga); goi = gm * sin(ga)
    for (i = 1; i <= 12; i++) {
      a = ang[i] * pi / 180; gr = mag[i] * cos(a); gi = mag[i] * sin(a)
      dr = gr - gor; di = gi - goi
      d2 = dr * dr + di * di
      o2 = (1 + gor) ^ 2 + goi ^ 2
      F = fmin + 4 * rn * d2 / ((1 - mag[i] ^ 2) * o2)
      printf "%.4f %.3f %.1f %.4f\n", f, mag[i], ang[i], 10 * log(F) / log(10) + 0.02 * (rand() - 0.5)
    }
  }
}' > "$work/sweep.txt"
cd "$work"
for args in "" "--json" "--touchstone"; do
  hyperfine -N -w 5 -r "$runs" --export-json "t.json" "$exe sweep.txt $args" >/dev/null 2>&1
  median=$(python3 -c "import json; r = json.load(open('t.json'))['results'][0]; print('%.2f' % (r['median'] * 1000))")
  printf 'noisefit-report sweep.txt %-13s median %s ms\n' "$args" "$median"
done
