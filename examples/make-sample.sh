#!/usr/bin/env bash
# Makes the sample set examples/set/VX.V01, VX.V02, ... from examples/files/.
# The files get fixed modification times first, so the set comes out the same
# byte for byte on every run (the stamps are local times, in any time zone).
set -euo pipefail
cd "$(dirname "$0")/.."

dvxpack=${DVXPACK:-build/release/dvxpack}
if [ ! -x "$dvxpack" ]; then
  cmake --preset release >/dev/null
  cmake --build build/release -j 2 --target dvxpack
fi

touch -d "1994-03-15 10:30:00" examples/files/README.TXT
touch -d "1993-11-02 21:47:16" examples/files/POEM.TXT
touch -d "1994-03-14 08:05:40" examples/files/NOTES.TXT

rm -f examples/set/VX.V[0-9][0-9]
"$dvxpack" --volume-size 3000 examples/set \
  examples/files/README.TXT examples/files/POEM.TXT examples/files/NOTES.TXT
