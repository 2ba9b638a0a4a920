#!/usr/bin/env bash
# One end-to-end run: a fresh copy of a prepared Wine prefix, a private Xvfb
# display, a Wine virtual desktop of the given size as the screen, and the
# test program inside it with a filter.
#   run_e2e.sh PREFIXES KIND WIDTHxHEIGHT FILTER TESTS.exe LAUNCHER.exe
set -euo pipefail
prefixes=$1 kind=$2 screen=$3 filter=$4 tests_exe=$5 launcher_exe=$6
source "$(dirname "$0")/../../scripts/wine-env.sh"

work=$(mktemp -d /tmp/launcher-e2e.XXXXXX)
export WINEPREFIX=$work/prefix
unset DISPLAY
cleanup() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
  [[ -n ${XVFB_PID:-} ]] && kill "$XVFB_PID" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
cp -a "$prefixes/$kind" "$WINEPREFIX"
start_xvfb

# Every program of this prefix runs in one virtual desktop of this size.
"$WINE" reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f >/dev/null 2>&1
"$WINE" reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d "$screen" /f >/dev/null 2>&1

# The test program finds what it drives through the environment, as Windows paths.
export E2E_LAUNCHER=$("$WINE" winepath -w "$launcher_exe" 2>/dev/null)
export E2E_WORK=$("$WINE" winepath -w "$work" 2>/dev/null)
export E2E_SCENARIO=$kind
export E2E_SCREEN=$screen
"$WINE" "$tests_exe" --gtest_filter="$filter" --gtest_color=no
