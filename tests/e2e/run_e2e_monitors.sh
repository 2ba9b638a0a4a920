#!/usr/bin/env bash
# One end-to-end run on two monitors: a fresh copy of a prepared Wine prefix,
# a private X server with the dummy video driver whose RandR outputs stand for
# the monitors, and the test program on it without a virtual desktop (a
# virtual desktop is always one monitor).
#   run_e2e_monitors.sh PREFIXES KIND LAYOUT FILTER TESTS.exe LAUNCHER.exe
# LAYOUT is PRIMARY,SECOND,SIDE: sizes WIDTHxHEIGHT, SIDE left or right, e.g.
# 1600x1200,1024x768,left: the second monitor left of the primary, which
# Windows then places at negative coordinates.
# A run whose filter selects no test fails: a passing run has run something.
set -euo pipefail
prefixes=$1 kind=$2 layout=$3 filter=$4 tests_exe=$5 launcher_exe=$6
source "$(dirname "$0")/../../scripts/wine-env.sh"

IFS=, read -r primary second side <<<"$layout"
[[ $primary =~ ^[0-9]+x[0-9]+$ && $second =~ ^[0-9]+x[0-9]+$ && $side =~ ^(left|right)$ ]] ||
  { echo "run_e2e_monitors.sh: bad layout '$layout'" >&2; exit 2; }

# start_xorg_dummy DIR: a private X server with the dummy video driver (its
# outputs DUMMY0..DUMMY15 are RandR outputs of their own), no input devices,
# its configuration and log in DIR. Xorg picks a free display number itself
# (-displayfd), so runs side by side never share one. Sets DISPLAY and adds
# the exit action that stops the server.
start_xorg_dummy() {
  local dir=$1 pid
  mkdir -p "$dir/xorg.conf.d"
  cat >"$dir/xorg.conf" <<'EOF'
Section "ServerFlags"
  Option "AutoAddDevices" "false"
  Option "AutoAddGPU" "false"
EndSection
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0 - 1000.0
  VertRefresh 5.0 - 200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 4096 2048
  EndSubSection
EndSection
EOF
  Xorg -displayfd 1 -config "$dir/xorg.conf" -configdir "$dir/xorg.conf.d" -logfile "$dir/xorg.log" \
    -noreset -nolisten tcp >"$dir/xorg.display" 2>/dev/null &
  pid=$!
  on_exit stop_process "$pid"
  wait_for_display "$pid" "$dir/xorg.display" 300 && return 0
  echo "run_e2e_monitors.sh: cannot start Xorg with the dummy driver; its log:" >&2
  tail -n 20 "$dir/xorg.log" >&2 || true
  return 1
}

# add_mode OUTPUT WIDTHxHEIGHT: a 60 Hz mode of that size for the output.
add_mode() {
  local output=$1 size=$2 modeline name
  modeline=$(cvt "${size%x*}" "${size#*x}" 60 | sed -n 's/^Modeline //p')
  name=$(awk '{gsub(/"/, "", $1); print $1}' <<<"$modeline")
  # shellcheck disable=SC2086  # the timings are separate arguments
  xrandr --newmode "$name" ${modeline#* } 2>/dev/null || true  # made once, for both outputs
  xrandr --addmode "$output" "$name"
  echo "$name"
}

private_wine_run e2e-monitors work
cp -a "$prefixes/$kind" "$WINEPREFIX"
start_xorg_dummy "$work"
on_exit stop_wine "$WINEPREFIX"

xrandr --output DUMMY0 --mode "$(add_mode DUMMY0 "$primary")" --pos 0x0 --primary
xrandr --output DUMMY1 --mode "$(add_mode DUMMY1 "$second")" "--$side-of" DUMMY0
# Wine reads the monitors when its session starts: wait until X has both.
listed=false
for _ in $(seq 100); do
  if xrandr --listmonitors | grep -q "^Monitors: 2$"; then listed=true; break; fi
  sleep 0.1
done
$listed || { echo "run_e2e_monitors.sh: the second monitor did not come up" >&2; xrandr --listmonitors >&2; exit 1; }
xrandr --listmonitors

to_windows_paths "$launcher_exe" "$work"
export E2E_LAUNCHER=${windows_paths[0]}
export E2E_WORK=${windows_paths[1]}
export E2E_SCENARIO=$kind
export E2E_MONITORS=$layout
run_test_program "$work" "$tests_exe" "$filter"
