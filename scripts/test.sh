#!/usr/bin/env bash
# Installs what a fresh machine lacks, builds the Release and the
# AddressSanitizer + UndefinedBehaviorSanitizer builds, runs every test and
# the two-dialogues-at-once test under ThreadSanitizer, then checks the
# installation and the Debian package of the Release build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
# Every tool a test needs is installed now: a test that would skip for want
# of one fails instead.
export NOISEFIT_REQUIRE_TOOLS=1
# The three builds side by side (each takes its preset's jobs), each into its
# own log, shown whole when it fails. ThreadSanitizer builds only the
# two-dialogues-at-once test and a sweep fitted side by side on several
# threads (two test programs).
build() { # preset
  local log="build/$1.log" started=$SECONDS
  mkdir -p build
  if cmake --preset "$1" >"$log" 2>&1 && cmake --build --preset "$1" >>"$log" 2>&1; then
    echo "== build: $1 ($((SECONDS - started)) s)"
  else
    echo "== build: $1 failed"
    cat "$log"
    return 1
  fi
}
builders=()
for preset in release asan-ubsan tsan; do
  build "$preset" &
  builders+=($!)
done
built=0
for builder in "${builders[@]}"; do
  wait "$builder" || built=1
done
[ "$built" -eq 0 ] || exit 1
status=0
for preset in release asan-ubsan tsan; do
  echo "== tests: $preset"
  ctest --preset "$preset" || status=1
  # Every skipped test, with its reason.
  log="build/$preset/Testing/Temporary/LastTest.log"
  if [ -f "$log" ]; then
    awk '/^[0-9]+\/[0-9]+ Testing: /{name=$3} /: Skipped$/{getline reason; print "  skipped: " name ": " reason}
         /^SKIPPED \[/{print "  skipped: " name ": " $0}' "$log"
  fi
done
scripts/check-package.sh build/release || status=1
exit $status
