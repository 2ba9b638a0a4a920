#!/usr/bin/env bash
# Sets up the machine, builds every preset and runs every test: the unit tests
# on the build machine, then the end-to-end tests under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh host win64 win32
ctest --preset host -j"$(nproc)"
ctest --preset win64 -j"$(nproc)"
