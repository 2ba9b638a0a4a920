#!/usr/bin/env bash
# Checks that a launcher the end-to-end runs drive, built in another build
# tree, is there and is built from the files it is made of as they are now:
#   launcher_current.sh LAUNCHER.exe
# Its build keeps the list of those files, each with its SHA-256, beside it
# (LAUNCHER.inputs, cmake/LauncherInputs.cmake): a file changed or gone since,
# or no list, means the program is stale.
set -euo pipefail
exe=$1
inputs=${exe%.exe}.inputs
rebuild="cmake --build --preset win32"
if [[ ! -f $exe ]]; then
  echo "launcher_current.sh: $exe is missing: build it first ($rebuild)" >&2
  exit 1
fi
if [[ ! -f $inputs ]]; then
  echo "launcher_current.sh: $inputs, the list of the files $exe is built from, is missing; rebuild it ($rebuild)" >&2
  exit 1
fi
if ! changed=$(sha256sum --check --quiet "$inputs" 2>/dev/null); then
  echo "launcher_current.sh: $exe is stale: files it is built from changed since; rebuild it ($rebuild). Changed:" >&2
  echo "$changed" >&2
  exit 1
fi
echo "$exe is current"
