#!/usr/bin/env bash
# Whole-process figures of noisefit, with the floors they compare with, all
# measured in the same run: the Release executable runs scripted sessions of
# 10, 1,000 and 10,000 requests with standard input from a file and standard
# output a pipe (drained by the timer). For each session and executable it
# prints the median wall time, the write(2) calls, the bytes written and the
# peak resident memory; then the floors:
#   same writes  a static C program writing the same bytes (captured from the
#                run) in the same write sizes, in the same number of calls;
#   4 KiB writes the same bytes in 4 KiB writes;
#   hello        a static C hello-world (the cost of a process);
# and the ratios of the executable's time to each floor (and, with a second
# executable, of the first to the second).
#
# usage: bench/run-process-bench.sh [path/to/noisefit [path/to/other/noisefit]]
#   default executable: build/release/noisefit of this source tree; a second
#   executable (e.g. an older build) is measured side by side.
#   RUNS=n sets the number of timed runs per figure (default 200; medians).
#
# A session is the measurement file's name line followed by the answers: the
# re-measured optimum, then the requests, two in three a constant-noise
# circle (a noise figure above the minimum) and one in three a noise figure
# below the minimum followed by an arbitrary Gamma. The run ends at the end
# of input. It runs in a temporary folder holding the worked example's
# measurements as meas.dat. Needs gcc with Debian's libc6-dev (libc.a for
# the static floors), strace and GNU time (installed with apt-get when
# missing and running as root).
#
# What the 10-request figure is made of (a profile of 2026-12-26 on the
# 15-CPU virtual machine the figures come from; ftrace events, callgrind,
# perf stat): a static hello costs about 1 ms here, 0.3 ms of it the C
# library's start-up asking the processor its cache sizes (CPUID, which
# traps to the hypervisor, some 12 us a time), and 0.05 ms reading
# /proc/self/exe. noisefit adds 330,000 instructions (hello: 44,000), 17
# page faults and 45 system calls: the static-pie's relocation (about 5
# copy-on-write faults of the relocated tables), the run's 26 KB of state
# (5 to 6 faults), raising the end of the session (the unwinder and the
# .eh_frame and .gcc_except_table pages, about 25 us), the console and file
# decisions (fstat, isatty, lseek, pread: 20 calls), 14 sigaction calls, and
# the dialogue's own work, cold (about 130 us for 10 requests). An
# executable just written by the linker starts slower than the same file
# copied (0.07 ms for the hello, 0.1 to 0.2 ms for noisefit): the page
# cache holds it in small pieces. Both are timed as the build leaves them.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
runs="${RUNS:-200}"
exes=("${1:-$here/build/release/noisefit}")
[ $# -ge 2 ] && exes+=("$2")
for i in "${!exes[@]}"; do
  e="${exes[$i]}"
  if [ ! -x "$e" ]; then
    echo "no executable at $e (build it: cmake --preset release && cmake --build --preset release)" >&2
    exit 2
  fi
  exes[$i]="$(cd "$(dirname "$e")" && pwd)/$(basename "$e")"
done

need() { # command package
  if ! command -v "$1" >/dev/null 2>&1 && command -v apt-get >/dev/null 2>&1 &&
    [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$2" >/dev/null 2>&1 || true
  fi
  command -v "$1" >/dev/null 2>&1 || { echo "$1 (Debian package $2) is needed" >&2; exit 2; }
}
need gcc gcc
need strace strace
need /usr/bin/time time

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp "$here/examples/worked-example.dat" "$work/meas.dat"
gcc -O2 -o "$work/process_timer" "$here/bench/process_timer.c"
gcc -static -O2 -o "$work/write_replay" "$here/bench/write_replay.c"
gcc -static -O2 -o "$work/hello" "$here/bench/hello.c"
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

# time_ms INPUT COMMAND... [--and COMMAND...]...: the median wall time in ms
# of each command, one a line, standard output a pipe. The commands run in
# turn, one run of each at a time, so that a figure and its floors share the
# machine's load (timed one after the other, the floors of a busy machine
# moved by up to a third between them).
time_ms() {
  local input=$1
  shift
  "$work/process_timer" "$runs" "$input" pipe "$@" | awk '{ printf "%.3f\n", $1 / 1000 }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2fx", a / b }'; }

echo "machine:    $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//'), $(nproc) CPUs, $(uname -sr)"
echo "timing:     bench/process_timer.c (fork, exec, drain the pipe, wait), median of $runs runs after 3 warm-up runs,"
echo "            the executable and its floors run in turn"
echo "memory:     GNU time %M, median of 5 runs; write calls: strace -f -e trace=write"
for k in "${!exes[@]}"; do echo "exe $((k + 1)):      ${exes[$k]}"; done
echo

printf '%-9s %-5s %10s %9s %10s %9s | %12s %12s %9s | %8s %8s %8s' \
  requests exe "ms" writes bytes "peak KiB" "same writes" "4 KiB writes" hello "/same" "/4KiB" "/hello"
[ ${#exes[@]} -ge 2 ] && printf ' %8s' "/exe 2"
printf '\n'
for n in 10 1000 10000; do
  make_session "$n"
  first_ms=""
  for k in "${!exes[@]}"; do
    exe="${exes[$k]}"
    # The session must run to its normal end (status 0); its output and the
    # size of every write it made are the floors' work.
    if ! strace -f -qq -e trace=write -e signal=none -o "trace-$n-$k.txt" "$exe" \
      < "session-$n.txt" > "out-$n-$k.txt"; then
      echo "the session of $n requests did not end with status 0 ($exe)" >&2
      exit 1
    fi
    sed -n 's/.*) *= \([0-9][0-9]*\)$/\1/p' "trace-$n-$k.txt" > "sizes-$n-$k.txt"
    writes=$(wc -l < "sizes-$n-$k.txt")
    bytes=$(wc -c < "out-$n-$k.txt")
    for ((r = 0; r < 5; r++)); do
      "/usr/bin/time" -f %M -o "m.txt" "$exe" < "session-$n.txt" > /dev/null
      cat m.txt
    done > "mem-$n-$k.txt"
    kib=$(median < "mem-$n-$k.txt")
    # The executable and its three floors in turn, run by run (see time_ms).
    time_ms "session-$n.txt" "$exe" \
      --and "$work/write_replay" "out-$n-$k.txt" "sizes-$n-$k.txt" \
      --and "$work/write_replay" "out-$n-$k.txt" - \
      --and "$work/hello" > "ms-$n-$k.txt"
    { read -r ms; read -r same; read -r blocks; read -r hello; } < "ms-$n-$k.txt"
    printf '%-9s %-5s %10s %9s %10s %9s | %12s %12s %9s | %8s %8s %8s' \
      "$n" "$((k + 1))" "$ms" "$writes" "$bytes" "$kib" "$same" "$blocks" "$hello" \
      "$(ratio "$ms" "$same")" "$(ratio "$ms" "$blocks")" "$(ratio "$ms" "$hello")"
    if [ "$k" -eq 0 ]; then
      first_ms=$ms
      [ ${#exes[@]} -ge 2 ] && printf ' %8s' ""
    else
      printf ' %8s' "$(ratio "$first_ms" "$ms")"
    fi
    printf '\n'
  done
  if [ ${#exes[@]} -ge 2 ] && ! cmp -s "out-$n-0.txt" "out-$n-1.txt"; then
    echo "the two executables wrote different bytes for $n requests" >&2
    exit 1
  fi
done
echo
echo "ms: median wall time, standard input a file, standard output a pipe; /same, /4KiB, /hello:"
echo "the executable's time over each floor's; /exe 2: executable 1's time over executable 2's."
