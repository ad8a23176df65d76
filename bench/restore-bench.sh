#!/usr/bin/env bash
# Restore benchmark: packs a 64 MB mixed set of text and binary files into
# 1.44M volumes and restores it with /S /B in plain mode, and in the same run
# times cp of the same files, `compress -d` (from `compress -b12`) and
# `gzip -d` of the same content. Also an all-raw (--store) set against cp.
# Peak memory of each restore comes from /usr/bin/time.
#
#   bench/restore-bench.sh [WORKDIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$(mktemp -d /tmp/dvx-bench-XXXXXX)}
mkdir -p "$work"

need=()
command -v compress >/dev/null || need+=(ncompress)
[ -x /usr/bin/time ] || need+=(time)
command -v bc >/dev/null || need+=(bc)
command -v python3 >/dev/null || need+=(python3)
if [ ${#need[@]} -gt 0 ]; then apt-get update -qq && apt-get install -y -qq "${need[@]}"; fi

cmake --preset release >/dev/null
cmake --build "$top/build/release" --target dvx dvxpack -j "$(nproc)" >/dev/null
dvx=$top/build/release/dvx
dvxpack=$top/build/release/dvxpack

# 64 MB: 40 text files of 1 MB and 12 binary files of 2 MB, made reproducibly.
files=$work/files
if [ ! -d "$files" ]; then
  mkdir -p "$files"
  python3 - "$files" <<'PY'
import os, random, sys
out = sys.argv[1]
rnd = random.Random(1)
words = ("restore archive volume floppy block packed raw directory stamp date time file disk "
         "drive prompt cue sound window frame dialog key escape progress percent total bytes "
         "the a of and to in is for on with as by at from").split()
for i in range(40):
    parts, n = [], 0
    while n < 1 << 20:
        line = " ".join(rnd.choice(words) for _ in range(rnd.randint(4, 14))) + "\r\n"
        parts.append(line)
        n += len(line)
    open(f"{out}/TEXT{i:02d}.TXT", "w", newline="").write("".join(parts)[: 1 << 20])
# Binary: machine code of the system's own programs, the kind of file a set holds.
blobs = bytearray()
for name in sorted(os.listdir("/usr/bin")):
    p = os.path.join("/usr/bin", name)
    if os.path.isfile(p) and not os.path.islink(p):
        blobs += open(p, "rb").read()
    if len(blobs) > 24 << 20:
        break
for i in range(12):
    open(f"{out}/BIN{i:02d}.EXE", "wb").write(bytes(blobs[i * (2 << 20):(i + 1) * (2 << 20)]))
PY
fi
total=$(du -sb "$files" | cut -f1)
echo "content: $total bytes in $(ls "$files" | wc -l) files"

secs() { local s e; s=$(date +%s.%N); "$@"; e=$(date +%s.%N); echo "$e - $s" | bc -l; }
best() { # best of 5 runs of a command, in seconds
  local b=999 t
  for _ in 1 2 3 4 5; do t=$(secs "$@"); b=$(echo "if ($t < $b) $t else $b" | bc -l); done
  printf '%.3f' "$b"
}

keys() { # one Enter per disk prompt of the set in $1
  head -c "$(ls "$1" | wc -l)" /dev/zero | tr '\0' '\n' > "$work/keys"
}
restore() { # $1: set dir
  rm -rf "$work/c" && mkdir -p "$work/c" && keys "$1"
  (cd "$work/c" && DVX_DRIVE_A="$1" "$dvx" A: 'C:\OUT' /M /S /B < "$work/keys" >/dev/null)
}
peak() { # peak resident memory in KB of one restore
  rm -rf "$work/c" && mkdir -p "$work/c" && keys "$1"
  (cd "$work/c" && DVX_DRIVE_A="$1" /usr/bin/time -f '%M' "$dvx" A: 'C:\OUT' /M /S /B \
    < "$work/keys" 2>&1 >/dev/null | tail -n 1)
}

for kind in packed store; do
  set=$work/set-$kind
  rm -rf "$set" && mkdir -p "$set"
  flag=()
  [ "$kind" = store ] && flag=(--store)
  "$dvxpack" "${flag[@]}" --volume-size 1.44M "$set" "$files"/* >/dev/null
  echo "$kind set: $(ls "$set" | wc -l) volumes, $(du -sb "$set" | cut -f1) bytes"
done

tar -C "$files" -cf "$work/all.tar" .
compress -b12 -c "$work/all.tar" > "$work/all.tar.Z" || true
gzip -c "$work/all.tar" > "$work/all.tar.gz"

t_packed=$(best restore "$work/set-packed")
for f in "$files"/*; do
  cmp -s "$f" "$work/c/OUT/$(basename "$f")" || { echo "restored $(basename "$f") differs"; exit 1; }
done
t_store=$(best restore "$work/set-store")
t_cp=$(best bash -c "rm -rf '$work/cp' && cp -r '$files' '$work/cp'")
t_compress=$(best bash -c "compress -d -c '$work/all.tar.Z' > '$work/out.tar'")
t_gzip=$(best bash -c "gzip -d -c '$work/all.tar.gz' > '$work/out.tar'")
m_packed=$(peak "$work/set-packed")
m_store=$(peak "$work/set-store")

mbs() { echo "scale=0; $total / $1 / 1000000" | bc -l; }
printf '%-26s %8s s %6s MB/s\n' "dvx restore, packed set" "$t_packed" "$(mbs "$t_packed")"
printf '%-26s %8s s %6s MB/s\n' "dvx restore, raw set" "$t_store" "$(mbs "$t_store")"
printf '%-26s %8s s %6s MB/s\n' "cp" "$t_cp" "$(mbs "$t_cp")"
printf '%-26s %8s s %6s MB/s\n' "compress -d (-b12)" "$t_compress" "$(mbs "$t_compress")"
printf '%-26s %8s s %6s MB/s\n' "gzip -d" "$t_gzip" "$(mbs "$t_gzip")"
printf 'packed / compress -d = %.2f (goal <= 0.40)\n' "$(echo "$t_packed / $t_compress" | bc -l)"
printf 'raw / cp             = %.2f (goal <= 2.00)\n' "$(echo "$t_store / $t_cp" | bc -l)"
echo "peak memory: packed ${m_packed} KB, raw ${m_store} KB (goal < 8192 KB)"
