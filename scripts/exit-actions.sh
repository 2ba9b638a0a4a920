# Sourced by the scripts: one list of exit actions for the whole script.
#
#   on_exit COMMAND [ARG]...   adds an action (a command and its arguments,
#                              taken as they are: nothing is read again as code)
#   run_child [-o FILE] [-e FILE] COMMAND [ARG]...
#                              runs the command (or shell function) in the
#                              background and waits for it; its status is the
#                              command's. With -o its standard output, with -e
#                              its standard error goes into FILE (both into
#                              one when the two are the same): in the child,
#                              not around run_child, where they would take
#                              what the exit actions say, should a signal end
#                              the script while it waits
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
# (after a signal, the first signal's; a signal that comes as the end starts,
# before the script is marked as ending, starts the end itself and gives it
# its status). The signal after that ends the script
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
# Bash takes a signal only between commands: a script waiting for a long
# program in the foreground would run its actions only once the program had
# ended. A script runs its long children with run_child, which waits for them
# with the `wait` builtin, which a signal ends at once. Should the script end
# first, an exit action stops the child and every process under it (SIGTERM,
# then SIGKILL for what still runs 5 seconds later) and waits until they have
# ended. A child so started reads no standard input (it has /dev/null) and
# ignores SIGINT, as every command started with & in a script does: a Ctrl-C
# reaches it through the script's actions.
#
# A SIGKILL runs no action: whatever must not outlive such an end needs a
# sweep at the next start (see scripts/wine-env-runs.sh).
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

# _exit_tree PID: the process and every process under it, one a line,
# found through each process's parent in /proc/PID/stat; the whole tree is
# listed before any of it is signalled, so none is orphaned out of sight.
_exit_tree() {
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
  printf '%s\n' "${tree[@]}"
}

# _exit_kill_tree PID: SIGKILL to the process and to every process under it.
_exit_kill_tree() {
  local tree
  mapfile -t tree < <(_exit_tree "$1")
  kill -KILL "${tree[@]}" 2>/dev/null || true
}

# _exit_running PID: the process runs (a zombie has ended).
_exit_running() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 1
  stat=${stat##*) }
  [[ ${stat%% *} != Z ]]
}

run_child() {
  local out='' err=''
  while (($#)); do
    case $1 in
      -o) out=$2; shift 2 ;;
      -e) err=$2; shift 2 ;;
      *) break ;;
    esac
  done
  (
    [[ -z $out ]] || exec >"$out"
    if [[ -n $err && $err == "$out" ]]; then
      exec 2>&1
    elif [[ -n $err ]]; then
      exec 2>"$err"
    fi
    if declare -F "$1" >/dev/null; then
      "$@"
    else
      exec "$@"
    fi
  ) &
  local pid=$!
  on_exit _exit_stop_child "$pid"
  wait "$pid"
}

# _exit_stop_child PID: the exit action of a child of run_child. When the
# process is still a child of this script (not one that has ended and whose
# number another process has taken since), SIGTERM to it and to every process
# under it, then waits until they have ended; what still runs 5 seconds later
# gets SIGKILL. The action runs in a subshell, whose `wait` cannot wait for
# the script's children: it watches them in /proc.
_exit_stop_child() {
  local stat tree p left step
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 0
  stat=${stat##*) }
  # shellcheck disable=SC2086  # the fields are words
  set -- "$1" $stat
  [[ $3 == "$$" ]] || return 0
  mapfile -t tree < <(_exit_tree "$1")
  kill -TERM "${tree[@]}" 2>/dev/null || true
  for step in $(seq 101); do
    left=()
    for p in "${tree[@]}"; do
      _exit_running "$p" && left+=("$p")
    done
    ((${#left[@]})) || return 0
    ((step < 101)) || break
    sleep 0.05
  done
  echo "still running after SIGTERM, sent SIGKILL: ${left[*]}" >&2
  kill -KILL "${left[@]}" 2>/dev/null || true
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
