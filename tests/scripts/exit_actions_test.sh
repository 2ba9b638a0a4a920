#!/usr/bin/env bash
# The list of exit actions of scripts/exit-actions.sh. Each case is a small
# script that adds three actions, the middle one failing, then ends in its
# own way: every action runs, the last added first, the failing one is said
# on the standard error stream, and the script's exit status is the one its
# end gave. Then: an action's arguments are taken as text, never run as code;
# sourcing the file again keeps the actions already added.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exit_actions=$here/../../scripts/exit-actions.sh
source "$exit_actions"
root=$(mktemp -d /tmp/exit-actions-test.XXXXXX)
on_exit rm -rf "$root"
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# run_case NAME BODY: runs the three actions' script ending with BODY; sets
# status, actions (the actions' log, one line each, joined by blanks) and
# said (its standard error).
run_case() {
  local name=$1 body=$2 script=$root/$1.sh
  : >"$root/$name.actions"
  cat >"$script" <<SCRIPT
set -euo pipefail
source "$exit_actions"
record() { echo "\$2" >>"\$1"; }
record_and_fail() { echo "\$2" >>"\$1"; return 5; }
on_exit record "$root/$name.actions" first
on_exit record_and_fail "$root/$name.actions" second
on_exit record "$root/$name.actions" third
$body
SCRIPT
  status=0
  bash "$script" >/dev/null 2>"$root/$name.err" || status=$?
  actions=$(tr '\n' ' ' <"$root/$name.actions")
  said=$(cat "$root/$name.err")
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
  # The body may hold a pipe itself: it is everything between the first and
  # the last separator.
  name=${row%%|*}
  expected=${row##*|}
  body=${row#*|}
  body=${body%|*}
  run_case "$name" "$body"
  ((status == expected)) || fail "$name: exit status $status, not $expected ($said)"
  [[ $actions == "third second first " ]] || fail "$name: the actions ran as '$actions', not 'third second first '"
  [[ $said == *"exit action failed (status 5): record_and_fail "* ]] ||
    fail "$name: the failing action was not reported: '$said'"
  [[ $said != *"not reached"* && $(cat "$root/$name.actions") != *"not reached"* ]] || fail "$name: ran on past its end"
done

# Arguments are text: a command substitution, blanks and quotes in them are
# kept as they are and run nothing.
run_case literal "on_exit record \"$root/literal.actions\" '\$(touch $root/ran) \"two  words\"'"
((status == 0)) || fail "literal: exit status $status ($said)"
[[ $(sed -n 1p "$root/literal.actions") == "\$(touch $root/ran) \"two  words\"" ]] ||
  fail "literal: the argument became '$(sed -n 1p "$root/literal.actions")'"
[[ ! -e $root/ran ]] || fail "literal: an argument was run as code"

# A script that sources the file and a library that sources it again: the
# actions added before the second time still run.
run_case sourced-twice "source \"$exit_actions\"; on_exit record \"$root/sourced-twice.actions\" fourth"
((status == 0)) || fail "sourced-twice: exit status $status ($said)"
[[ $actions == "fourth third second first " ]] || fail "sourced-twice: the actions ran as '$actions'"

((failures == 0)) && echo "exit actions: all checks passed"
((failures == 0))
