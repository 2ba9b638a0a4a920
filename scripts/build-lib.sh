# Sourced by the scripts that build: one way to configure and build a preset,
# with warnings as errors under CI.
#
#   build_preset [-B DIR] [-j JOBS] [--quiet] PRESET [TARGET]...
#       configures PRESET (into DIR, default build/PRESET) and builds TARGETs
#       (default: all), with -DLAUNCHER_WERROR=ON when CI=true (the compiler's
#       -Werror and the linker's --fatal-warnings). The configure step's and
#       the build's output go to DIR/build-output.log; the build's is shown
#       as well unless --quiet. A warning line in that output (the
#       compiler's, the linker's, windres', or a CMake warning of any kind)
#       is shown on the standard error stream, and under CI=true fails the
#       build. Its status is 0 when the build passed, 1 when it failed,
#       wherever it is called (inside `if` or `||` too).
#   build_warnings LOG
#       prints the warning lines of a build's output, with a line of context
#       after each; its status is 0 when there is one, 1 when there is none.
#
# The scripts run from the repository's root.

# The lines that start a warning: "FILE:LINE:COL: warning: ..." (gcc, clang),
# "...ld: FILE: warning: ..." (GNU ld), "...windres: warning: ..." and
# "CMake Warning at ...", "CMake Warning (dev) ...", "CMake Deprecation
# Warning ..." (CMake's message(WARNING) and its own warnings).
_build_warning_pattern='(^|[[:space:]:])warning:|^CMake (Deprecation )?Warning'

build_warnings() {
  grep -E -A1 --no-group-separator "$_build_warning_pattern" -- "$1"
}

build_preset() {
  local dir='' jobs=2 quiet=0
  # The build's status, not tee's, whatever the caller's options.
  local -
  set -o pipefail
  while (($#)); do
    case $1 in
      -B) dir=$2; shift 2 ;;
      -j) jobs=$2; shift 2 ;;
      --quiet) quiet=1; shift ;;
      *) break ;;
    esac
  done
  local preset=$1
  shift
  [[ -n $dir ]] || dir=build/$preset
  local werror=OFF
  [[ ${CI:-} == true ]] && werror=ON
  local targets=()
  (($#)) && targets=(--target "$@")

  mkdir -p "$dir"
  local log=$dir/build-output.log
  if ! cmake --preset "$preset" -B "$dir" -DLAUNCHER_WERROR="$werror" >"$log" 2>&1; then
    cat "$log" >&2
    echo "build: configuring $preset failed (log $log)" >&2
    return 1
  fi
  local status=0
  if ((quiet)); then
    cmake --build "$dir" -j"$jobs" "${targets[@]}" >>"$log" 2>&1 || status=$?
    ((status == 0)) || tail -n 40 "$log" >&2
  else
    cmake --build "$dir" -j"$jobs" "${targets[@]}" 2>&1 | tee -a "$log" || status=$?
  fi
  if ((status != 0)); then
    echo "build: building $preset failed (log $log)" >&2
    return 1
  fi
  local warnings
  if warnings=$(build_warnings "$log"); then
    printf '%s\n' "$warnings" >&2
    if [[ ${CI:-} == true ]]; then
      echo "build: the $preset build printed warnings, which fail a CI build (log $log)" >&2
      return 1
    fi
    echo "build: the $preset build printed warnings (log $log)" >&2
  fi
}
