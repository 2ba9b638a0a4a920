#!/usr/bin/env bash
# Benchmarks of the launcher against the bare Win32 window program
# (bench/bare), both built with the same toolchain and options and measured in
# the same run, same Wine prefix, same display:
#   (a) start to first visible window: median over RUNS alternating starts of
#       each (bench/timing/start_timer.cpp polls from inside Wine), and the ratio;
#       with it the middle half of the ratios of the single runs (run i of
#       one against run i of the other), which shows how much the machine
#       moved the figure;
#   (b) the shipped i686 file's size without its two pictures, against the
#       bare program's size, and the ratio;
#   (c) processor time over IDLE seconds with the window shown, and the ratio.
# Runs on demand, not in CI. Builds into build/bench-<preset> of its own.
#   bench/run.sh [win64|win32] [RUNS] [IDLE_SECONDS]    (default: win64 31 10)
# win64 times the x86_64 build, which runs natively under Wine here; win32 the
# shipped i686 build, which runs through qemu (scripts/setup-i386.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
preset=${1:-win64}
runs=${2:-31}
idle=${3:-10}
[[ $preset == win64 || $preset == win32 ]] || { echo "usage: bench/run.sh [win64|win32] [RUNS] [IDLE_SECONDS]" >&2; exit 2; }

scripts/setup.sh >/dev/null
[[ $preset == win32 ]] && scripts/setup-i386.sh >/dev/null
build() {  # build PRESET TARGETS...
  local p=$1
  shift
  cmake --preset "$p" -B "build/bench-$p" >/dev/null
  cmake --build "build/bench-$p" -j2 --target "$@" >/dev/null
}
build win32 launcher bare
[[ $preset == win64 ]] && build win64 launcher bare start_timer
[[ $preset == win32 ]] && build win32 start_timer

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "build/bench-win32/CMakeCache.txt"; }
exe_of() { find "$1" -maxdepth 1 -name '*.exe' ! -name 'lib*' | head -n 1; }

# --- (b) size -------------------------------------------------------------------
shipped=$(exe_of build/bench-win32/src/launcher)
bare32=build/bench-win32/bench/bare/bare.exe
banner=$(cache_value LAUNCHER_BANNER)
icon=$(cache_value LAUNCHER_ICON)
file_size=$(stat -c %s "$shipped")
pictures=$(($(stat -c %s "$banner") + $(stat -c %s "$icon")))
code=$((file_size - pictures))
bare_size=$(stat -c %s "$bare32")

# --- (a) and (c) under Wine -------------------------------------------------------
source scripts/wine-env.sh
private_wine_run bench work
start_xvfb "$work"
on_exit stop_wine "$WINEPREFIX"
make_prefix "$WINEPREFIX" font
# Every program runs in one 1024x768 virtual desktop, as in the end-to-end tests.
use_virtual_desktop "$WINEPREFIX" 1024x768
# Both programs from one folder of the prefix.
bench_dir=$WINEPREFIX/drive_c/bench
mkdir -p "$bench_dir"
cp "$(exe_of "build/bench-$preset/src/launcher")" "$bench_dir/Setup.exe"
cp "build/bench-$preset/bench/bare/bare.exe" "$bench_dir/bare.exe"
cp "build/bench-$preset/bench/start_timer.exe" "$bench_dir/start_timer.exe"

echo "bench: $preset build, $runs alternating starts of each, then $idle s idle each (Wine $("$WINE" --version))"
times=$work/times.txt
"$WINE" 'C:\bench\start_timer.exe' "$runs" "$idle" 'C:\bench\Setup.exe' TForm1 'Quorvane Driver' 'C:\bench\bare.exe' \
  BareWindow 'Bare Window' >"$times" &
timer=$!

# The idle phase: the processor time of the program's Wine process, from
# /proc, when the helper says the window is up and when it says the idle time
# is over. The process is the one of this prefix started from the program's
# Windows path.
wait_line() {
  until grep -q "^$1 " "$times"; do
    kill -0 "$timer" 2>/dev/null || { echo "bench: start_timer ended early:" >&2; cat "$times" >&2; exit 1; }
    sleep 0.05
  done
}
find_pid() {
  local p cmd comm name=${1##*\\}
  for p in /proc/[0-9]*; do
    read -r comm 2>/dev/null <"$p/comm" || continue
    [[ $comm == "$name" ]] || continue
    cmd=$(tr '\0' ' ' 2>/dev/null <"$p/cmdline") || continue
    # 64-bit: the Windows path itself; 32-bit: qemu-i386 ... wine <path>
    [[ " $cmd " == *" $1 "* ]] || continue
    tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qx "WINEPREFIX=$WINEPREFIX" || continue
    echo "${p#/proc/}"
    return 0
  done
  return 1
}
cpu_ms() { awk -v hz="$(getconf CLK_TCK)" '{printf "%.0f", ($14 + $15) * 1000 / hz}' "/proc/$1/stat" 2>/dev/null; }
declare -A idle_cpu
for who in A B; do
  [[ $who == A ]] && path='C:\bench\Setup.exe' || path='C:\bench\bare.exe'
  wait_line "idle-begin $who"
  pid=$(find_pid "$path") || pid=
  before=$([[ -n $pid ]] && cpu_ms "$pid" || true)
  wait_line "idle-end $who"
  after=$([[ -n $pid ]] && cpu_ms "$pid" || true)
  if [[ -n $before && -n $after ]]; then idle_cpu[$who]=$((after - before)); else idle_cpu[$who]=-1; fi
done
wait "$timer"
tr -d '\r' <"$times" >"$times.txt" && mv "$times.txt" "$times"

median() { sort -n | awk '{v[NR]=$1} END {if (NR % 2) print v[(NR+1)/2]; else print (v[NR/2]+v[NR/2+1])/2}'; }
launcher_ms=$(awk '$1=="start" && $2=="A" {print $3}' "$times" | median)
bare_ms=$(awk '$1=="start" && $2=="B" {print $3}' "$times" | median)
launcher_cpu=${idle_cpu[A]}
bare_cpu=${idle_cpu[B]}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f", a / b; else print "n/a"}'; }
# The lower and upper quartile of the per-run ratios.
run_ratios=$(awk '$1=="start" && $2=="A" {a[++na]=$3} $1=="start" && $2=="B" {b[++nb]=$3}
  END {for (i = 1; i <= na && i <= nb; ++i) if (b[i] > 0) print a[i] / b[i]}' "$times" | sort -g |
  awk '{v[NR]=$1} END {if (NR) printf "%.2f-%.2f", v[int((NR+3)/4)], v[int((3*NR+3)/4)]; else print "n/a"}')

printf 'start to visible window (%s, median of %d): launcher %.1f ms, bare %.1f ms, ratio %s (target <= 1.10; middle half of single runs %s)\n' \
  "$preset" "$runs" "$launcher_ms" "$bare_ms" "$(ratio "$launcher_ms" "$bare_ms")" "$run_ratios"
printf 'size (i686): launcher %d bytes without its pictures (file %d - pictures %d), bare %d bytes, ratio %s\n' \
  "$code" "$file_size" "$pictures" "$bare_size" "$(ratio "$code" "$bare_size")"
printf 'processor time over %d s idle (%s, /proc, 10 ms steps; -1: not found): launcher %d ms, bare %d ms, ratio %s\n' \
  "$idle" "$preset" "$launcher_cpu" "$bare_cpu" "$(ratio "$launcher_cpu" "$bare_cpu")"
