#!/usr/bin/env bash
# Whole-process figures of noisefit-report's uncertainty work: --monte-carlo
# 10000 on 12 measurements (target 0.5 s) and --plan choosing 7 of 500
# candidates (target 0.2 s). Prints the median wall time of RUNS runs
# (default 10) of each, standard output to /dev/null.
#
# usage: bench/run-uncertainty-process-bench.sh [path/to/noisefit-report]
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exe="${1:-$here/build/release/noisefit-report}"
runs="${RUNS:-10}"
[ -x "$exe" ] || { echo "no executable at $exe" >&2; exit 2; }
exe="$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# 12 tuner points of a device (0.5 dB, Rn 10 ohm, Gopt 0.5 at 60 deg).
python3 - <<'PY'
import cmath, math
pts = [(0, 0), (.4, 0), (.4, 120), (.4, -120), (.8, 60), (.8, 180), (.8, -60), (.3, 90),
       (.3, -90), (.7, 30), (.7, 150), (.7, -150)]
go = cmath.rect(.5, math.radians(60))
with open("m12.txt", "w") as f:
    for i, (m, d) in enumerate(pts):
        gs = cmath.rect(m, math.radians(d))
        nf = 10 ** .05 + 4 * .2 * abs(gs - go) ** 2 / ((1 - m * m) * abs(1 + go) ** 2)
        f.write("%.3f %.1f %.4f\n" % (m, d, 10 * math.log10(nf) + .01 * ((i * 7) % 5 - 2)))
# 500 candidates: a grid of spacing 0.04 within 0.8 (about 1250 points
# thinned to every other) and the rim.
with open("cand.txt", "w") as f:
    n = 0
    for i in range(-20, 21):
        for j in range(-20, 21):
            g = complex(.04 * i, .04 * j)
            if abs(g) <= .8 and (i + j) % 2 == 0 and n < 464:
                f.write("%.3f %.2f\n" % (abs(g), math.degrees(cmath.phase(g))))
                n += 1
    for k in range(500 - n):
        f.write("%.3f %.2f\n" % (.8, 360.0 * k / (500 - n) - 180))
PY
[ "$(wc -l < cand.txt)" -eq 500 ] || { echo "the candidate file is not 500 lines" >&2; exit 1; }

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
time_runs() {
  "$@" > /dev/null || { echo "failed: $*" >&2; exit 1; }
  for ((k = 0; k < runs; k++)); do
    start=$(date +%s%N)
    "$@" > /dev/null
    end=$(date +%s%N)
    echo $(((end - start) / 1000))
  done | median | awk '{ printf "%.1f ms", $1 / 1000 }'
}
echo "executable: $exe ($runs runs each, median wall time)"
echo "--monte-carlo 10000, 12 measurements:  $(time_runs "$exe" m12.txt --monte-carlo 10000)  (target 500 ms)"
echo "--plan, 7 of 500 candidates:           $(time_runs "$exe" --plan --candidates cand.txt --points 7)  (target 200 ms)"
