#!/usr/bin/env bash
# What a failing end-to-end run leaves behind: nothing. Each case starts one
# run that fails (its filter selects no test, or it is stopped with SIGTERM
# once its X server is up, or while its Windows program runs: a program that
# never ends by itself, Notepad, must not hold up the end) and checks, as
# soon as the run has ended (a minute after the signal at most), that its
# exit status is the run's own, that no X server, no Wine program or Wine
# server of its prefix and no folder of it is left, and that its Wine had
# stopped when its X server was asked to stop. Last, a copy of run_e2e.sh
# without its stop of Wine, with a Windows program left open, must be seen
# doing so (the same run with run_e2e.sh itself is not).
#   failed_runs_test.sh PREFIXES TESTS.exe LAUNCHER.exe
# Every process a run starts inherits its LAUNCHER_RUNS, which is given to
# each run alone (this script never exports it): a process whose environment
# holds it is one the run left.
set -euo pipefail
prefixes=$1 tests_exe=$2 launcher_exe=$3
source "$(dirname "$0")/../test_lib.sh"
begin_test failed_runs_test

# The X servers the runs start, Xvfb (run_e2e.sh) and Xorg
# (run_e2e_monitors.sh), are found on PATH: each run finds these stand-ins
# first. Each runs the real server and passes on the display number it says
# (-displayfd 1). With X_LEAVE_WINE_PROGRAM set, it first starts Notepad in
# the run's prefix on that display, and says the number once Notepad runs:
# a Windows program still open when the run ends, as a test may leave one.
# Asked to stop (SIGTERM, as stop_process does), it writes down, in
# $X_STOP_REPORT, the Wine processes (the Wine server, Windows programs) of
# the run's prefix (WINEPREFIX) still running, then stops the server.
# Stopping the X server ends Wine's programs too, and an idle Wine server
# ends soon after: after the run this is the one trace of a run that stopped
# its X server before its Wine. A stopped Wine server has sent its programs
# SIGKILL, which may take a moment: what is still there a second later is
# what nothing stopped. The look-up uses builtins alone, to stay quick.
mkdir "$work/bin"
for server in Xvfb Xorg; do
  cat >"$work/bin/$server" <<SERVER
#!/usr/bin/env bash
wine_processes() {
  local p comm entry
  for p in /proc/[0-9]*; do
    read -r comm 2>/dev/null <"\$p/comm" || continue
    [[ \$comm == wineserver* || \$comm == *.exe ]] || continue
    while IFS= read -r -d '' entry; do
      [[ \$entry == "WINEPREFIX=\$WINEPREFIX" ]] && { echo "\${p#/proc/} (\$comm)"; break; }
    done 2>/dev/null <"\$p/environ"
  done
}
stop() {
  local left
  for _ in 1 2 3 4 5 6 7 8 9 10; do
    left=\$(wine_processes)
    [[ -n \$left ]] || break
    sleep 0.1
  done
  echo -n "\$left" >"\$X_STOP_REPORT"
  kill -TERM "\$server"
  wait "\$server"
  exit 0
}
trap stop TERM
"$(command -v "$server")" "\$@" >"\$X_STOP_REPORT.display" &
server=\$!
display=
until [[ \$display =~ ^[0-9]+\$ ]]; do
  kill -0 "\$server" 2>/dev/null || exit 1
  sleep 0.1
  read -r display <"\$X_STOP_REPORT.display" || true
done
if [[ -n \${X_LEAVE_WINE_PROGRAM:-} ]]; then
  DISPLAY=:\$display /usr/lib/wine/wine64 notepad >/dev/null 2>&1 &
  until [[ \$(wine_processes) == *"(notepad.exe)"* ]]; do sleep 0.1; done
fi
echo "\$display"
wait "\$server"
SERVER
  chmod +x "$work/bin/$server"
done

# A copy of run_e2e.sh that never stops its Wine: the fault the check must
# see.
sed -e '/^on_exit stop_wine /d' -e "s|\$(dirname \"\$0\")|$here|g" "$here/run_e2e.sh" >"$work/run_e2e_no_stop_wine.sh"
chmod +x "$work/run_e2e_no_stop_wine.sh"
grep -q '^on_exit stop_wine ' "$here/run_e2e.sh" || { echo "FAIL: run_e2e.sh has no 'on_exit stop_wine' line to remove" >&2; exit 1; }

# x_server_up RUNS: true once the run's X server has said its display number.
x_server_up() {
  local ready
  for ready in "$1"/*/xorg.display; do
    grep -q '^[0-9][0-9]*$' "$ready" 2>/dev/null && return 0
  done
  return 1
}

# notepad_runs RUNS: true once the run's Windows program, Notepad, runs.
notepad_runs() {
  [[ $(processes_with "LAUNCHER_RUNS=$1") == *"(notepad.exe)"* ]]
}

# name | runner | screen or layout | filter | how it ends | exit status | what it says |
#   a Windows program left open | what the check finds
# (a runner of this folder, or the copy made above)
cases=(
  "monitors-no-test|run_e2e_monitors.sh|1600x1200,1024x768,left|NoSuchTest.*|itself|1|the filter 'NoSuchTest.\\*' ran no test||"
  "xvfb-no-test|run_e2e.sh|1024x768|NoSuchTest.*|itself|1|the filter 'NoSuchTest.\\*' ran no test||"
  "monitors-sigterm|run_e2e_monitors.sh|1600x1200,1024x768,left|SeveralDisplays.*|sigterm|143|||"
  "monitors-sigterm-in-program|run_e2e_monitors.sh|1600x1200,1024x768,left|SeveralDisplays.*|sigterm-in-program|143|||"
  "xvfb-sigterm-in-program|run_e2e.sh|1024x768|WindowGeometry.*|sigterm-in-program|143|||"
  "xvfb-program-left|run_e2e.sh|1024x768|NoSuchTest.*|itself|1|the filter 'NoSuchTest.\\*' ran no test|notepad|"
  "xvfb-no-stop-wine|run_e2e_no_stop_wine.sh|1024x768|NoSuchTest.*|itself|1|the filter 'NoSuchTest.\\*' ran no test|notepad|wine-at-x-stop"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name runner screen filter end expected message program want <<<"$row"
  runs=$work/$name
  log=$work/$name.log
  report=$work/$name.x-stop
  runner_path=$here/$runner
  [[ -e $runner_path ]] || runner_path=$work/$runner
  run_program=$tests_exe
  [[ $end != sigterm-in-program ]] || run_program=notepad
  PATH=$work/bin:$PATH X_STOP_REPORT=$report X_LEAVE_WINE_PROGRAM=$program LAUNCHER_RUNS=$runs \
    "$runner_path" "$prefixes" font "$screen" "$filter" "$run_program" "$launcher_exe" >"$log" 2>&1 &
  pid=$!
  findings=()
  if [[ $end == sigterm* ]]; then
    # What the signal waits for: the X server, or the Windows program.
    ready=x_server_up
    [[ $end == sigterm ]] || ready=notepad_runs
    for _ in $(seq 1200); do
      "$ready" "$runs" && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    "$ready" "$runs" || fail "$name: $ready never held: $(tail -n 20 "$log")"
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 600); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    if kill -0 "$pid" 2>/dev/null; then
      findings+=("late: the run still ran a minute after SIGTERM: $(tail -n 5 "$log")")
      kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
  status=0
  wait "$pid" || status=$?

  # What the check finds, each finding "KIND: what it says".
  left=$(processes_with "LAUNCHER_RUNS=$runs")
  [[ -z $left ]] || findings+=("left: the run left these processes: $(tr '\n' ' ' <<<"$left")")
  ((status == expected)) || findings+=("status: exit status $status, not the run's own $expected; its last words: $(tail -n 20 "$log")")
  [[ -z $message ]] || grep -q "$message" "$log" || findings+=("message: the run did not say \"$message\": $(tail -n 20 "$log")")
  ! grep -q "exit action failed" "$log" || findings+=("exit-action: $(grep "exit action failed" "$log")")
  folders=$(find "$runs" -mindepth 1 -maxdepth 1 2>/dev/null)
  [[ -z $folders ]] || findings+=("folder: the run left its folder: $folders")
  if [[ ! -e $report ]]; then
    findings+=("x-server: the run's X server was never asked to stop")
  elif [[ -s $report ]]; then
    findings+=("wine-at-x-stop: the run stopped its X server while its Wine still ran: $(tr '\n' ' ' <"$report")")
  fi
  # What a case found left is not left to the next case.
  for p in $(cut -d' ' -f1 <<<"$left"); do kill -KILL "$p" 2>/dev/null || true; done

  found=$(for f in "${findings[@]}"; do echo "${f%%:*}"; done | sort -u | paste -sd ' ')
  details=
  ((${#findings[@]} == 0)) || details=$(printf '\n  %s' "${findings[@]}")
  # A run that leaves Wine behind may leave more (what survives its X
  # server): the check must find what the case shows, and a correct run
  # nothing at all.
  if [[ -z $want && -n $found ]]; then
    fail "$name: the check found '$found' after a correct run$details"
  elif [[ -n $want && " $found " != *" $want "* ]]; then
    fail "$name: the check found '${found:-nothing}', not '$want'$details"
  elif [[ $want == wine-at-x-stop && ${findings[*]} != *"(wineserver"* ]]; then
    fail "$name: the Wine left running does not include its Wine server: ${findings[*]}"
  else
    echo "$name: exit status $status; found ${found:-nothing}$details"
  fi
done

finish_test
