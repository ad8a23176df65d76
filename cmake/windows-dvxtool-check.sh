#!/usr/bin/env bash
# A ctest test of the Windows build: dvxtool.exe under Wine lists, tests and
# extracts the sample set (examples/set), from its folder and one file to
# standard output, and the same files packed by dvxpack.exe onto FAT floppy
# images, from their folder and image by image; what it extracts must match
# examples/files, with the archived stamps. A zip of the set is refused with
# the reason, as the Windows build reads no containers. Images also come as
# one ';'-joined argument.
# Usage: windows-dvxtool-check.sh DVXTOOL_EXE DVXPACK_EXE SOURCE_DIR WORK_DIR
set -euo pipefail
dvxtool=$1 dvxpack=$2 source=$3 work=$4
export TZ=UTC

rm -rf "$work" && mkdir -p "$work"
log="$work/log"

# Runs a program under Wine (Z: is the Linux root); wants exit code $1.
run() {
  local want=$1 status=0
  shift
  timeout 60 wine "$@" >"$work/out" 2>"$work/err" </dev/null || status=$?
  { echo "\$ $*"; cat "$work/out" "$work/err"; } >>"$log"
  if [ "$status" -ne "$want" ]; then
    cat "$log"
    echo "$(basename "$2") $3 ended with $status, not $want" >&2
    exit 1
  fi
}

# $1: a folder the sample's files were extracted into.
same_as_sample() {
  diff -r "$source/examples/files" "$1"
  # The archived stamps, as dvxtool list shows them.
  [ "$(date -u -r "$1/README.TXT" '+%F %T')" = "1994-03-15 10:30:00" ]
  [ "$(date -u -r "$1/POEM.TXT" '+%F %T')" = "1993-11-02 21:47:16" ]
}

set="Z:$source/examples/set"
run 0 "$dvxtool" list "$set"
grep -q '^README.TXT  *1189  1994-03-15 10:30:00' "$work/out"
run 0 "$dvxtool" test "$set"
run 0 "$dvxtool" extract -C "Z:$work/from-set" "$set"
same_as_sample "$work/from-set"
run 0 "$dvxtool" extract --stdout "$set" POEM.TXT
cmp "$work/out" "$source/examples/files/POEM.TXT"
# Names chosen by wildcards, in either case (the Windows build's own fnmatch).
run 0 "$dvxtool" extract --stdout "$set" 'r?ADME.[s-u]xt'
cmp "$work/out" "$source/examples/files/README.TXT"
run 0 "$dvxtool" extract -C "Z:$work/chosen" "$set" 'p*' '[!nr]*'
[ "$(ls "$work/chosen")" = "POEM.TXT" ]

# The sample's files with the set's stamps, packed stored into 2 KB volumes:
# two images or more.
cp -r "$source/examples/files" "$work/files"
touch -d '1994-03-15 10:30:00 UTC' "$work/files/README.TXT"
touch -d '1993-11-02 21:47:16 UTC' "$work/files/POEM.TXT"
run 0 "$dvxpack" --image --image-format 360K --volume-size 2048 --store "Z:$work/images" \
  "Z:$work/files/NOTES.TXT" "Z:$work/files/POEM.TXT" "Z:$work/files/README.TXT"
images=()
for image in "$work"/images/*.IMG; do images+=("Z:$image"); done
[ "${#images[@]}" -ge 2 ]
run 0 "$dvxtool" list "Z:$work/images"
grep -q '^POEM.TXT ' "$work/out"
run 0 "$dvxtool" test "${images[@]}"
run 0 "$dvxtool" extract -C "Z:$work/from-images" "${images[@]}"
same_as_sample "$work/from-images"
# Images as one ';' list (':' belongs to the drive letters); a missing one is
# named, and a missing Windows path gets no DOS-path advice.
list=$(IFS=';'; echo "${images[*]}")
run 0 "$dvxtool" test "$list"
run 2 "$dvxtool" test "${images[0]};Z:$work/images/NONE.IMG"
grep -q "cannot find Z:$work/images/NONE.IMG (in the list" "$work/err"
run 2 "$dvxtool" list 'C:\NOSUCH\VX.V01'
grep -q 'cannot find C:\\NOSUCH\\VX.V01' "$work/err"

(cd "$source/examples/set" && python3 -m zipfile -c "$work/sets.zip" VX.V01 VX.V02)
run 2 "$dvxtool" list "Z:$work/sets.zip"
grep -q 'sets.zip: reading zip/tar containers is not available in the Windows build; extract it first' \
  "$work/err"
