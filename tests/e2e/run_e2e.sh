#!/usr/bin/env bash
# One end-to-end run: a fresh copy of a prepared Wine prefix, a private Xvfb
# display, a Wine virtual desktop of the given size as the screen, and the
# test program inside it with a filter.
#   run_e2e.sh PREFIXES KIND WIDTHxHEIGHT FILTER TESTS.exe LAUNCHER.exe [BANNER.bmp]
# KIND is font, nofont or dpi120 (see make_prefixes.sh); BANNER is the picture
# the launcher was built with (default: the repository's placeholder), which
# the pixel tests compare the screen with.
# With E2E_CDROM=FOLDER in the environment, FOLDER is CD-ROM drive D:.
# A run whose filter selects no test fails: a passing run has run something.
set -euo pipefail
prefixes=$1 kind=$2 screen=$3 filter=$4 tests_exe=$5 launcher_exe=$6
banner=${7:-$(dirname "$0")/../../assets/banner.bmp}
source "$(dirname "$0")/../../scripts/wine-env.sh"

private_wine_run e2e work
cp -a "$prefixes/$kind" "$WINEPREFIX"
start_xvfb "$work"
on_exit stop_wine "$WINEPREFIX"

# Every program of this prefix runs in one virtual desktop of this size.
use_virtual_desktop "$WINEPREFIX" "$screen"

# Drive Q: is a folder of this run's own, for starts from the root of a drive.
mkdir -p "$work/drive-q"
ln -s "$work/drive-q" "$WINEPREFIX/dosdevices/q:"

# With E2E_CDROM set, that folder is drive D:, which Wine reports as a CD-ROM
# drive (HKLM\Software\Wine\Drives), for starts from a disc's root.
if [[ -n ${E2E_CDROM:-} ]]; then
  ln -sfn "$E2E_CDROM" "$WINEPREFIX/dosdevices/d:"
  printf '\n[Software\\\\Wine\\\\Drives] 0\n"d:"="cdrom"\n' >>"$WINEPREFIX/system.reg"
fi

# The test program finds what it drives through the environment, as Windows paths.
to_windows_paths "$launcher_exe" "$work" "$banner"
export E2E_LAUNCHER=${windows_paths[0]}
export E2E_WORK=${windows_paths[1]}
export E2E_BANNER=${windows_paths[2]}
export E2E_SCENARIO=$kind
export E2E_SCREEN=$screen
run_test_program "$work" "$tests_exe" "$filter"
