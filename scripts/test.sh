#!/usr/bin/env bash
# Sets up the machine, builds every preset and runs every test: the unit tests
# on the build machine, the static checks of the shipped file, the unit tests
# under sanitizers, a minute of fuzzing from the repository's corpus, the
# reproducibility check, then the end-to-end tests under Wine, and the same
# under a second Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
# win32 first: the end-to-end suite of the win64 build runs against both.
scripts/build.sh host win32 win64
ctest --preset host -j"$(nproc)"
# The shipped i686 file: static checks (pecheck).
ctest --preset win32 -j"$(nproc)"
# The unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
scripts/build.sh host-asan
ctest --preset host-asan -j"$(nproc)"
# The form stream reader under libFuzzer for a minute, starting from the
# repository's corpus (fuzz/corpus, copied into build/).
fuzz/run.sh 60
# Two clean builds of the shipped program give the same bytes.
tests/static/reproducible.sh
ctest --preset win64 -j"$(nproc)"
# The same builds under a second Wine: Debian 13's Wine 10, in a root of its
# own (made once and kept in build/debian13), from a Debian 12 host; inside
# that root, or on Debian 13, the suites above already ran under Wine 10.
# LAUNCHER_SECOND_WINE=0 leaves it out.
if [[ ${LAUNCHER_SECOND_WINE:-1} == 0 ]]; then
  echo "test: the runs under Wine 10 are left out (LAUNCHER_SECOND_WINE=0)"
elif [[ $(. /etc/os-release && echo "${ID:-}${VERSION_ID:-}") == debian12 ]]; then
  scripts/test-wine10.sh
else
  echo "test: the runs under Wine 10 in a Debian 13 root are for a Debian 12 host; skipped here"
fi
