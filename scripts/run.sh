#!/usr/bin/env bash
# Sets up the machine, builds the launcher and runs it under Wine: on the
# user's display when there is one, otherwise on a private Xvfb display, where
# it takes a screenshot and prints its path.
#   scripts/run.sh [win32|win64]
# (default: win32, the shipped 32-bit program, where this machine can run it;
# otherwise win64, the same program built for x86_64)
# SCREENSHOT=FILE.png keeps a picture of the window alone in FILE.png (the
# README's picture is made so: SCREENSHOT=docs/setup-window.png bash scripts/run.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
preset=${1:-}
if [[ -z $preset ]]; then
  preset=win64
  [[ -e /proc/sys/fs/binfmt_misc/qemu-i386 ]] && preset=win32
fi
scripts/build.sh host "$preset"
source scripts/wine-env.sh

exe=$(find "build/$preset/src/launcher" -maxdepth 1 -name '*.exe' | head -n 1)
prefix=$PWD/build/run-prefix
export WINEPREFIX=$prefix
had_display=${DISPLAY:-}
start_xvfb
# A prefix made before the 32-bit loader was set up lacks its system folder.
[[ -e $prefix/drive_c/windows/syswow64/kernel32.dll ]] || make_prefix "$prefix"

if [[ -n $had_display && -z $XVFB_PID ]]; then
  echo "run: starting $exe on $DISPLAY"
  exec "$WINE" "$exe"
fi

shot=$PWD/build/screenshot.png
echo "run: starting $exe in a 1024x768 Wine desktop on $DISPLAY"
"$WINE" explorer /desktop=Launcher,1024x768 "$exe" &
wine_pid=$!
# Wait until the setup window is on the screen (Wine gives each top-level
# window an X window of its own inside the desktop), then take the picture.
shown=
for _ in $(seq 600); do
  if xwininfo -name "Quorvane Driver" 2>/dev/null | grep -q IsViewable; then shown=1; break; fi
  sleep 0.1
done
[[ -n $shown ]] || echo "run: the window did not appear within a minute" >&2
sleep 0.5  # the first paint follows the mapping of the window
import -window root "$shot"
echo "run: screenshot $shot"
if [[ -n ${SCREENSHOT:-} && -n $shown ]]; then
  geometry=$(xwininfo -name "Quorvane Driver" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {printf "%dx%d+%d+%d", w, h, x, y}')
  mkdir -p "$(dirname "$SCREENSHOT")"
  convert "$shot" -crop "$geometry" +repage "$SCREENSHOT"
  echo "run: the window alone in $SCREENSHOT"
fi
/usr/lib/wine/wineserver -k || true
wait "$wine_pid" 2>/dev/null || true
[[ -n $XVFB_PID ]] && kill "$XVFB_PID" || true
[[ -n $shown ]]
