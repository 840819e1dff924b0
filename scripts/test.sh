#!/usr/bin/env bash
# Installs what a fresh machine lacks, builds the Release and the
# AddressSanitizer + UndefinedBehaviorSanitizer builds, runs every test and
# the two-dialogues-at-once test under ThreadSanitizer, then checks the
# installation and the Debian package of the Release build.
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
scripts/check-package.sh build/release || status=1
exit $status
