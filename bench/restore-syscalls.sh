#!/usr/bin/env bash
# System calls of one restore of many small files. Cuts the first 2 MiB of the
# mixed corpus into 512 files of 4 KiB (the most a set holds), packs them into
# one set, restores it once under strace -c -f and prints the counts of the
# calls that matter for creating files: directory listings (getdents64 and
# the opens of directories), stats, opens, writes and the total.
#
#   bench/restore-syscalls.sh [WORKDIR]
# DVX_BENCH_CORPUS: the corpus folder (default /tmp/perf/corpus).
# DVX_BUILD: a folder with dvx and dvxpack (default build/release, built here
# when it is the default).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$(mktemp -d /tmp/dvx-syscalls-XXXXXX)}
corpus=${DVX_BENCH_CORPUS:-/tmp/perf/corpus}
mkdir -p "$work"

command -v strace >/dev/null || { echo "missing tool; install the package: strace" >&2; exit 2; }
if [ ! -f "$corpus/mixed.bin" ]; then
  echo "no $corpus/mixed.bin: run make_corpus.sh $corpus (or set DVX_BENCH_CORPUS)" >&2
  exit 2
fi
if [ -z "${DVX_BUILD:-}" ]; then
  cmake --preset release >/dev/null
  cmake --build "$top/build/release" --target dvx dvxpack -j 2 >/dev/null
fi
build=${DVX_BUILD:-$top/build/release}

files=$work/files
rm -rf "$files" && mkdir -p "$files"
head -c $((2 << 20)) "$corpus/mixed.bin" > "$work/all.bin"
split -b 4096 -d -a 3 "$work/all.bin" "$files/F"
for f in "$files"/F???; do mv "$f" "$f.BIN"; done
set=$work/set
rm -rf "$set" && mkdir -p "$set"
"$build/dvxpack" --volume-size 2.88M "$set" "$files"/* >/dev/null
head -c "$(ls "$set" | wc -l)" /dev/zero | tr '\0' '\n' > "$work/keys"

run=$work/run
rm -rf "$run" && mkdir -p "$run"
(cd "$run" && DVX_DRIVE_A="$set" strace -c -f -o "$work/strace.txt" \
  "$build/dvx" A: 'C:\OUT' /M /S /B < "$work/keys" > /dev/null)
cmp -s "$work/all.bin" <(cat "$run"/OUT/F???.BIN) || { echo "restore differs" >&2; exit 1; }
# Once more, to count the directory listings: the opens of directories.
rm -rf "$run" && mkdir -p "$run"
(cd "$run" && DVX_DRIVE_A="$set" strace -f -e trace=openat -o "$work/opens.txt" \
  "$build/dvx" A: 'C:\OUT' /M /S /B < "$work/keys" > /dev/null)

echo "$(ls "$run/OUT" | wc -l) files restored; strace -c -f:"
awk '$NF ~ /^(getdents64|openat|open|newfstatat|lstat|statx|fstat|write|read|readv|close|futimens|utimensat|total)$/ ||
     $1 == "total" || /^-+/ {print}' "$work/strace.txt" | grep -v '^-' |
  awk '{ name = $NF; calls = ($1 == "total") ? $3 : $4; printf "%-12s %8s\n", name, calls }'
echo "listings of C:\\OUT   $(grep O_DIRECTORY "$work/opens.txt" | grep -c '/OUT"')"
echo "listings of C:\\      $(grep O_DIRECTORY "$work/opens.txt" | grep -c "\"$run\"")"
echo "listings in all    $(grep -c O_DIRECTORY "$work/opens.txt")"
