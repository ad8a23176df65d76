#!/usr/bin/env bash
# A round of end-to-end mutation fuzzing of the restore: builds dvx and
# dvxpack with the sanitizers (build/asan) and runs scripts/mutation-round.py
# on them at low priority. Arguments go to the script (--runs N --seed S
# --timeout SEC --work DIR); the figures are printed at the end, and the cases
# worth a look are kept under the work directory (default build/mutation).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset asan >/dev/null
nice -n 10 cmake --build build/asan -j 2 --target dvx dvxpack
exec nice -n 10 python3 scripts/mutation-round.py --dvx build/asan/dvx \
  --dvxpack build/asan/dvxpack "$@"
