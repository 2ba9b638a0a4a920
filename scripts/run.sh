#!/usr/bin/env bash
# Sets up the machine, builds the launcher and runs it under Wine: on the
# user's display when there is one, otherwise on a private Xvfb display, where
# it takes a screenshot and prints its path.
#   scripts/run.sh [win32|win64]      (default: win64)
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-win64}
scripts/setup.sh
scripts/build.sh host "$preset"
source scripts/wine-env.sh

exe=$(find "build/$preset/src/launcher" -maxdepth 1 -name '*.exe' | head -n 1)
prefix=$PWD/build/run-prefix
export WINEPREFIX=$prefix
had_display=${DISPLAY:-}
start_xvfb
[[ -d $prefix/drive_c ]] || make_prefix "$prefix"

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
/usr/lib/wine/wineserver -k || true
wait "$wine_pid" 2>/dev/null || true
[[ -n $XVFB_PID ]] && kill "$XVFB_PID" || true
[[ -n $shown ]]
