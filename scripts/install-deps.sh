#!/usr/bin/env bash
# Installs the build tools and test libraries from Debian's packages when any
# of them is missing.
set -euo pipefail
# tmux runs the terminal test; python3-scikit-rf and chromium check the
# Touchstone and Smith-chart outputs of noisefit-report; python3's json and
# expat parse its JSON and SVG strictly; libexpat1-dev lets the report fuzz
# target and its corpus replay check SVG in process. man-db and groff-base check the
# manual pages; dpkg-dev (dpkg-shlibdeps) and file let cpack build the Debian
# package with its dependencies. pybind11-dev and python3-dev build the Python
# module noisefit; python3-numpy, python3-pytest and python3-scikit-rf run its
# tests; python3-scipy's chi-square distribution checks the goodness-of-fit
# test and its bounded least squares the physical fit (as an oracle beside one
# of the test's own); python3-matplotlib draws the Python example of docs/python.md (the tests pass
# without it).
packages=(cmake g++ libgtest-dev libgmock-dev libbenchmark-dev tmux python3 python3-scikit-rf chromium clang-format
  python3-matplotlib python3-scipy
  libexpat1-dev man-db groff-base dpkg-dev file pybind11-dev python3-dev python3-numpy python3-pytest)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq "${missing[@]}" >/dev/null
fi
