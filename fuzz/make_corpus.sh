#!/usr/bin/env bash
# Makes the fuzzers' seed corpus, fuzz/corpus/<target>/: small valid inputs of
# each kind, so that a run starts from inputs that reach deep into the readers
# instead of first having to find magic numbers. The files are kept in the
# repository; run this again (from the repository's top) when a reader learns
# a new kind of input. Needs dvxpack (build/debug), mtools and dosfstools
# (mformat, mcopy) and libdsk-utils (dsktrans).
set -euo pipefail
cd "$(dirname "$0")/.."
dvxpack=${DVXPACK:-build/debug/dvxpack}
out=fuzz/corpus
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

rm -rf "$out"
for t in ddrescue_map fat_volume imagedisk key_decoder lzhuf lzw_roundtrip lzw_unpack salvage \
  set_reader teledisk; do
  mkdir -p "$out/$t"
done

# Small files to pack: text that packs well, a few bytes, noise that does not.
mkdir "$work/files"
printf 'THE QUICK BROWN FOX JUMPS OVER THE LAZY DOG. %.0s' $(seq 1 30) >"$work/files/TEXT.TXT"
printf 'AB' >"$work/files/TINY.DAT"
python3 -c 'import random, sys; random.seed(7); sys.stdout.buffer.write(bytes(random.randrange(256) for _ in range(300)))' \
  >"$work/files/NOISE.BIN"
touch -d '1994-06-01 12:00:00' "$work/files/"*

pack() {  # pack NAME OPTIONS...: a set in $work/NAME
  local name=$1
  shift
  "$dvxpack" "$@" "$work/$name" "$work/files/TEXT.TXT" "$work/files/TINY.DAT" \
    "$work/files/NOISE.BIN" >/dev/null
}
pack packed --volume-size 4000
pack stored --volume-size 4000 --store
pack small --volume-size 600 --block-size 256
pack one --volume-size 0 --block-size 512

# set_reader: one volume holding a whole set.
cp "$work/one/VX.V01" "$out/set_reader/one-volume"
cp "$work/packed/VX.V01" "$out/set_reader/first-of-several"
cp "$work/stored/VX.V01" "$out/set_reader/stored-first"

# salvage: byte 0 picks the number of volumes (1 + b % 6), byte 1 which are
# left out or cut; the volumes follow one after another.
seed_salvage() {  # seed_salvage NAME SET DAMAGE
  local n
  n=$(ls "$work/$2"/VX.V* | wc -l)
  {
    printf "\\x$(printf %02x $(((n - 1) % 6)))\\x$3"
    cat "$work/$2"/VX.V*
  } >"$out/salvage/$1"
}
seed_salvage whole-small small 00
seed_salvage second-missing-small small 02
seed_salvage second-cut-small small 82
seed_salvage whole-packed packed 00
seed_salvage whole-stored stored 00
seed_salvage whole-one one 00

# lzw_unpack: two bytes of unpacked length, then a block's packed bytes, taken
# from a one-volume set: the 11-byte header with the file count, 21 bytes per
# directory entry, then block records (unpacked length, stored length) each
# followed by its stored bytes.
python3 - "$work/one/VX.V01" "$out/lzw_unpack" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
count = struct.unpack_from('<H', data, 0)[0]
at = 11 + count * 21
n = 0
while at + 4 <= len(data) and n < 4:
    unpacked, stored = struct.unpack_from('<HH', data, at)
    body = data[at + 4:at + 4 + stored]
    if stored != unpacked and 0 < stored <= len(body):
        open(f'{sys.argv[2]}/block{n}', 'wb').write(struct.pack('<H', unpacked) + body)
        n += 1
    at += 4 + stored
PY

# lzw_roundtrip and lzhuf: plain bytes.
cp "$work/files/TEXT.TXT" "$out/lzw_roundtrip/text"
cp "$work/files/NOISE.BIN" "$out/lzw_roundtrip/noise"
cp "$work/files/TEXT.TXT" "$out/lzhuf/text"
head -c 64 "$work/files/NOISE.BIN" >"$out/lzhuf/noise"

# key_decoder: keys as a terminal sends them (arrows, F-keys, Alt, a lone ESC).
printf '\033[A\033[B\033[5~\033OP\033[15~a\033' >"$out/key_decoder/keys"
printf '\033x\r\t\177\033[1;5C\200' >"$out/key_decoder/alt-ctrl"

# ddrescue_map: byte 0 picks the image size, then a mapfile.
printf '\x03# Mapfile. Created by GNU ddrescue version 1.27\n# current_pos  current_status  current_pass\n0x00000000     +               1\n#      pos        size  status\n0x00000000  0x00004000  +\n0x00004000  0x00000200  -\n0x00004200  0x00001000  /\n0x00005200  0x00162E00  +\n' \
  >"$out/ddrescue_map/map"

# fat_volume: a 160K floppy with a set volume on it, cut after its last
# non-zero byte (the fuzzer pads small inputs to the next floppy size).
img="$work/disk.img"
mformat -C -f 160 -i "$img" -v VXDISK ::
mcopy -i "$img" "$work/small/VX.V01" "$work/small/VX.V02" ::
mmd -i "$img" ::SUB
mcopy -i "$img" "$work/files/TINY.DAT" ::SUB/
python3 - "$img" "$out/fat_volume/floppy160" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read().rstrip(b'\0')
open(sys.argv[2], 'wb').write(data)
PY

# imagedisk and teledisk: the same floppy written by libdsk. The teledisk
# target reads input whose first byte has its two low bits clear as a whole
# file.
dsktrans -itype raw -otype imd "$img" "$out/imagedisk/floppy160.imd" >/dev/null 2>&1
dsktrans -itype raw -otype tele "$img" "$work/floppy160.td0" >/dev/null 2>&1
{
  printf '\x00'
  cat "$work/floppy160.td0"
} >"$out/teledisk/floppy160"

du -sh "$out"
for t in "$out"/*; do echo "$(basename "$t"): $(ls "$t" | wc -l) files, $(du -sb "$t" | cut -f1) bytes"; done
