#!/usr/bin/env bash
# What a failing end-to-end run leaves behind: nothing. Each case starts one
# run that fails (its filter selects no test, or it is stopped with SIGTERM
# once its X server is up) and checks, as soon as the run has ended, that its
# exit status is the run's own and that no X server, no Wine program or Wine
# server of its prefix and no folder of it is left.
#   failed_runs_test.sh PREFIXES TESTS.exe LAUNCHER.exe
# Every process a run starts inherits its LAUNCHER_RUNS, which is given to
# each run alone (this script never exports it): a process whose environment
# holds it is one the run left.
set -euo pipefail
prefixes=$1 tests_exe=$2 launcher_exe=$3
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../scripts/exit-actions.sh"
root=$(mktemp -d /tmp/failed-runs-test.XXXXXX)
on_exit rm -rf "$root"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# processes_of RUNS: "PID (NAME)" of each live process whose environment was
# given LAUNCHER_RUNS=RUNS.
processes_of() {
  local p comm
  for p in /proc/[0-9]*; do
    tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qxF "LAUNCHER_RUNS=$1" || continue
    read -r comm 2>/dev/null <"$p/comm" || comm='?'
    echo "${p#/proc/} ($comm)"
  done
}

# x_server_up RUNS: true once the run's X server has said its display number.
x_server_up() {
  local ready
  for ready in "$1"/*/xorg.display; do
    grep -q '^[0-9][0-9]*$' "$ready" 2>/dev/null && return 0
  done
  return 1
}

# name | runner | screen or layout | filter | how it ends | exit status | what it says
cases=(
  "monitors-no-test|run_e2e_monitors.sh|1600x1200,1024x768,left|NoSuchTest.*|itself|1|the filter 'NoSuchTest.\\*' ran no test"
  "xvfb-no-test|run_e2e.sh|1024x768|NoSuchTest.*|itself|1|the filter 'NoSuchTest.\\*' ran no test"
  "monitors-sigterm|run_e2e_monitors.sh|1600x1200,1024x768,left|SeveralDisplays.*|sigterm|143|"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name runner screen filter end expected message <<<"$row"
  runs=$root/$name
  log=$root/$name.log
  LAUNCHER_RUNS=$runs "$here/$runner" "$prefixes" font "$screen" "$filter" "$tests_exe" "$launcher_exe" >"$log" 2>&1 &
  pid=$!
  if [[ $end == sigterm ]]; then
    for _ in $(seq 600); do
      x_server_up "$runs" && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    x_server_up "$runs" || fail "$name: the run's X server never came up: $(tail -n 20 "$log")"
    kill -TERM "$pid" 2>/dev/null || true
  fi
  status=0
  wait "$pid" || status=$?
  failures_before=$failures
  left=$(processes_of "$runs")
  [[ -z $left ]] || fail "$name: the run left these processes: $(tr '\n' ' ' <<<"$left")"
  ((status == expected)) || fail "$name: exit status $status, not the run's own $expected; its last words: $(tail -n 20 "$log")"
  [[ -z $message ]] || grep -q "$message" "$log" || fail "$name: the run did not say \"$message\": $(tail -n 20 "$log")"
  ! grep -q "exit action failed" "$log" || fail "$name: $(grep "exit action failed" "$log")"
  folders=$(find "$runs" -mindepth 1 -maxdepth 1 2>/dev/null)
  [[ -z $folders ]] || fail "$name: the run left its folder: $folders"
  # What a failing case found left is not left to the next case.
  for p in $(cut -d' ' -f1 <<<"$left"); do kill -KILL "$p" 2>/dev/null || true; done
  ((failures > failures_before)) || echo "$name: exit status $status, nothing left"
done

((failures == 0)) && echo "failed runs: all checks passed"
((failures == 0))
