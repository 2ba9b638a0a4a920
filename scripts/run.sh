#!/usr/bin/env bash
# Sets up the machine, builds the launcher and runs it under Wine: on the
# user's display when there is one, otherwise on a private Xvfb display, where
# it takes a screenshot of the 1024x768 Wine desktop the launcher is shown in
# and prints its path.
#   scripts/run.sh [win32|win64]
# (default: win32, the shipped 32-bit program, where this machine can run it;
# otherwise win64, the same program built for x86_64)
# SCREENSHOT=FILE.png keeps a picture of the window alone in FILE.png (the
# README's picture is made so: SCREENSHOT=docs/setup-window.png bash scripts/run.sh).
# Ctrl-C or a failing step stops this run's Wine and its Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
preset=${1:-}
if [[ -z $preset ]]; then
  preset=win64
  [[ -e /proc/sys/fs/binfmt_misc/qemu-i386 ]] && preset=win32
fi
source scripts/wine-env.sh
# The build, like the Wine programs below, as a child the script waits for: a
# signal stops it and ends the run at once.
run_child scripts/build.sh host "$preset"

# The program the build made, by the name it was given (LAUNCHER_OUTPUT_NAME).
name=$(sed -n 's/^LAUNCHER_OUTPUT_NAME:[A-Z]*=//p' "build/$preset/CMakeCache.txt")
exe=build/$preset/src/launcher/${name:-Setup}.exe
[[ -f $exe ]] || { echo "run: the build made no $exe" >&2; exit 1; }
prefix=$PWD/build/run-prefix
export WINEPREFIX=$prefix
had_display=${DISPLAY:-}

start_xvfb build
on_exit stop_wine "$prefix"
# A prefix made before the 32-bit loader was set up lacks its system folder.
[[ -e $prefix/drive_c/windows/syswow64/kernel32.dll ]] || make_prefix "$prefix"

if [[ -n $had_display && -z $XVFB_PID ]]; then
  echo "run: starting $exe on $DISPLAY"
  # The launcher takes this process's place on the user's display: no exit
  # action runs, and the launcher stays until the user closes it.
  exec "$WINE" "$exe"
fi

shot=$PWD/build/screenshot.png
desktop=Launcher
echo "run: starting $exe in a 1024x768 Wine desktop on $DISPLAY"
"$WINE" explorer /desktop=$desktop,1024x768 "$exe" &
# That Wine may not have reached the prefix's server yet when the run ends:
# it is ended by itself too, after the server.
on_exit stop_process "$!"
on_exit stop_wine "$prefix"

# window_geometry NAME: WIDTHxHEIGHT+X+Y of the viewable X window of that
# name, or nothing.
window_geometry() {
  { xwininfo -name "$1" 2>/dev/null || true; } | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} /Map State: IsViewable/ {v=1}
    END {if (v) printf "%dx%d+%d+%d", w, h, x, y}'
}
# Wine gives the desktop and each top-level window inside it an X window of
# its own. Wait until the setup window is viewable, then until its picture
# holds still: two grabs a moment apart give the same pixels, and more than
# one colour (the first paint follows the mapping of the window).
# The window's title is Form1's caption in the stored layout (its first
# Caption line; '' stands for a quote there).
caption=$(sed -n "s/^  Caption = '\(.*\)'\$/\1/p" src/launcher/Unit1.form | head -n 1)
caption=${caption//"''"/"'"}
window=
for _ in $(seq 600); do
  window=$(window_geometry "$caption")
  [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || { echo "run: the window did not appear within a minute" >&2; exit 1; }
grab=$PWD/build/run-grab.ppm
previous=
for _ in $(seq 100); do
  import -window root -crop "$window" +repage "$grab"
  now=$(md5sum <"$grab")
  [[ $now == "$previous" && $(identify -format %k "$grab") -gt 1 ]] && break
  previous=$now
  sleep 0.1
done
rm -f "$grab"

# The default picture is the Wine desktop as a person sees it, not the whole
# 1920x1200 Xvfb screen it stands in.
area=$(window_geometry "$desktop - Wine desktop")
[[ -n $area ]] || area=1024x768+0+0
import -window root -crop "$area" +repage "$shot"
echo "run: screenshot $shot"
if [[ -n ${SCREENSHOT:-} ]]; then
  mkdir -p "$(dirname "$SCREENSHOT")"
  import -window root -crop "$window" +repage "$SCREENSHOT"
  echo "run: the window alone in $SCREENSHOT"
fi
