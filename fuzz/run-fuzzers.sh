#!/bin/sh
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs each for TIME seconds,
# all at once. Each starts from its committed corpus in
# fuzz/corpus/<target>; afterwards the corpus is minimised (libFuzzer's
# set-cover merge: the fewest inputs that keep the coverage) and written back
# there, ready to commit. A finding stops that target and leaves its input in
# build-fuzz/artifacts/<target>/; the log of each run is build-fuzz/fuzz-<target>.log.
#
#   fuzz/run-fuzzers.sh TIME [TARGET...]
#
# Environment: CXX (default clang++-14, else clang++), UPDATE_CORPUS=0 keeps
# fuzz/corpus unchanged.
set -eu

if [ $# -lt 1 ]; then
  echo "usage: $0 TIME [free_input|field_editing|dialogue|report ...]" >&2
  exit 2
fi
time_limit=$1
shift
targets=${*:-"free_input field_editing dialogue report"}

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-fuzz"
if [ -z "${CXX:-}" ]; then
  if command -v clang++-14 >/dev/null 2>&1; then CXX=clang++-14; else CXX=clang++; fi
fi

cmake -S "$root" -B "$build" -DCMAKE_CXX_COMPILER="$CXX" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNOISEFIT_FUZZ=ON -DNOISEFIT_TESTS=OFF -DNOISEFIT_BENCH=OFF >/dev/null
for t in $targets; do
  cmake --build "$build" -j8 --target "fuzz_$t"
done

# The report target runs with 256 MiB: its streams on standard input (long
# lines, endless input) must be read in memory bounded by what it keeps.
rss_limit() {
  case $1 in
    report) echo 256 ;;
    *) echo 2048 ;;
  esac
}

max_len() {
  case $1 in
    field_editing) echo 1024 ;;
    report) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

status=0
pids=""
for t in $targets; do
  work="$build/corpus/$t"
  mkdir -p "$work" "$build/artifacts/$t" "$root/fuzz/corpus/$t"
  (
    cd "$build"
    exec "$build/fuzz/fuzz_$t" -max_total_time="$time_limit" -max_len="$(max_len "$t")" \
      -timeout=30 -rss_limit_mb="$(rss_limit "$t")" -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$t/" "$work" "$root/fuzz/corpus/$t"
  ) >"$build/fuzz-$t.log" 2>&1 &
  pids="$pids $!"
done
for pid in $pids; do
  wait "$pid" || status=1
done

for t in $targets; do
  echo "== $t"
  grep -E "stat::number_of_executed_units|stat::new_units_added|broken invariant|ERROR|SUMMARY" \
    "$build/fuzz-$t.log" || true
  if [ "${UPDATE_CORPUS:-1}" != 0 ]; then
    merged="$build/minimised/$t"
    rm -rf "$merged"
    mkdir -p "$merged"
    "$build/fuzz/fuzz_$t" -set_cover_merge=1 -max_len="$(max_len "$t")" "$merged" \
      "$root/fuzz/corpus/$t" "$build/corpus/$t" >"$build/merge-$t.log" 2>&1
    rm -rf "$root/fuzz/corpus/$t"
    mkdir -p "$root/fuzz/corpus/$t"
    cp "$merged"/* "$root/fuzz/corpus/$t/" 2>/dev/null || true
  fi
  echo "corpus: $(ls "$root/fuzz/corpus/$t" | wc -l) files"
done
exit $status
