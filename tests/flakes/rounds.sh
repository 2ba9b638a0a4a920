#!/usr/bin/env bash
# Runs the end-to-end and class-layer suites of both builds several rounds
# back to back while a busy loop keeps one core occupied, and prints each
# failure with its test. Not part of CI: a hunt for tests that pass by chance.
#   tests/flakes/rounds.sh [ROUNDS [REGEX]]
# ROUNDS defaults to 5; REGEX (a ctest -R expression) to every run of the
# win64 preset's suites that start a Windows program: e2e.win64.*, e2e.win32.*
# (the shipped i686 file) and the class layer's (ui, ui.cp932). Build first:
#   scripts/build.sh win32 win64
# Each round's JUnit report and log are kept in a folder this script names.
# Exits 1 when any round had a failure.
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-5}
regex=${2:-'^(e2e\.win(64|32)\.|ui$|ui\.)'}
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "rounds.sh: ROUNDS must be a positive number, not '$rounds'" >&2; exit 2; }

out=$(mktemp -d "${TMPDIR:-/tmp}/flake-rounds.XXXXXX")
busy_pid='' ctest_pid=''
# Exit actions: each runs whatever the other did. ctest gets a TERM of its
# own, which its run scripts answer with their exit actions.
stop() {
  local pid
  for pid in $ctest_pid $busy_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
}
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The load: one process that never sleeps, on one core where taskset exists.
busy() { while :; do :; done; }
if command -v taskset >/dev/null; then
  busy & busy_pid=$!
  taskset -p -c 0 "$busy_pid" >/dev/null
else
  busy & busy_pid=$!
fi

echo "flake rounds: $rounds, tests matching $regex, one core busy (pid $busy_pid); reports in $out"
failed_rounds=0
for round in $(seq "$rounds"); do
  start=$(date +%s)
  status=0
  # In the background and waited for, so that a signal to this script is
  # taken at once rather than when ctest ends.
  ctest --preset win64 -R "$regex" --output-junit "$out/round-$round.xml" >"$out/round-$round.log" 2>&1 &
  ctest_pid=$!
  wait "$ctest_pid" || status=$?
  ctest_pid=''
  python3 tests/flakes/failures.py "$round" "$(($(date +%s) - start))" "$out/round-$round.xml" || status=1
  ((status == 0)) || failed_rounds=$((failed_rounds + 1))
done
echo "flake rounds: $failed_rounds of $rounds rounds had failures"
((failed_rounds == 0))
