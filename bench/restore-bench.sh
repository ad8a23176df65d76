#!/usr/bin/env bash
# Restore benchmark. Takes 24 MiB of the mixed corpus (text and executables,
# from make_corpus.sh), cuts it into 48 files of 512 KiB, packs them into a
# set of 1.44M volumes (and, with --store, into an all-raw set), and times in
# one hyperfine run:
#   dvx restore of the packed set (/B /S, transcript to /dev/null)
#   dvxtool extract of the packed set
#   compress -d of the same 24 MiB (packed with compress -b12)
#   gzip -d and lz4 -d of the same 24 MiB
#   dvx restore of the raw set
#   cp -r of the 48 files
# then prints packed / compress -d and raw / cp -r (best and mean runs) and
# the peak memory of each restore (/usr/bin/time).
#
#   bench/restore-bench.sh [WORKDIR]
# DVX_BENCH_CORPUS: the corpus folder (default /tmp/perf/corpus).
# DVX_BENCH_RUNS: timed runs per command (default 10).
# DVX_BUILD: a release build folder with dvx, dvxpack and dvxtool (default build/release,
# built here when it is the default).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$(mktemp -d /tmp/dvx-bench-XXXXXX)}
corpus=${DVX_BENCH_CORPUS:-/tmp/perf/corpus}
runs=${DVX_BENCH_RUNS:-10}
mkdir -p "$work"

need=()
for tool in compress:ncompress gzip:gzip lz4:lz4 hyperfine:hyperfine python3:python3; do
  command -v "${tool%%:*}" >/dev/null || need+=("${tool#*:}")
done
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  echo "missing tools; install the packages: ${need[*]}" >&2
  exit 2
fi
if [ ! -f "$corpus/mixed.bin" ]; then
  echo "no $corpus/mixed.bin: run make_corpus.sh $corpus (or set DVX_BENCH_CORPUS)" >&2
  exit 2
fi

if [ -z "${DVX_BUILD:-}" ]; then
  cmake --preset release >/dev/null
  cmake --build "$top/build/release" --target dvx dvxpack dvxtool -j 2 >/dev/null
fi
build=${DVX_BUILD:-$top/build/release}
dvx=$build/dvx
dvxpack=$build/dvxpack
dvxtool=$build/dvxtool

# 48 files of 512 KiB: the first 24 MiB of the mixed corpus.
files=$work/files
rm -rf "$files" && mkdir -p "$files"
head -c $((24 << 20)) "$corpus/mixed.bin" > "$work/all.bin"
split -b $((512 << 10)) -d -a 2 "$work/all.bin" "$files/F"
for f in "$files"/F??; do mv "$f" "$f.BIN"; done
total=$(stat -c %s "$work/all.bin")
echo "content: $total bytes in $(ls "$files" | wc -l) files"

for kind in packed store; do
  set=$work/set-$kind
  rm -rf "$set" && mkdir -p "$set"
  flag=()
  [ "$kind" = store ] && flag=(--store)
  "$dvxpack" "${flag[@]}" --volume-size 1.44M "$set" "$files"/* >/dev/null
  echo "$kind set: $(ls "$set" | wc -l) volumes, $(du -sb "$set" | cut -f1) bytes"
  # One Enter for each disk prompt.
  head -c "$(ls "$set" | wc -l)" /dev/zero | tr '\0' '\n' > "$work/keys-$kind"
done

compress -b12 -c "$work/all.bin" > "$work/all.bin.Z"
gzip -c "$work/all.bin" > "$work/all.bin.gz"
lz4 -q -c "$work/all.bin" > "$work/all.bin.lz4"

run=$work/run
restore() { # $1: packed or store
  echo "cd '$run' && DVX_DRIVE_A='$work/set-$1' '$dvx' A: 'C:\\OUT' /M /S /B < '$work/keys-$1' > /dev/null"
}

# The packed restore must give back every file.
rm -rf "$run" && mkdir -p "$run"
bash -c "$(restore packed)"
for f in "$files"/*; do
  cmp -s "$f" "$run/OUT/$(basename "$f")" || { echo "restored $(basename "$f") differs" >&2; exit 1; }
done

hyperfine --warmup 2 --runs "$runs" --style basic --export-json "$work/times.json" \
  --prepare "rm -rf '$run' && mkdir -p '$run'" \
  -n "dvx packed" "$(restore packed)" \
  -n "dvxtool packed" "'$dvxtool' extract -q -C '$run/t' '$work/set-packed'" \
  -n "compress -d" "compress -d -c '$work/all.bin.Z' > '$run/all.bin'" \
  -n "gzip -d" "gzip -d -c '$work/all.bin.gz' > '$run/all.bin'" \
  -n "lz4 -d" "lz4 -q -d -c '$work/all.bin.lz4' > '$run/all.bin'" \
  -n "dvx raw" "$(restore store)" \
  -n "cp -r" "cp -r '$files' '$run/cp'"

peak() { # peak resident memory in KB of one restore
  rm -rf "$run" && mkdir -p "$run"
  (cd "$run" && DVX_DRIVE_A="$work/set-$1" /usr/bin/time -f '%M' "$dvx" A: 'C:\OUT' /M /S /B \
    < "$work/keys-$1" 2>&1 >/dev/null | tail -n 1)
}
m_packed=$(peak packed)
m_store=$(peak store)

python3 - "$work/times.json" "$total" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
total = int(sys.argv[2])
print()
print(f'{"":14} {"best s":>8} {"mean s":>8} {"MB/s":>7}')
for name, r in results.items():
    print(f'{name:14} {r["min"]:8.3f} {r["mean"]:8.3f} {total / r["min"] / 1e6:7.0f}')
def ratio(a, b, goal):
    ra, rb = results[a], results[b]
    print(f'{a} / {b} = {ra["min"] / rb["min"]:.2f} best, {ra["mean"] / rb["mean"]:.2f} mean'
          f' (goal <= {goal})')
ratio("dvx packed", "compress -d", "0.25")
ratio("dvxtool packed", "dvx packed", "1.0")
ratio("dvx raw", "cp -r", "1.5")
PY
echo "peak memory: packed ${m_packed} KB, raw ${m_store} KB (goal < 8192 KB)"
