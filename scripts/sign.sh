#!/usr/bin/env bash
# Signs the launcher program file with Authenticode: the sign command of the
# release package (scripts/releasing/sign.py; `sign.sh --help` tells its use).
#
# The password or PIN goes to the interpreter on a descriptor, never in its
# environment (hand-over-secrets.sh).
set -euo pipefail
source "$(dirname "$0")/hand-over-secrets.sh"
exec /usr/bin/python3 -I "$(dirname "$0")/releasing/run.py" sign "$@"
