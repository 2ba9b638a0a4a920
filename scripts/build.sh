#!/usr/bin/env bash
# Configures and builds the given presets (default: host win64 win32).
# CI=true turns warnings into errors: the compiler's and the linker's, and a
# warning line of any tool or of CMake in the build's output fails the build
# (scripts/build-lib.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build-lib.sh
presets=("$@")
((${#presets[@]})) || presets=(host win64 win32)
for preset in "${presets[@]}"; do
  build_preset -j "$(nproc)" "$preset"
done
