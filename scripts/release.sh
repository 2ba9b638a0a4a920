#!/usr/bin/env bash
# Makes a release of the launcher (scripts/releasing/release.py; --help says how).
set -euo pipefail
exec /usr/bin/python3 -I "$(dirname "$0")/releasing/run.py" release "$@"
