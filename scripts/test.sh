#!/usr/bin/env bash
# Installs what a fresh machine lacks, builds the Release and the
# AddressSanitizer + UndefinedBehaviorSanitizer builds, and runs every test;
# then the two-dialogues-at-once test under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
for preset in release asan-ubsan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
# ThreadSanitizer over the two-dialogues-at-once test only (one test program).
cmake --preset tsan >/dev/null
cmake --build --preset tsan
status=0
for preset in release asan-ubsan tsan; do
  echo "== tests: $preset"
  ctest --preset "$preset" || status=1
done
exit $status
