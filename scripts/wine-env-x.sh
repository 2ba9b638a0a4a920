# Part of scripts/wine-env.sh (sourced by it): a private X display.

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
