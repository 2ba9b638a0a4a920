#!/usr/bin/env bash
# Sets up the machine, builds every preset and runs every test: the unit tests
# on the build machine, then the end-to-end tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# win32 first: the end-to-end suite of the win64 build runs against both.
scripts/build.sh host win32 win64
ctest --preset host -j"$(nproc)"
ctest --preset win64 -j"$(nproc)"
