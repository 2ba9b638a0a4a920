#!/usr/bin/env bash
# What the private runs of scripts/wine-env.sh leave behind. A run killed
# with SIGKILL to its process group (a CTest timeout) runs no exit action; its
# folder must go when the next run starts, while the folder of a run still
# going side by side stays. A run that ends normally removes its own folder
# and keeps its exit status. A prefix Wine could not make is reported.
set -euo pipefail
source "$(dirname "$0")/../test_lib.sh"
begin_test private_runs_test
env_script=$scripts/wine-env.sh
export LAUNCHER_RUNS=$work/runs

# A stand-in for a run: takes its folder, puts a file where the prefix
# goes, says where its folder is, then waits for its stop file (or, with
# "done", ends at once) and exits with status 3 to show it is kept.
cat >"$work/run.sh" <<'RUN'
set -euo pipefail
source "$1"
private_wine_run "$2" work
mkdir -p "$WINEPREFIX"
head -c 1048576 /dev/zero >"$WINEPREFIX/system.reg"
echo "$work" >"$3.tmp" && mv "$3.tmp" "$3"
[[ $4 == done ]] || until [[ -e $4 ]]; do sleep 0.05; done
exit 3
RUN

kill_group() {  # kill_group ID: ends that process group, if it is still there
  kill -KILL -- "-$1" 2>/dev/null || true
}

wait_for() {  # wait_for SECONDS COMMAND...: true once the command succeeds
  local tries=$(($1 * 20))
  shift
  while ((tries-- > 0)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

# Run A, killed; run B, still going; run C, started after the kill.
# Should a check below end this test early, no run waits for good.
setsid bash "$work/run.sh" "$env_script" killed "$work/a.where" "$work/a.stop" &
a_pid=$!
on_exit kill_group "$a_pid"
wait_for 30 test -s "$work/a.where" || { echo "FAIL: run A never started" >&2; exit 1; }
setsid bash "$work/run.sh" "$env_script" alive "$work/b.where" "$work/b.stop" &
b_pid=$!
on_exit kill_group "$b_pid"
wait_for 30 test -s "$work/b.where" || { echo "FAIL: run B never started" >&2; exit 1; }
a_work=$(cat "$work/a.where")
b_work=$(cat "$work/b.where")
[[ $(dirname "$a_work") == "$LAUNCHER_RUNS" && $(dirname "$b_work") == "$LAUNCHER_RUNS" ]] ||
  fail "run folders outside $LAUNCHER_RUNS: $a_work $b_work"

kill -KILL -- "-$a_pid"
wait "$a_pid" 2>/dev/null || true
[[ -d $a_work ]] || fail "the killed run's folder went before the next run started (did an exit action run?)"

c_status=0
bash "$work/run.sh" "$env_script" next "$work/c.where" done || c_status=$?
c_work=$(cat "$work/c.where")
[[ ! -e $a_work ]] || fail "the killed run's folder $a_work is still there after the next run"
[[ ! -e $c_work ]] || fail "the next run left its own folder $c_work"
[[ -d $b_work ]] || fail "the next run removed $b_work, the folder of a run still going"
((c_status == 3)) || fail "the next run's exit status became $c_status, not its own 3"

touch "$work/b.stop"
b_status=0
wait "$b_pid" || b_status=$?
[[ ! -e $b_work ]] || fail "run B left its folder $b_work"
((b_status == 3)) || fail "run B's exit status became $b_status, not its own 3"
leftover=$(find "$LAUNCHER_RUNS" -mindepth 1 -maxdepth 1)
[[ -z $leftover ]] || fail "left in $LAUNCHER_RUNS: $leftover"

# A prefix Wine could not make: make_prefix fails and says so.
messages=$(
  source "$env_script"
  WINE=/bin/false
  make_prefix "$work/broken/prefix" 2>&1 && echo "make_prefix succeeded"
) || true
[[ $messages == *"Wine could not make a prefix in $work/broken/prefix"* && $messages != *succeeded* ]] ||
  fail "a failed prefix was not reported: $messages"

finish_test
