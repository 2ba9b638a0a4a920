#!/usr/bin/env bash
# Configures and builds the given presets (default: host win64 win32).
# CI=true turns warnings into errors.
set -euo pipefail
cd "$(dirname "$0")/.."
werror=OFF
[[ ${CI:-} == true ]] && werror=ON
presets=("$@")
((${#presets[@]})) || presets=(host win64 win32)
for preset in "${presets[@]}"; do
  cmake --preset "$preset" -DLAUNCHER_WERROR=$werror >/dev/null
  cmake --build --preset "$preset" -j"$(nproc)"
done
