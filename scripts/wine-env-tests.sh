# Part of scripts/wine-env.sh (sourced by it): the Windows names of paths,
# and the Windows test program.

# to_windows_paths PATH...: the Windows names of the paths, in that order, in
# the array windows_paths, from one Wine start (each costs time). Fails with
# what Wine said when it could not name them all.
to_windows_paths() {
  local log names
  log=$(mktemp)
  names=$(mktemp)
  on_exit rm -f -- "$log" "$names"
  run_child -o "$names" -e "$log" "$WINE" winepath -w "$@" || true
  mapfile -t windows_paths < <(tr -d '\r' <"$names")
  if ((${#windows_paths[@]} != $#)); then
    echo "$(basename "$0"): winepath named ${#windows_paths[@]} of $# paths ($*); Wine said:" >&2
    cat "$log" >&2
    return 1
  fi
}

# run_test_program DIR TESTS.exe FILTER: the Windows test program with a
# GoogleTest filter, its output shown and kept in DIR/output.txt. Its status:
# the test program's when that fails (said, when the program printed
# nothing); 1 when the filter selected no test (a passing run has run
# something); else 0.
run_test_program() {
  local dir=$1 tests_exe=$2 filter=$3 status=0
  run_child show_and_keep "$dir/output.txt" "$WINE" "$tests_exe" --gtest_filter="$filter" --gtest_color=no ||
    status=$?
  if ((status != 0)); then
    grep -q '[^[:space:]]' "$dir/output.txt" ||
      echo "$(basename "$0"): $(basename "$tests_exe") ended with status $status and printed nothing" >&2
    return "$status"
  fi
  if ! grep -Eq '^\[==========\] [1-9][0-9]* tests? from .* ran\.' "$dir/output.txt"; then
    echo "$(basename "$0"): the filter '$filter' ran no test" >&2
    return 1
  fi
}

# show_and_keep FILE COMMAND [ARG]...: runs the command, its output (both
# streams) shown and written into FILE; its status is the command's.
show_and_keep() {
  local file=$1
  local -
  set -o pipefail
  shift
  "$@" 2>&1 | tee "$file"
}
