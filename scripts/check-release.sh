#!/usr/bin/env bash
# Checks that a release of the launcher is exactly a build of this clone's
# source (scripts/releasing/check.py; --help explains it).
#   scripts/check-release.sh [--ca FILE]... [--crl FILE]... [--no-revocation] [--report FILE] RELEASE-FOLDER
#   scripts/check-release.sh [same options] RELEASE/Setup.exe BUILD/Setup.exe
set -euo pipefail
exec /usr/bin/python3 -I "$(dirname "$0")/releasing/run.py" check "$@"
