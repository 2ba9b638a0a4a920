#!/usr/bin/env bash
# An interrupted make_prefixes.sh leaves no Wine running. Each case starts it
# in a session of its own, waits until Wine is making the first prefix (the
# prefix's Wine server runs), interrupts it, and checks, as soon as it has
# ended, that its exit status is the signal's and that no process of any of
# its prefixes is left: a Wine server left behind would go on writing into a
# folder the next run removes.
set -euo pipefail
source "$(dirname "$0")/../test_lib.sh"
begin_test interrupted_prefixes_test

# wine_server_of PREFIX: true while a Wine server of that prefix runs.
wine_server_of() {
  [[ $(processes_with "WINEPREFIX=$1") == *"(wineserver"* ]]
}

# name | signal | sent to: the script, or its whole process group (a Ctrl-C) | exit status
cases=(
  "ctrl-c|INT|group|130"
  "sigterm|TERM|script|143"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name signal target expected <<<"$row"
  out=$work/$name
  log=$work/$name.log
  failures_before=$failures
  # A command started with & ignores SIGINT: the script is given it back.
  setsid env --default-signal=INT "$here/make_prefixes.sh" "$out" >"$log" 2>&1 &
  pid=$!
  to=$pid
  [[ $target == script ]] || to=-$pid
  started=false
  for _ in $(seq 1200); do
    wine_server_of "$out/font.tmp" && { started=true; break; }
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  $started || fail "$name: Wine never started making $out/font.tmp: $(tail -n 20 "$log")"
  kill -s "$signal" -- "$to" 2>/dev/null || true
  status=0
  wait "$pid" || status=$?
  left=$(for kind in font nofont dpi120; do processes_with "WINEPREFIX=$out/$kind.tmp"; done)
  [[ -z $left ]] || fail "$name: Wine still runs after the interrupt: $(tr '\n' ' ' <<<"$left")"
  ((status == expected)) || fail "$name: exit status $status, not $expected: $(tail -n 20 "$log")"
  ! grep -q "exit action failed" "$log" || fail "$name: $(grep "exit action failed" "$log")"
  # What a failing case found left is not left to the next case.
  for p in $(grep -o '^[0-9]*' <<<"$left"); do kill -KILL "$p" 2>/dev/null || true; done
  ((failures > failures_before)) || echo "$name: exit status $status, no Wine left"
done

finish_test
