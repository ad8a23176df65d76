#!/usr/bin/env bash
# Builds and runs every test: the warning-clean debug build, the installed
# programs, man pages and Debian package (scripts/test-install.sh), a short
# fuzz run, the Windows build under Wine (scripts/test-windows.sh, where
# mingw-w64 and Wine are installed; DVX_SKIP_WINDOWS=1 leaves it out), the web
# page (scripts/test-web.sh, where emscripten and chromium are installed;
# DVX_SKIP_WEB=1 leaves it out) and the
# AddressSanitizer + UndefinedBehaviorSanitizer build, last, so that the test
# runner's summary closes the output.
#
# Only some labels of the debug build (see the test part of CMakeLists.txt):
#   ./scripts/test.sh --fast                  unit and in-process
#   DVX_TEST_LABELS="unit subprocess" ./scripts/test.sh
# DVX_TEST_SEED=N replays the random cases of a failed run.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

labels=${DVX_TEST_LABELS:-}
case "${1:-}" in
  --fast) labels="unit in-process" ;;
  "") ;;
  *) echo "usage: $0 [--fast]   (or DVX_TEST_LABELS=\"unit ...\" $0)" >&2; exit 2 ;;
esac

if [ -n "$labels" ]; then
  targets=()
  for label in $labels; do
    case "$label" in
      unit | in-process | subprocess | terminal | external) ;;
      *) echo "unknown test label: $label (unit in-process subprocess terminal external)" >&2; exit 2 ;;
    esac
    targets+=("dvx_${label//-/_}_tests")
  done
  cmake --preset debug >/dev/null
  cmake --build build/debug -j "$jobs" --target "${targets[@]}"
  ctest --test-dir build/debug --output-on-failure -j "$jobs" -L "^($(echo $labels | tr ' ' '|'))\$"
  exit
fi

cmake --preset debug >/dev/null
cmake --build build/debug -j "$jobs"
ctest --test-dir build/debug --output-on-failure -j "$jobs"
./scripts/test-install.sh

if [ "${DVX_SKIP_FUZZ:-0}" != 1 ] && command -v clang++ >/dev/null; then
  cmake --preset fuzz >/dev/null
  cmake --build build/fuzz -j "$jobs"
  # Each target starts from its seed corpus in the repository (fuzz/corpus/,
  # read only); what a run finds goes to a scratch folder in the build.
  for f in build/fuzz/fuzz_*; do
    [ -x "$f" ] || continue
    name=$(basename "$f")
    seeds="fuzz/corpus/${name#fuzz_}"
    [ -d "$seeds" ] || { echo "no seed corpus $seeds for $name" >&2; exit 1; }
    rm -rf "build/fuzz/found/$name" && mkdir -p "build/fuzz/found/$name"
    echo "fuzzing $name for ${DVX_FUZZ_SECONDS:-30}s"
    "$f" "build/fuzz/found/$name" "$seeds" -max_total_time="${DVX_FUZZ_SECONDS:-30}" -max_len=16384 \
      -rss_limit_mb=2048 -artifact_prefix=build/fuzz/ >/dev/null 2>"build/fuzz/$name.log" \
      || { tail -n 40 "build/fuzz/$name.log"; exit 1; }
  done
fi

# The Windows build, cross-compiled with mingw-w64 and tested under Wine.
if [ "${DVX_SKIP_WINDOWS:-0}" != 1 ] && command -v x86_64-w64-mingw32-g++-posix >/dev/null \
  && command -v wine >/dev/null; then
  ./scripts/test-windows.sh
fi

# The web page, built with emscripten and driven in headless Chromium.
if [ "${DVX_SKIP_WEB:-0}" != 1 ]; then
  if command -v em++ >/dev/null && command -v chromium >/dev/null && command -v npm >/dev/null; then
    ./scripts/test-web.sh
  else
    echo "web page tests skipped: emscripten, chromium or npm is not installed (DVX_SKIP_WEB=1 silences this)"
  fi
fi

cmake --preset asan >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"
