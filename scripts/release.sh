#!/usr/bin/env bash
# Makes a release of the launcher (scripts/releasing/release.py; --help says how).
#
# A password or PIN in the environment (SIGN_PASSWORD, SIGN_PIN) is handed
# over on a descriptor (a pipe bash makes for a here-string) and taken out
# of the environment first, so that not even the interpreter's environment
# holds it. No command may run before the hand-over: a child started here
# (even dirname) would get the secret in its environment.
set -euo pipefail
if [[ -n ${SIGN_PASSWORD-} ]]; then
  exec {password_fd}<<<"$SIGN_PASSWORD"
  export SIGN_PASSWORD_FD=$password_fd
fi
if [[ -n ${SIGN_PIN-} ]]; then
  exec {pin_fd}<<<"$SIGN_PIN"
  export SIGN_PIN_FD=$pin_fd
fi
unset SIGN_PASSWORD SIGN_PIN
exec /usr/bin/python3 -I "$(dirname "$0")/releasing/run.py" release "$@"
