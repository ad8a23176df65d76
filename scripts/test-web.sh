#!/usr/bin/env bash
# The web page: built with emscripten (cmake --preset web: build/web/dvx.html),
# the format library's tests built the same way and run under node, the
# page's module tried under node, and the page driven from a file in the
# system's headless Chromium by puppeteer-core (web/test/page_test.mjs)
# against sets made here by dvxpack and what dvxtool says of them.
# Needs emscripten, chromium, nodejs and npm (Debian packages), python3 and
# zip; the node modules come from web/test/package-lock.json. Expects the
# debug build's dvxpack and dvxtool (built here when missing).
# Writes build/web/page-files.png, the screenshot the README shows.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
export TZ=UTC

cmake --preset web >/dev/null
cmake --build build/web -j "$jobs" --target dvx_page dvx_web_format_tests
# The format library's tests, compiled as the page's module is, under node.
(cd build/web/web && node dvx_web_format_tests.js --gtest_brief=1)
cmake --preset debug >/dev/null
cmake --build build/debug -j "$jobs" --target dvxpack dvxtool
dvxpack=build/debug/dvxpack
dvxtool=build/debug/dvxtool

if [ ! -d web/test/node_modules/puppeteer-core ]; then
  (cd web/test && npm ci --no-audit --no-fund --loglevel=error)
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/dvx-web.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The sample set, and its files as dvxtool gives them back.
mkdir -p "$work/sample"
cp -r examples/set "$work/sample/set"
"$dvxtool" list --json "$work/sample/set" >"$work/sample/list.json"
"$dvxtool" extract -q -C "$work/sample/files" "$work/sample/set"

# Real data of several kinds, each with a date of its own (one an odd
# second, which a DOS stamp rounds down), packed into 360K volumes.
data="$work/real/data"
mkdir -p "$data"
cp README.md "$data/readme.md"
cp archive/format/lzw.cpp "$data/LZW.CPP"
cp "$(command -v bash)" "$data/BASH.BIN"
cp examples/set/VX.V01 "$data/VX.V01"
python3 -c 'import random,sys; random.seed(7); sys.stdout.buffer.write(bytes(random.getrandbits(8) for _ in range(300000)))' \
  >"$data/RANDOM.DAT"
: >"$data/EMPTY.TXT"
touch -d "1994-03-15 10:30:00" "$data/readme.md"
touch -d "1999-12-31 23:59:59" "$data/LZW.CPP"
touch -d "2007-06-01 12:00:01" "$data/BASH.BIN"
touch -d "1988-02-29 00:00:00" "$data/VX.V01"
touch -d "2024-10-10 10:10:10" "$data/RANDOM.DAT"
touch -d "1980-01-01 00:00:00" "$data/EMPTY.TXT"
files=("$data/readme.md" "$data/LZW.CPP" "$data/BASH.BIN" "$data/VX.V01" "$data/RANDOM.DAT" "$data/EMPTY.TXT")
"$dvxpack" --name REAL --volume-size 360K "$work/real/set" "${files[@]}" >/dev/null
"$dvxpack" --name REAL --image --image-format 720K "$work/real/images" "${files[@]}" >/dev/null
(cd "$work/real/set" && zip -q -9 ../set.zip ./*)
"$dvxtool" list --json "$work/real/set" >"$work/real/list.json"

# The same set without its second volume, and what dvxtool test says of it.
mkdir -p "$work/damaged/set"
cp "$work/real/set/"* "$work/damaged/set/"
rm "$work/damaged/set/REAL.V02"
"$dvxtool" test --json "$work/damaged/set" >"$work/damaged/test.json" || [ $? = 1 ]

# The first image with sectors a ddrescue run could not read, in its mapfile
# beside it, and what dvxtool test says of the set on the two images.
mkdir -p "$work/mapped"
cp "$work/real/images/"* "$work/mapped/"
printf '%s\n' '# Mapfile. Created by GNU ddrescue' '0x00000000 + 1' \
  '0x00000000 0x00040000 +' '0x00040000 0x00001000 -' '0x00041000 0x00000200 *' \
  '0x00041200 0x00072E00 +' >"$work/mapped/REAL01.IMG.map"
"$dvxtool" test --json "$work/mapped" >"$work/mapped.json" || [ $? = 1 ]

node web/test/module_test.mjs build/web/web/dvx_web.js "$work"
node web/test/page_test.mjs build/web/dvx.html "$work" build/web/page-files.png
