# Sourced by the scripts: one list of exit actions for the whole script.
#
#   on_exit COMMAND [ARG]...   adds an action (a command and its arguments,
#                              taken as they are: nothing is read again as code)
#
# At exit, whatever the cause (the end, `exit N`, a failing command under
# `set -e`, SIGINT, SIGTERM or SIGHUP), every action runs, the last added
# first. An action that fails is said on the standard error stream and the
# others still run; the script's exit status stays what it was (128 + the
# signal's number after a signal). Each part of a script adds the action that
# undoes what it made, with the names of what it made as arguments, so no
# action reads a variable that another part may have changed.
#
# Once the script is ending, a further SIGINT, SIGTERM or SIGHUP does not cut
# the actions short: they all run, and the status stays the one the end gave
# (after a signal, the first signal's). The signal after that ends the script
# at once: the action running then is killed, with the processes it started,
# the actions after it do not run, and the status is 128 + the number of the
# first signal the script received. So a Ctrl-C pressed twice still tidies
# up, and a third one stops a tidying that hangs.
#
# Each action runs in a subshell of its own, which this shell waits for with
# the `wait` builtin: a signal is then taken as it arrives, not once the
# action's command has ended. An action therefore changes no variable of the
# script, and ignores SIGINT, SIGTERM and SIGHUP sent to the whole process
# group (a Ctrl-C at the terminal), as the programs it starts do. A process
# the script started is not a child of the action's subshell: an action that
# waits for one watches it in /proc rather than with `wait`.
#
# A SIGKILL runs no action: whatever must not outlive such an end needs a
# sweep at the next start (see scripts/wine-env.sh).
#
# Sourcing this file again (a script and a library it sources both do) keeps
# the actions already added.

declare -p _exit_actions >/dev/null 2>&1 || _exit_actions=()
# The status of the first signal received (empty before one), the number of
# signals received once the script was ending, and whether it is ending.
_exit_first_signal=${_exit_first_signal:-}
_exit_late_signals=${_exit_late_signals:-0}
_exit_ending=${_exit_ending:-}
_exit_status=${_exit_status:-}
_exit_action_pid=

on_exit() {
  local quoted
  printf -v quoted '%q ' "$@"
  _exit_actions+=("$quoted")
}

# _exit_on_signal STATUS: the trap of SIGINT, SIGTERM and SIGHUP. The first
# signal starts the end, unless the end has started already: whichever of the
# two marks the script as ending runs the actions. (A signal that comes as the
# EXIT trap starts, before its first command, runs its trap first: the EXIT
# trap never gets to run the actions, and an `exit` there would not run it
# again.)
_exit_on_signal() {
  _exit_first_signal=${_exit_first_signal:-$1}
  if [[ -z $_exit_ending ]]; then
    # One command: no signal is taken between the two.
    _exit_ending=1 _exit_status=$1
    _run_exit_actions
  fi
  _exit_late_signals=$((_exit_late_signals + 1))
  ((_exit_late_signals >= 2)) || return 0
  trap - EXIT HUP INT TERM
  if [[ -n $_exit_action_pid ]]; then
    echo "exit actions cut short by a signal; stopping: ${_exit_actions[_exit_action_index]}" >&2
    _exit_kill_tree "$_exit_action_pid"
  fi
  exit "$_exit_first_signal"
}

# _exit_kill_tree PID: SIGKILL to the process and to every process under it,
# found through each process's parent in /proc/PID/stat; the whole tree is
# listed before any of it is killed, so none is orphaned out of sight.
_exit_kill_tree() {
  local tree=("$1") stat p parent i=0
  declare -A parents=()
  for p in /proc/[0-9]*; do
    read -r stat 2>/dev/null <"$p/stat" || continue
    stat=${stat##*) }  # the fields after the command name, which may hold blanks
    # shellcheck disable=SC2086  # the fields are words
    set -- $stat
    parents[${p#/proc/}]=$2
  done
  while ((i < ${#tree[@]})); do
    for p in "${!parents[@]}"; do
      parent=${parents[$p]}
      [[ $parent == "${tree[i]}" ]] && tree+=("$p")
    done
    i=$((i + 1))
  done
  kill -KILL "${tree[@]}" 2>/dev/null || true
}

# _run_exit_actions: the end, once _exit_ending is set: runs the actions, then
# exits with _exit_status.
_run_exit_actions() {
  local status=$_exit_status action_status signals
  trap - EXIT
  set +e
  for ((_exit_action_index = ${#_exit_actions[@]} - 1; _exit_action_index >= 0; _exit_action_index--)); do
    (
      trap '' HUP INT TERM
      eval "${_exit_actions[_exit_action_index]}"
    ) &
    _exit_action_pid=$!
    # A signal taken meanwhile ends the wait early, with a status above 128:
    # wait again, until the action's own status comes back.
    while :; do
      signals=$_exit_late_signals
      wait "$_exit_action_pid"
      action_status=$?
      ((action_status > 128 && signals != _exit_late_signals)) || break
    done
    _exit_action_pid=
    ((action_status == 0)) ||
      echo "exit action failed (status $action_status): ${_exit_actions[_exit_action_index]}" >&2
  done
  _exit_actions=()
  exit "$status"
}

trap '_exit_ending=1 _exit_status=$?; _run_exit_actions' EXIT
trap '_exit_on_signal 129' HUP
trap '_exit_on_signal 130' INT
trap '_exit_on_signal 143' TERM
