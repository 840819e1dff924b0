#!/usr/bin/env bash
# Installs what a fresh machine lacks, builds the Release and the
# AddressSanitizer + UndefinedBehaviorSanitizer builds, runs every test, then
# checks the installation and the Debian package of the Release build.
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
scripts/check-package.sh build/release || status=1
exit $status
