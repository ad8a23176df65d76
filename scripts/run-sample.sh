#!/usr/bin/env bash
# Builds the programs and runs them on the shipped sample set.
set -euo pipefail
cd "$(dirname "$0")/.."

build() {
  cmake --preset release >/dev/null
  cmake --build build/release -j 2 --target dvx dvxpack
}

run() {
  # Remake the sample set from examples/files and show its volumes.
  DVXPACK=build/release/dvxpack examples/make-sample.sh
  ls -l examples/set
}

build
run
