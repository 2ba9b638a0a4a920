#!/usr/bin/env bash
# Signs the launcher program file with Authenticode: the sign command of the
# release package (scripts/releasing/sign.py; `sign.sh --help` tells its use).
#
# A password or PIN in the environment (SIGN_PASSWORD, SIGN_PIN) reaches the
# interpreter on a descriptor, never in its environment (hand-over-secrets.sh).
# No command may run before the hand-over: a child started here (even
# dirname) would get the secret in its environment. So this folder comes
# from BASH_SOURCE by expansion, and the hand-over is sourced, both builtins.
set -euo pipefail
here=${BASH_SOURCE[0]%/*}
[[ $here != "${BASH_SOURCE[0]}" ]] || here=.
source "$here/hand-over-secrets.sh"
exec /usr/bin/python3 -I "$here/releasing/run.py" sign "$@"
