#!/usr/bin/env bash
# Builds the form stream fuzz target (preset "fuzz": clang, libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) and runs it for a bounded time
# on the seed corpus plus what earlier runs found (build/fuzz/fuzz/corpus).
# Prints how many inputs were executed; fails, keeping the input under
# build/fuzz/fuzz/artifacts/, when one crashes.
#   fuzz/run.sh [SECONDS]      (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2 --target form_stream_fuzz fuzz_seeds >/dev/null

dir=build/fuzz/fuzz
mkdir -p "$dir/corpus" "$dir/artifacts"
log=$dir/run.log
status=0
"$dir/form_stream_fuzz" -max_total_time="$seconds" -print_final_stats=1 -dict=fuzz/form_stream.dict \
  -artifact_prefix="$dir/artifacts/" "$dir/corpus" "$dir/seeds" >"$log" 2>&1 || status=$?
executed=$(awk '/stat::number_of_executed_units/ {print $2}' "$log")
if ((status != 0)); then
  grep -E "ERROR|SUMMARY|==[0-9]+==|Test unit written" "$log" | head -n 20 >&2 || tail -n 30 "$log" >&2
  echo "fuzz: form_stream_fuzz FAILED after ${executed:-?} inputs; the input is in $dir/artifacts/ (log $log)" >&2
  exit 1
fi
echo "fuzz: form_stream_fuzz executed $executed inputs in $seconds s without a finding" \
     "(corpus: $(find "$dir/corpus" -type f | wc -l) files)"
