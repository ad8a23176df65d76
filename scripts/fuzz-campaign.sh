#!/usr/bin/env bash
# A long fuzz campaign, outside CI: every target (or those named) run in one
# go for DVX_FUZZ_MINUTES (default 30), two at a time, at the lowest CPU
# priority, each starting from its seed corpus in fuzz/corpus/. What the runs
# find is kept in build/fuzz-campaign/corpus/<target>/, crashes in
# build/fuzz-campaign/artifacts/<target>/, and the last lines of each log
# (executions, coverage, findings) are printed at the end. A crash becomes a
# regression test in tests/ before its fix lands.
#   scripts/fuzz-campaign.sh [TARGET...]     e.g. salvage set_reader
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${DVX_FUZZ_MINUTES:-30}
cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j "$(nproc)"
out=build/fuzz-campaign
mkdir -p "$out/logs"

targets=("$@")
if [ ${#targets[@]} = 0 ]; then
  for f in build/fuzz/fuzz_*; do
    [ -x "$f" ] && targets+=("$(basename "${f#build/fuzz/fuzz_}")")
  done
fi

run() {
  local t=$1
  mkdir -p "$out/corpus/$t" "$out/artifacts/$t"
  nice -n 19 "build/fuzz/fuzz_$t" "$out/corpus/$t" "fuzz/corpus/$t" \
    -max_total_time=$((minutes * 60)) -max_len=16384 -timeout=25 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/$t/" >"$out/logs/$t.log" 2>&1 || true
}

for ((i = 0; i < ${#targets[@]}; i += 2)); do
  run "${targets[$i]}" &
  if ((i + 1 < ${#targets[@]})); then run "${targets[$((i + 1))]}" & fi
  wait
done

for t in "${targets[@]}"; do
  log="$out/logs/$t.log"
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo '?')
  cov=$(grep -E '^#[0-9]+' "$log" | tail -n 1 | grep -o 'cov: [0-9]*' || echo 'cov: ?')
  crashes=$(find "$out/artifacts/$t" -type f | wc -l)
  echo "$t: $runs runs, $cov, $crashes findings"
done
