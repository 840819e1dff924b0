#!/usr/bin/env bash
# Installs what a fresh machine lacks, builds the Release and the
# AddressSanitizer + UndefinedBehaviorSanitizer builds, and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
for preset in release asan-ubsan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
done
status=0
for preset in release asan-ubsan; do
  echo "== tests: $preset"
  ctest --preset "$preset" || status=1
done
exit $status
