#!/usr/bin/env bash
# The Windows build: cross-compiled with mingw-w64 (cmake --preset windows),
# its unit and in-process tests, a sample restore by dvx.exe and a check of
# dvxtool.exe run by ctest under Wine, and the ZIP made and checked.
# Needs the Debian packages mingw-w64, wine, wine64 and googletest.
#
# One Wine prefix for the build (build/windows/wineprefix, made on the first
# run, no dialogs) and one wineserver kept running for the whole test run:
# without it every test start costs seconds. The server is started with a
# short linger, so it ends by itself even when this script is killed, and is
# stopped at the end when this script started it.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

export WINEPREFIX="$PWD/build/windows/wineprefix"
export WINEDEBUG=-all
# No Mono or Gecko install offers, no windows: nothing may wait for a person.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
mkdir -p build/windows

stop_server() {
  if [ "${started_server:-0}" = 1 ]; then
    timeout 30 wineserver -k 2>/dev/null || true
    timeout 30 wineserver -w 2>/dev/null || true
  fi
}
trap stop_server EXIT

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "making the Wine prefix $WINEPREFIX"
  timeout 300 wineboot --init </dev/null >/dev/null 2>&1
  timeout 60 wineserver -w
fi
# Exits with 2 when a server of this prefix runs already: that one is used and
# left as it is.
started_server=0
if timeout 30 wineserver -p30 2>/dev/null; then started_server=1; fi

timeout 1800 cmake --preset windows >/dev/null
timeout 1800 cmake --build build/windows -j "$jobs"
# A second try for a failed test: under load Wine now and then fails to
# start a test program at all (no output, a failure in milliseconds).
timeout 900 ctest --test-dir build/windows --output-on-failure --no-tests=error -j "$jobs" \
  --timeout 120 --repeat until-pass:2 </dev/null

(
  cd build/windows
  rm -f dvx-*.zip
  timeout 300 cpack -G ZIP >/dev/null
  zip=$(ls dvx-*.zip)
  listing=$(python3 -m zipfile -l "$zip")
  for want in bin/dvx.exe bin/dvxpack.exe bin/dvxtool.exe README.md LICENSE \
    examples/set/VX.V01 examples/set/VX.V02; do
    if ! grep -q "/$want " <<<"$listing"; then
      echo "$zip lacks $want" >&2
      exit 1
    fi
  done
  # As a user has it: unpacked, the programs run from there, dvx.exe restores
  # the sample set and dvxtool.exe lists the copy of it in the ZIP.
  rm -rf unpacked && mkdir unpacked
  python3 -m zipfile -e "$zip" unpacked
  top=$(ls -d "$PWD"/unpacked/dvx-*)
  timeout 120 bash ../../cmake/windows-sample-restore.sh "$top/bin/dvx.exe" "$PWD/../.." \
    "$PWD/unpacked/restore"
  timeout 60 wine "$top/bin/dvxtool.exe" list "Z:$top/share/doc/dvx/examples/set" \
    </dev/null | grep -q '^README.TXT '
  echo "build/windows/$zip"
)
