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
# A SIGKILL runs no action: whatever must not outlive such an end needs a
# sweep at the next start (see scripts/wine-env.sh).
#
# Sourcing this file again (a script and a library it sources both do) keeps
# the actions already added.

declare -p _exit_actions >/dev/null 2>&1 || _exit_actions=()

on_exit() {
  local quoted
  printf -v quoted '%q ' "$@"
  _exit_actions+=("$quoted")
}

_run_exit_actions() {
  local status=$? i
  trap - EXIT
  set +e
  for ((i = ${#_exit_actions[@]} - 1; i >= 0; i--)); do
    eval "${_exit_actions[i]}" || echo "exit action failed (status $?): ${_exit_actions[i]}" >&2
  done
  _exit_actions=()
  exit "$status"
}

trap _run_exit_actions EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM
