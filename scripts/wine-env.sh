# Sourced by the scripts that run Windows programs: the Wine command, a quiet
# environment, and a helper that makes a fresh prefix. The helpers that make
# a run's folder or start an X server add the exit action that removes or
# stops it (scripts/exit-actions.sh), with its name as the action's argument;
# the run adds the one that stops its Wine (see private_wine_run).
source "$(dirname "${BASH_SOURCE[0]}")/exit-actions.sh"
WINE=/usr/lib/wine/wine64
export WINEDEBUG=${WINEDEBUG:--all}
# No crash dialogs, no prompts to install .NET or Gecko.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree,mshtml="

# make_prefix DIR [font]: a new prefix in DIR. With "font" (the default) the
# prefix gets Wine's bitmap "MS Sans Serif", which Debian's Wine does not
# register by itself; with "nofont" the face falls back to another one.
# Fails, saying why, when Wine could not make the prefix. Should the script
# end before Wine has finished, its exit action stops the prefix's Wine (and
# removes wineboot's log).
make_prefix() {
  local dir=$1 font=${2:-font} log status=0
  rm -rf "$dir"
  mkdir -p "$(dirname "$dir")"
  log=$(mktemp "$(dirname "$dir")/wineboot.XXXXXX")
  on_exit rm -f -- "$log"
  on_exit stop_wine "$dir"
  WINEPREFIX=$dir "$WINE" wineboot -i >"$log" 2>&1 || status=$?
  WINEPREFIX=$dir /usr/lib/wine/wineserver -w || true
  if ((status != 0)) || [[ ! -f $dir/system.reg || ! -d $dir/drive_c/windows/Fonts ]]; then
    echo "make_prefix: Wine could not make a prefix in $dir (wineboot exit status $status); its last words:" >&2
    tail -n 20 "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
  # Marlett draws the glyphs of the caption buttons.
  cp /usr/share/wine/fonts/marlett.ttf "$dir/drive_c/windows/Fonts/"
  if [[ $font == font ]]; then
    cp /usr/share/wine/fonts/sserife.fon "$dir/drive_c/windows/Fonts/"
  fi
}

# set_dpi DIR PIXELS_PER_INCH: the screen's logical resolution in the prefix.
# Its exit action stops the prefix's Wine, as make_prefix's does.
set_dpi() {
  local dir=$1 ppi=$2
  on_exit stop_wine "$dir"
  WINEPREFIX=$dir "$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$ppi" /f >/dev/null 2>&1 ||
    { echo "set_dpi: cannot set $ppi pixels per inch in $dir" >&2; return 1; }
  WINEPREFIX=$dir /usr/lib/wine/wineserver -w || true
}

# use_virtual_desktop DIR WIDTHxHEIGHT: every program of the prefix runs in one
# Wine virtual desktop of that size, which is the screen size it sees. The
# desktop is made when the first Wine program of a session starts, so the
# settings go straight into the prefix's user registry before any Wine
# program runs: a session started to write them would already have made a
# desktop without them.
use_virtual_desktop() {
  local dir=$1 size=$2
  printf '\n[Software\\\\Wine\\\\Explorer] 0\n"Desktop"="Default"\n\n[Software\\\\Wine\\\\Explorer\\\\Desktops] 0\n"Default"="%s"\n' \
    "$size" >>"$dir/user.reg"
}

# Every private run keeps its folder in one place, named after the run, the
# shell that owns it (process id and start time, which together never name
# another process) and a random part.
LAUNCHER_RUNS=${LAUNCHER_RUNS:-/tmp/launcher-runs}

# start_time PID: the process's start time in clock ticks since boot, or
# nothing when there is no such process.
start_time() {
  local stat
  read -r stat 2>/dev/null <"/proc/$1/stat" || return 0
  stat=${stat##*) }  # the fields after the command name, which may hold blanks
  # shellcheck disable=SC2086  # the fields are words
  set -- $stat
  echo "${20}"
}

# sweep_dead_runs: removes the folders of runs whose owning shell no longer
# lives: a run killed with SIGKILL (a CTest timeout) runs no exit trap, and
# its folder, a copy of a whole prefix, would stay for good. A Wine server
# still serving such a folder's prefix is stopped first. Folders of live
# runs, side by side with this one, are never touched.
sweep_dead_runs() {
  local dir name owner pid started
  for dir in "$LAUNCHER_RUNS"/*.*-*.*; do
    [[ -d $dir ]] || continue
    name=${dir##*/}
    owner=${name#*.}
    owner=${owner%.*}
    pid=${owner%-*}
    started=${owner#*-}
    [[ $pid =~ ^[0-9]+$ && $started =~ ^[0-9]+$ ]] || continue
    [[ $(start_time "$pid") == "$started" ]] && continue
    if [[ -d $dir/prefix ]]; then
      WINEPREFIX=$dir/prefix /usr/lib/wine/wineserver -k 2>/dev/null || true
    fi
    rm -rf "$dir" 2>/dev/null || echo "cannot remove $dir, left by a run that ended" >&2
  done
}

# private_wine_run NAME VAR: a folder of this run's own in $LAUNCHER_RUNS,
# named in the variable VAR, with the run's Wine prefix to be at
# FOLDER/prefix (WINEPREFIX) and no display taken from outside. Its exit
# action removes the folder. Folders that runs killed before their exit
# actions could run left behind go first.
#
# The run adds `on_exit stop_wine PREFIX` once its display is up: its Wine
# then stops before the display goes (which Wine's programs would report,
# one line each), and before the folder goes (the Wine server writes the
# registry into the prefix as it ends; stop_wine waits for that).
private_wine_run() {
  local name=$1 var=$2 dir
  mkdir -p "$LAUNCHER_RUNS"
  sweep_dead_runs
  dir=$(mktemp -d "$LAUNCHER_RUNS/$name.$$-$(start_time $$).XXXXXX")
  on_exit remove_run_folder "$dir"
  printf -v "$var" %s "$dir"
  export WINEPREFIX=$dir/prefix
  unset DISPLAY
}

# remove_run_folder DIR: the exit action of a private run's folder.
remove_run_folder() {
  rm -rf "$1" 2>/dev/null || { echo "cannot remove $1; the next run removes it" >&2; return 1; }
}

# stop_wine PREFIX: ends the Wine server of that prefix, which ends every
# program of the prefix; nothing to do when none runs.
stop_wine() {
  WINEPREFIX=$1 /usr/lib/wine/wineserver -k 2>/dev/null || true
}

# stop_process PID: ends a process this script started (SIGTERM) and waits
# until it is gone; nothing to do when it has ended already. As an exit
# action it runs in a subshell, whose `wait` cannot wait for the script's own
# children: it watches the process in /proc until it has ended (a zombie has;
# the script reaps it).
stop_process() {
  local stat
  kill "$1" 2>/dev/null || return 0
  while read -r stat 2>/dev/null <"/proc/$1/stat"; do
    stat=${stat##*) }
    [[ ${stat%% *} == Z ]] && return 0
    sleep 0.05
  done
}

# to_windows_paths PATH...: the Windows names of the paths, in that order, in
# the array windows_paths, from one Wine start (each costs time). Fails with
# what Wine said when it could not name them all.
to_windows_paths() {
  local log
  log=$(mktemp)
  mapfile -t windows_paths < <("$WINE" winepath -w "$@" 2>"$log" | tr -d '\r')
  if ((${#windows_paths[@]} != $#)); then
    echo "$(basename "$0"): winepath named ${#windows_paths[@]} of $# paths ($*); Wine said:" >&2
    cat "$log" >&2
    rm -f "$log"
    return 1
  fi
  rm -f "$log"
}

# run_test_program DIR TESTS.exe FILTER: the Windows test program with a
# GoogleTest filter, its output shown and kept in DIR/output.txt. A filter
# that selects no test fails the run: a passing run has run something.
run_test_program() {
  local dir=$1 tests_exe=$2 filter=$3
  "$WINE" "$tests_exe" --gtest_filter="$filter" --gtest_color=no 2>&1 | tee "$dir/output.txt"
  if ! grep -Eq '^\[==========\] [1-9][0-9]* tests? from .* ran\.' "$dir/output.txt"; then
    echo "$(basename "$0"): the filter '$filter' ran no test" >&2
    return 1
  fi
}

# wait_for_display PID FILE STEPS: waits until the X server PID, started with
# -displayfd writing into FILE, has said its display number there (it does
# once it is ready), for at most STEPS tenths of a second, and exports
# DISPLAY. Fails when the server ends first or takes longer.
wait_for_display() {
  local pid=$1 ready=$2 steps=$3
  for _ in $(seq "$steps"); do
    if grep -q '^[0-9][0-9]*$' "$ready" 2>/dev/null; then
      export DISPLAY=":$(head -n 1 "$ready")"
      return 0
    fi
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

# start_xvfb DIR: a private X display for this run, unless one is given;
# sets DISPLAY and XVFB_PID (empty when the display was not ours), and adds
# the exit action that stops the Xvfb it started. Xvfb picks a free display
# number itself (-displayfd) and says it, in a file in DIR, once it is ready,
# so runs started side by side never share or race for a display.
start_xvfb() {
  local dir=$1 ready
  XVFB_PID=
  if [[ -n ${DISPLAY:-} ]] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  ready=$(mktemp "$dir/xvfb-display.XXXXXX")
  Xvfb -displayfd 1 -screen 0 1920x1200x24 -nolisten tcp >"$ready" 2>/dev/null &
  XVFB_PID=$!
  on_exit stop_process "$XVFB_PID"
  if wait_for_display "$XVFB_PID" "$ready" 100; then
    rm -f "$ready"
    return 0
  fi
  rm -f "$ready"
  echo "cannot start Xvfb" >&2
  return 1
}
