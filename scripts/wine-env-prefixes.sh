# Part of scripts/wine-env.sh (sourced by it): making the prefixes the runs
# start from.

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
  WINEPREFIX=$dir run_child -o "$log" -e "$log" "$WINE" wineboot -i || status=$?
  WINEPREFIX=$dir run_child /usr/lib/wine/wineserver -w || true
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
  WINEPREFIX=$dir run_child -o /dev/null -e /dev/null \
    "$WINE" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$ppi" /f ||
    { echo "set_dpi: cannot set $ppi pixels per inch in $dir" >&2; return 1; }
  WINEPREFIX=$dir run_child /usr/lib/wine/wineserver -w || true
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
