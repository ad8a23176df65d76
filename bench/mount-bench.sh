#!/bin/sh
# Reading every file of a set through dvxtool mount against dvxtool extract
# of the same set, and a 4-byte read at the end of the largest file (which
# decodes one block). Needs /dev/fuse and fusermount3.
#
#   bench/mount-bench.sh [BUILD_DIR] [MEGABYTES]
set -eu
build=${1:-build/release}
megabytes=${2:-64}
work=$(mktemp -d)
trap 'fusermount3 -u -z "$work/mnt" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/in" "$work/mnt" "$work/out"

# Half text that packs, half random bytes stored raw, in eight files.
each=$((megabytes * 1024 * 1024 / 8))
for i in 1 2 3 4; do
  yes "line $i of a text that packs well, with some words to vary it" | head -c "$each" >"$work/in/TEXT$i.TXT"
  head -c "$each" /dev/urandom >"$work/in/RAND$i.BIN"
done
"$build/dvxpack" --volume-size 0 "$work/set" "$work"/in/* >/dev/null

now() { date +%s.%N; }
seconds() { echo "$2 - $1" | bc; }

start=$(now)
"$build/dvxtool" extract -q -C "$work/out" "$work/set" >/dev/null
extract=$(seconds "$start" "$(now)")

start=$(now)
"$build/dvxtool" mount "$work/set" "$work/mnt"
ready=$(seconds "$start" "$(now)")
start=$(now)
cat "$work"/mnt/* >/dev/null
read=$(seconds "$start" "$(now)")
start=$(now)
tail -c 4 "$work/mnt/RAND4.BIN" >/dev/null
tail=$(seconds "$start" "$(now)")
"$build/dvxtool" unmount "$work/mnt"

echo "set of $megabytes MiB in 8 files"
echo "extract:                  $extract s"
echo "mount ready:              $ready s"
echo "every file read (cat):    $read s"
echo "4 bytes at a file's end:  $tail s"
