#!/usr/bin/env bash
# Checks that a launcher the end-to-end runs drive, built in another build
# tree, is there and newer than every file of its sources:
#   launcher_current.sh LAUNCHER.exe SOURCE_DIR...
set -euo pipefail
exe=$1
shift
if [[ ! -f $exe ]]; then
  echo "launcher_current.sh: $exe is missing: build it first (cmake --build --preset win32)" >&2
  exit 1
fi
newer=$(find "$@" -type f -newer "$exe" | head -n 5)
if [[ -n $newer ]]; then
  echo "launcher_current.sh: $exe is older than its sources; rebuild it (cmake --build --preset win32). Newer:" >&2
  echo "$newer" >&2
  exit 1
fi
echo "$exe is current"
