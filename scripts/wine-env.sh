# Sourced by the scripts that run Windows programs: the Wine command, a quiet
# environment, the stops of a prefix's Wine and of a process, and the pieces
# that each keep one concern:
#   wine-env-prefixes.sh  making a prefix: fonts, resolution, virtual desktop
#   wine-env-runs.sh      a run's private folder, and the sweep of folders that
#                         runs killed before their exit actions left
#   wine-env-x.sh         a private X display
#   wine-env-tests.sh     Windows names of paths, and the Windows test program
# The helpers that make a run's folder or start an X server add the exit
# action that removes or stops it (scripts/exit-actions.sh), with its name as
# the action's argument; the run adds the one that stops its Wine (see
# private_wine_run). The long Wine programs run with run_child, so a signal
# ends a run at once, with its exit actions.
source "$(dirname "${BASH_SOURCE[0]}")/exit-actions.sh"
WINE=/usr/lib/wine/wine64
export WINEDEBUG=${WINEDEBUG:--all}
# No crash dialogs, no prompts to install .NET or Gecko.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree,mshtml="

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
  kill "$1" 2>/dev/null || return 0
  while _exit_running "$1"; do
    sleep 0.05
  done
}

for _wine_env_part in prefixes runs x tests; do
  source "$(dirname "${BASH_SOURCE[0]}")/wine-env-$_wine_env_part.sh"
done
unset _wine_env_part
