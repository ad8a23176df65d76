#!/usr/bin/env bash
# Builds the programs and restores the shipped sample set (examples/set, two
# volumes) as drive A: into a fresh drive C: under build/sample, answering the
# disk prompts with Enter when standard input is no terminal.
set -euo pipefail
cd "$(dirname "$0")/.."

build() {
  cmake --preset release >/dev/null
  cmake --build build/release -j 2 --target dvx dvxpack
}

run() {
  local c=build/sample
  rm -rf "$c" && mkdir -p "$c"
  local dvx status=0
  dvx=$(pwd)/build/release/dvx
  if [ -t 0 ] && [ -t 1 ]; then
    (cd "$c" && DVX_DRIVE_A="$(pwd)/../../examples/set" "$dvx" A: 'C:\RESTORED' /M) || status=$?
  else
    (cd "$c" && printf '\n\n' | DVX_DRIVE_A="$(pwd)/../../examples/set" "$dvx" A: 'C:\RESTORED' /M) ||
      status=$?
  fi
  echo "dvx exit code: $status"
  ls -l --time-style='+%Y-%m-%d %H:%M:%S' "$c/RESTORED"
  diff -r examples/files "$c/RESTORED" && echo "restored files match examples/files"
}

build
run
