#!/usr/bin/env bash
# The status of what the scripts' helpers run comes back from the helper
# itself, not from the caller's shell options: build_preset
# (scripts/build-lib.sh) with a stand-in cmake whose build fails or passes,
# and run_test_program (scripts/wine-env.sh) with a stand-in Wine whose test
# program fails, crashes, passes, or runs no test. Each case calls the helper
# inside `if` and before `||`, from a script without `set -e` or pipefail, and
# also from one with them, and says what the call returned. A test program
# that fails without printing anything is named with its status.
set -euo pipefail
source "$(dirname "$0")/../test_lib.sh"
begin_test statuses

# The stand-in cmake: configuring passes; the build prints a line and exits
# with the status in $work/build.status.
mkdir -p "$work/bin"
cat >"$work/bin/cmake" <<EOF2
#!/usr/bin/env bash
case \$1 in
  --preset) echo "-- Configuring done" ;;
  --build) echo "[100%] Building"; exit "\$(cat "$work/build.status")" ;;
esac
EOF2
# The stand-in Wine: runs no program; prints what $work/program.out holds and
# exits with the status in $work/program.status.
cat >"$work/bin/wine" <<EOF2
#!/usr/bin/env bash
cat "$work/program.out"
exit "\$(cat "$work/program.status")"
EOF2
chmod +x "$work/bin/cmake" "$work/bin/wine"
ran='[==========] 2 tests from 1 test suite ran. (5 ms total)'

# name | helper call | stand-in's output | stand-in's status | what the call returns
cases=(
  "build-fails|build_preset -B $work/build host|-|2|1"
  "build-fails-quiet|build_preset --quiet -B $work/build host|-|2|1"
  "build-passes|build_preset -B $work/build host|-|0|0"
  "build-passes-quiet|build_preset --quiet -B $work/build host|-|0|0"
  "tests-fail|run_test_program $work/run tests.exe 'A.*'|$ran|1|1"
  "tests-crash|run_test_program $work/run tests.exe 'A.*'||3|3"
  "tests-pass|run_test_program $work/run tests.exe 'A.*'|$ran|0|0"
  "no-test-ran|run_test_program $work/run tests.exe 'None.*'||0|1"
)
# The two ways a caller tests a status, each in a script without and with
# `set -euo pipefail`.
forms=(
  'if CALL; then echo "returned 0"; else echo "returned $?"; fi'
  'CALL || { echo "returned $?"; exit 0; }; echo "returned 0"'
)
mkdir -p "$work/run"
for row in "${cases[@]}"; do
  IFS='|' read -r name call out status expected <<<"$row"
  echo "$status" >"$work/build.status"
  echo "$status" >"$work/program.status"
  printf '%s\n' "$out" >"$work/program.out"
  for options in '' 'set -euo pipefail'; do
    for form in "${forms[@]}"; do
      cat >"$work/case.sh" <<CASE
$options
source "$scripts/build-lib.sh"
source "$scripts/wine-env.sh"
WINE=$work/bin/wine
${form/CALL/$call}
CASE
      said=$(cd "$work" && PATH=$work/bin:$PATH bash "$work/case.sh" 2>"$work/case.err" | tail -n 1) ||
        fail "$name: the calling script failed: $(cat "$work/case.err")"
      how='||'
      [[ $form != if* ]] || how=if
      [[ $said == "returned $expected" ]] ||
        fail "$name (${options:-no options}; $how): '$said', not 'returned $expected': $(tail -n 3 "$work/case.err")"
      # A test program that fails without a word is said to have done so.
      if [[ $name == tests-* ]]; then
        quiet=0 quiet_expected=$((${#out} == 0))
        grep -q "tests.exe ended with status $status and printed nothing" "$work/case.err" && quiet=1
        [[ $quiet == "$quiet_expected" ]] ||
          fail "$name: a status the test program printed nothing for is said: expected $quiet_expected, got $quiet"
      fi
    done
  done
done

finish_test
