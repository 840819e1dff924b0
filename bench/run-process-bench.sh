#!/usr/bin/env bash
# Whole-process figures of noisefit: the Release executable runs scripted
# sessions of 10, 1,000 and 10,000 requests with standard input piped and
# standard output to /dev/null. Prints the median wall time (hyperfine) and
# the peak resident memory (GNU time's %M) of each session.
#
# usage: bench/run-process-bench.sh [path/to/noisefit]
#   default executable: build/release/noisefit of this source tree
#   RUNS=n sets the number of timed runs per session (default 30).
#
# A session is the measurement file's name line followed by the answers: the
# re-measured optimum, then the requests, two in three a constant-noise
# circle (a noise figure above the minimum) and one in three a noise figure
# below the minimum followed by an arbitrary Gamma. The run ends at the end
# of input. It runs in a temporary folder holding the worked example's
# measurements as meas.dat.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
exe="${1:-$here/build/release/noisefit}"
runs="${RUNS:-30}"
if [ ! -x "$exe" ]; then
  echo "no executable at $exe (build it: cmake --preset release && cmake --build --preset release)" >&2
  exit 2
fi
exe="$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")"

if ! command -v hyperfine >/dev/null 2>&1 && command -v apt-get >/dev/null 2>&1 &&
  [ "$(id -u)" -eq 0 ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq hyperfine >/dev/null 2>&1 || true
fi
gnu_time=/usr/bin/time
if ! "$gnu_time" -f %M true >/dev/null 2>&1; then
  echo "GNU time (/usr/bin/time, Debian package time) is needed for the peak memory" >&2
  exit 2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$here/examples/worked-example.dat" "$work/meas.dat"
cd "$work"

make_session() {
  awk -v n="$1" 'BEGIN {
    print "meas.dat"; print "1.74"; print "0.537 45.0"
    for (i = 0; i < n; i++) {
      if (i % 3 == 2) {
        printf "%.2f\n%.3f %.1f\n", 0.50 + 0.01 * (i % 120), 0.05 + 0.001 * (i % 800), -180.0 + 0.7 * (i % 500)
      } else {
        printf "%.2f\n", 1.80 + 0.01 * (i % 200)
      }
    }
  }' > "session-$1.txt"
}

# The median of the numbers on standard input.
median() {
  sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "executable: $exe"
echo "machine:    $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) CPUs, $(uname -sr)"
if command -v hyperfine >/dev/null 2>&1; then
  echo "timing:     $(hyperfine --version), $runs runs after 3 warm-up runs; memory: GNU time %M, median of 5 runs"
else
  echo "timing:     bash clock around each run (hyperfine not found), $runs runs; memory: GNU time %M, median of 5 runs"
fi
printf '%-10s %12s %12s %14s\n' requests "median ms" "peak KiB" "output bytes"
for n in 10 1000 10000; do
  make_session "$n"
  # The session must run to its normal end (status 0).
  if ! cat "session-$n.txt" | "$exe" > "out-$n.txt"; then
    echo "the session of $n requests did not end with status 0" >&2
    exit 1
  fi
  bytes=$(wc -c < "out-$n.txt")
  if command -v hyperfine >/dev/null 2>&1; then
    hyperfine --style none --warmup 3 --runs "$runs" --export-json "t-$n.json" \
      "cat session-$n.txt | '$exe' > /dev/null" > /dev/null 2> "h-$n.txt" ||
      { cat "h-$n.txt" >&2; exit 1; }
    ms=$(grep -m1 '"median"' "t-$n.json" | awk -F: '{ gsub(/[ ,]/, "", $2); printf "%.2f", $2 * 1000 }')
  else
    for ((k = 0; k < runs; k++)); do
      start=$(date +%s%N)
      cat "session-$n.txt" | "$exe" > /dev/null
      end=$(date +%s%N)
      echo $(((end - start) / 1000))
    done > "t-$n.txt"
    ms=$(median < "t-$n.txt" | awk '{ printf "%.2f", $1 / 1000 }')
  fi
  for ((k = 0; k < 5; k++)); do
    cat "session-$n.txt" | "$gnu_time" -f %M -o "m-$n.txt" "$exe" > /dev/null
    cat "m-$n.txt"
  done > "mem-$n.txt"
  kib=$(median < "mem-$n.txt")
  printf '%-10s %12s %12s %14s\n' "$n" "$ms" "$kib" "$bytes"
done
