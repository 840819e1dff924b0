#!/usr/bin/env bash
# Builds noisefit and starts the dialogue with the bundled worked example on
# the command line: press Enter at the file prompt to load it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target noisefit >/dev/null
exec build/release/noisefit examples/worked-example.dat
