# Sourced by the scripts that run Windows programs: the Wine command, a quiet
# environment, and a helper that makes a fresh prefix.
WINE=/usr/lib/wine/wine64
export WINEDEBUG=${WINEDEBUG:--all}
# No crash dialogs, no prompts to install .NET or Gecko.
export WINEDLLOVERRIDES="winedbg.exe=d;mscoree,mshtml="

# make_prefix DIR [font]: a new prefix in DIR. With "font" (the default) the
# prefix gets Wine's bitmap "MS Sans Serif", which Debian's Wine does not
# register by itself; with "nofont" the face falls back to another one.
make_prefix() {
  local dir=$1 font=${2:-font}
  rm -rf "$dir"
  mkdir -p "$(dirname "$dir")"
  WINEPREFIX=$dir "$WINE" wineboot -i >/dev/null 2>&1 || true
  WINEPREFIX=$dir /usr/lib/wine/wineserver -w || true
  # Marlett draws the glyphs of the caption buttons.
  cp /usr/share/wine/fonts/marlett.ttf "$dir/drive_c/windows/Fonts/"
  if [[ $font == font ]]; then
    cp /usr/share/wine/fonts/sserife.fon "$dir/drive_c/windows/Fonts/"
  fi
}

# set_dpi DIR PIXELS_PER_INCH: the screen's logical resolution in the prefix.
set_dpi() {
  local dir=$1 ppi=$2
  WINEPREFIX=$dir "$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$ppi" /f >/dev/null 2>&1
  WINEPREFIX=$dir /usr/lib/wine/wineserver -w || true
}

# start_xvfb: a private X display for this run, unless one is given; sets
# DISPLAY and XVFB_PID (empty when the display was not ours).
start_xvfb() {
  XVFB_PID=
  if [[ -n ${DISPLAY:-} ]] && xdpyinfo >/dev/null 2>&1; then return 0; fi
  local n
  for n in $(seq 90 130); do
    [[ -e /tmp/.X$n-lock ]] && continue
    Xvfb ":$n" -screen 0 1920x1200x24 -nolisten tcp >/dev/null 2>&1 &
    XVFB_PID=$!
    export DISPLAY=":$n"
    for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
    kill "$XVFB_PID" 2>/dev/null || true
  done
  echo "cannot start Xvfb" >&2
  return 1
}
