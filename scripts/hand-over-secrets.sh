# Sourced by the release commands' wrappers (sign.sh, release.sh) before they
# run anything else. A password or PIN in the environment (SIGN_PASSWORD,
# SIGN_PIN) is handed over on a descriptor (a pipe bash makes for a
# here-string) and taken out of the environment, so that not even the
# interpreter's environment holds it. Builtins only: any command started
# before the unset below would get the secret in its environment.
if [[ -n ${SIGN_PASSWORD-} ]]; then
  exec {password_fd}<<<"$SIGN_PASSWORD"
  export SIGN_PASSWORD_FD=$password_fd
fi
if [[ -n ${SIGN_PIN-} ]]; then
  exec {pin_fd}<<<"$SIGN_PIN"
  export SIGN_PIN_FD=$pin_fd
fi
unset SIGN_PASSWORD SIGN_PIN
