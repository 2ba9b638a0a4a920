#!/usr/bin/env bash
# Makes a release of the launcher (scripts/releasing/release.py; --help says how).
#
# The password or PIN goes to the interpreter on a descriptor, never in its
# environment (hand-over-secrets.sh).
set -euo pipefail
source "$(dirname "$0")/hand-over-secrets.sh"
exec /usr/bin/python3 -I "$(dirname "$0")/releasing/run.py" release "$@"
