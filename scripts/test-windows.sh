#!/usr/bin/env bash
# The Windows build: cross-compiled with mingw-w64 (cmake --preset windows),
# its unit and in-process tests run by ctest under Wine, and the ZIP made.
# Needs the Debian packages mingw-w64, wine, wine64 and googletest.
#
# One Wine prefix for the build (build/windows/wineprefix, made on the first
# run) and one wineserver kept running for the whole build and test run:
# without it every test start costs seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

export WINEPREFIX="$PWD/build/windows/wineprefix"
export WINEDEBUG=-all
mkdir -p build/windows
wineserver -p
trap 'wineserver -k || true' EXIT

cmake --preset windows >/dev/null
cmake --build build/windows -j "$jobs"
ctest --test-dir build/windows --output-on-failure -j "$jobs" --timeout 120
(cd build/windows && cpack -G ZIP >/dev/null && ls dvx-*.zip)
