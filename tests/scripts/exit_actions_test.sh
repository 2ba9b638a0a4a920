#!/usr/bin/env bash
# The list of exit actions of scripts/exit-actions.sh. Each case is a small
# script that adds three actions, the middle one failing, then ends in its
# own way: every action runs, the last added first, the failing one is said
# on the standard error stream, and the script's exit status is the one its
# end gave. Then: an action's arguments are taken as text, never run as code;
# sourcing the file again keeps the actions already added. Last, signals
# that arrive while the actions run: a second one lets them finish, a third
# one ends the script at once.
set -euo pipefail
source "$(dirname "$0")/../test_lib.sh"
begin_test exit_actions_test
exit_actions=$scripts/exit-actions.sh

# run_case NAME BODY: runs the three actions' script ending with BODY; sets
# status, actions (the actions' log, one line each, joined by blanks) and
# said (its standard error).
run_case() {
  local name=$1 body=$2 script=$work/$1.sh
  : >"$work/$name.actions"
  cat >"$script" <<SCRIPT
set -euo pipefail
source "$exit_actions"
record() { echo "\$2" >>"\$1"; }
record_and_fail() { echo "\$2" >>"\$1"; return 5; }
on_exit record "$work/$name.actions" first
on_exit record_and_fail "$work/$name.actions" second
on_exit record "$work/$name.actions" third
$body
SCRIPT
  status=0
  bash "$script" >/dev/null 2>"$work/$name.err" || status=$?
  actions=$(tr '\n' ' ' <"$work/$name.actions")
  said=$(cat "$work/$name.err")
}

# split_row ROW: name, body and expected of a row "NAME|BODY|EXPECTED". The
# body may hold pipes itself: it is everything between the first and the
# last separator.
split_row() {
  name=${1%%|*}
  expected=${1##*|}
  body=${1#*|}
  body=${body%|*}
}

# name | how the script ends | its exit status
cases=(
  "end|true|0"
  "exit-n|exit 7|7"
  "failing-command|(exit 4); echo 'not reached'|4"
  "failing-pipeline|printf x | (exit 6) | cat; echo 'not reached'|6"
  "sigterm|kill -TERM \$\$; sleep 5; echo 'not reached'|143"
  "sigint|kill -INT \$\$; sleep 5; echo 'not reached'|130"
  "sighup|kill -HUP \$\$; sleep 5; echo 'not reached'|129"
)
for row in "${cases[@]}"; do
  split_row "$row"
  run_case "$name" "$body"
  ((status == expected)) || fail "$name: exit status $status, not $expected ($said)"
  [[ $actions == "third second first " ]] || fail "$name: the actions ran as '$actions', not 'third second first '"
  [[ $said == *"exit action failed (status 5): record_and_fail "* ]] ||
    fail "$name: the failing action was not reported: '$said'"
  [[ $said != *"not reached"* && $(cat "$work/$name.actions") != *"not reached"* ]] || fail "$name: ran on past its end"
done

# Arguments are text: a command substitution, blanks and quotes in them are
# kept as they are and run nothing.
run_case literal "on_exit record \"$work/literal.actions\" '\$(touch $work/ran) \"two  words\"'"
((status == 0)) || fail "literal: exit status $status ($said)"
[[ $(sed -n 1p "$work/literal.actions") == "\$(touch $work/ran) \"two  words\"" ]] ||
  fail "literal: the argument became '$(sed -n 1p "$work/literal.actions")'"
[[ ! -e $work/ran ]] || fail "literal: an argument was run as code"

# A script that sources the file and a library that sources it again: the
# actions added before the second time still run.
run_case sourced-twice "source \"$exit_actions\"; on_exit record \"$work/sourced-twice.actions\" fourth"
((status == 0)) || fail "sourced-twice: exit status $status ($said)"
[[ $actions == "fourth third second first " ]] || fail "sourced-twice: the actions ran as '$actions'"

# A signal at any step of the start of the end: the actions still all run,
# once each. The case's script sends itself one SIGTERM just before the Nth
# command it runs once its end begins (a DEBUG trap, which bash runs before
# every command, in functions and traps too), for each N up to past the start
# of the first action; the end is `exit 3`, or a first SIGTERM. Its status is
# the end's or the signal's: the two come at the same time.
for end in "exit 3" "kill -TERM \$\$; sleep 5"; do
  for step in $(seq 14); do
    name="signal-at-step-$step-of-${end%% *}"
    run_case "$name" "set -T
steps=0
trap '((BASHPID == \$\$)) && [[ -n \${ending:-} ]] && { steps=\$((steps + 1)); ((steps != $step)) || kill -TERM \$\$; }; :' DEBUG
ending=1
$end"
    [[ $actions == "third second first " ]] ||
      fail "$name: the actions ran as '$actions', not 'third second first ' (status $status)"
    [[ $status == 143 || ($status == 3 && $end == exit*) ]] || fail "$name: exit status $status ($said)"
  done
done


# --- signals while the actions run --------------------------------------------
# Each case is a script, in a session of its own, that adds four actions: the
# three above, then one that waits for a go file ("slow"). The test sends the
# case's signals to the script alone or to its whole process group (as a
# Ctrl-C at the terminal does): the first while the script runs, the second
# while "slow" waits; then it gives the go. With a third signal, the action
# run after "slow" hangs instead of recording "third", and the third signal
# comes while it hangs: the script must then end at once, the hanging action
# stopped and the actions after it not run.

# alive PID: the process runs (a zombie does not).
alive() {
  _exit_running "$1"
}

# wait_while_alive PID FILE: true once FILE exists; false once PID has ended
# (or after a minute) without it.
wait_while_alive() {
  local pid=$1 file=$2
  for _ in $(seq 1200); do
    [[ -e $file ]] && return 0
    alive "$pid" || { [[ -e $file ]]; return; }
    sleep 0.05
  done
  return 1
}

# wait_for_end NAME PID: waits until the case's script, in a session of its
# own, has ended, and sets status. A script still running a minute after its
# last signal fails the case, and is killed with its whole session.
wait_for_end() {
  local name=$1 pid=$2
  for _ in $(seq 1200); do
    alive "$pid" || break
    sleep 0.05
  done
  if alive "$pid"; then
    fail "$name: the script still runs a minute after its last signal"
    kill -KILL -- "-$pid" 2>/dev/null || true
  fi
  status=0
  wait "$pid" || status=$?
}

# run_signal_case NAME SIGNALS TARGET: sets status, actions and said as
# run_case does, and hung (the process of the hanging action, with three
# signals).
run_signal_case() {
  local name=$1 target=$3 dir=$work/$1 pid signals third=third to
  read -ra signals <<<"$2"
  mkdir "$dir"
  : >"$dir/actions"
  ((${#signals[@]} < 3)) || third=hang
  cat >"$dir/script.sh" <<SCRIPT
set -euo pipefail
source "$exit_actions"
record() { echo "\$2" >>"\$1"; }
record_and_fail() { echo "\$2" >>"\$1"; return 5; }
slow() { touch "$dir/slow.started"; until [[ -e "$dir/go" ]]; do sleep 0.05; done; echo slow >>"\$1"; }
third() { record "\$1" third; }
hang() { echo "\$BASHPID" >"$dir/hang.tmp"; mv "$dir/hang.tmp" "$dir/hang.pid"; while :; do sleep 0.05; done; }
on_exit record "$dir/actions" first
on_exit record_and_fail "$dir/actions" second
on_exit $third "$dir/actions"
on_exit slow "$dir/actions"
touch "$dir/ready"
while :; do sleep 0.05; done
SCRIPT
  # A command started with & ignores SIGINT: the script is given it back.
  setsid env --default-signal=INT bash "$dir/script.sh" >/dev/null 2>"$dir/err" &
  pid=$!
  to=$pid
  [[ $target == script ]] || to=-$pid
  hung=
  if wait_while_alive "$pid" "$dir/ready"; then
    kill -s "${signals[0]}" -- "$to"
    if wait_while_alive "$pid" "$dir/slow.started"; then
      kill -s "${signals[1]}" -- "$to"
      touch "$dir/go"
      if ((${#signals[@]} > 2)); then
        if wait_while_alive "$pid" "$dir/hang.pid"; then
          hung=$(cat "$dir/hang.pid")
          kill -s "${signals[2]}" -- "$to"
        else
          fail "$name: the script ended before the action after \"slow\" ran"
        fi
      fi
    else
      fail "$name: the slow action never started"
    fi
  else
    fail "$name: the script never started"
  fi
  # It ends at once, or on its own after the go: a minute is plenty.
  wait_for_end "$name" "$pid"
  actions=$(tr '\n' ' ' <"$dir/actions")
  said=$(cat "$dir/err")
}

# name | signals | sent to | exit status | the actions that ran
signal_cases=(
  "term-then-int|TERM INT|script|143|slow third second first "
  "hup-then-term|HUP TERM|script|129|slow third second first "
  "ctrl-c-twice|INT INT|group|130|slow third second first "
  "term-int-hup|TERM INT HUP|script|143|slow "
  "ctrl-c-three-times|INT INT INT|group|130|slow "
)
for row in "${signal_cases[@]}"; do
  IFS='|' read -r name signals target expected expected_actions <<<"$row"
  failures_before=$failures
  run_signal_case "$name" "$signals" "$target"
  ((status == expected)) || fail "$name: exit status $status, not $expected ($said)"
  [[ $actions == "$expected_actions" ]] ||
    fail "$name: the actions ran as '$actions', not '$expected_actions' ($said)"
  if [[ $expected_actions == *second* ]]; then
    [[ $said == *"exit action failed (status 5): record_and_fail "* ]] ||
      fail "$name: the failing action was not reported: '$said'"
  fi
  if [[ -n $hung ]]; then
    for _ in $(seq 100); do alive "$hung" || break; sleep 0.05; done
    if alive "$hung"; then
      fail "$name: the hanging action (process $hung) still runs"
      kill -KILL "$hung" 2>/dev/null || true
    fi
  fi
  ((failures > failures_before)) || echo "$name: actions '$actions', exit status $status"
done

# --- run_child ----------------------------------------------------------------
# The child's status is run_child's, inside `if` and `||` too.
# name | how the script calls it | what it prints
child_cases=(
  "if-fails|if run_child bash -c 'exit 4'; then echo passed; else echo failed \$?; fi|failed 4"
  "if-passes|if run_child bash -c 'exit 0'; then echo passed; else echo failed; fi|passed"
  "or-fails|run_child bash -c 'exit 6' || echo \"status \$?\"|status 6"
  "or-passes|run_child true || echo failed; echo done|done"
)
for row in "${child_cases[@]}"; do
  split_row "$row"
  printf 'set -euo pipefail\nsource "%s"\n%s\n' "$exit_actions" "$body" >"$work/$name.sh"
  said=$(bash "$work/$name.sh" 2>&1) || fail "$name: the script failed: $said"
  [[ $said == "$expected" ]] || fail "$name: said '$said', not '$expected'"
done

# A SIGTERM while a long child runs (a pipeline in a subshell, which never
# ends by itself) ends the script at once: its actions run, the status is the
# signal's, and neither the child nor anything under it is left. Every
# process of the case has the case's marker in its environment.
dir=$work/long-child
mkdir "$dir"
: >"$dir/actions"
cat >"$dir/script.sh" <<SCRIPT
set -euo pipefail
source "$exit_actions"
export LONG_CHILD_CASE=$dir
record() { echo done >>"$dir/actions"; }
on_exit record
long() { touch "$dir/started"; sleep 600 | cat; }
run_child long
echo "not reached" >>"$dir/actions"
SCRIPT
setsid bash "$dir/script.sh" >/dev/null 2>"$dir/err" &
pid=$!
if wait_while_alive "$pid" "$dir/started"; then
  kill -TERM "$pid"
  wait_for_end long-child "$pid"
  ((status == 143)) || fail "long-child: exit status $status, not 143 ($(cat "$dir/err"))"
  [[ $(cat "$dir/actions") == done ]] || fail "long-child: the actions log says '$(cat "$dir/actions")', not 'done'"
  left=$(processes_with "LONG_CHILD_CASE=$dir")
  [[ -z $left ]] || fail "long-child: left running: $(tr '\n' ' ' <<<"$left")"
  for p in $(cut -d' ' -f1 <<<"$left"); do kill -KILL "$p" 2>/dev/null || true; done
else
  fail "long-child: the child never started ($(cat "$dir/err"))"
  kill -KILL -- "-$pid" 2>/dev/null || true
fi

finish_test
