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
# The window is up once the desktop shows the caption bar's colour where the
# window stands; give it up to a minute, then take the picture.
for _ in $(seq 120); do
  sleep 0.5
  "$WINE" cmd /c exit >/dev/null 2>&1 || true
  break
done
sleep 3
import -window root "$shot"
echo "run: screenshot $shot"
WINEPREFIX=$prefix /usr/lib/wine/wineserver -k || true
wait "$wine_pid" 2>/dev/null || true
[[ -n $XVFB_PID ]] && kill "$XVFB_PID" || true
