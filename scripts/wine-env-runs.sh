# Part of scripts/wine-env.sh (sourced by it): a run's private folder, and the
# sweep of the folders of runs that ended without their exit actions.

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
