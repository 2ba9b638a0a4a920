# The tests' shared helpers, sourced by the shell tests of every test folder:
# a work folder of the test's own, removed on exit with any helper process the
# test started (the local time-stamp server); failures counted, each said on a
# line that starts with "FAIL:", and summed up at the end; the processes a
# run left behind, found by their environment; the throw-away keys
# and certificates of the release tests; the check that a bad input was
# refused.

tests_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$tests_dir/../scripts/exit-actions.sh"

# begin_test NAME: $work, $here (this folder), $scripts.
begin_test() {
  test_name=$1
  here=$(cd "$(dirname "${BASH_SOURCE[1]}")" && pwd)
  scripts=$tests_dir/../scripts
  work=$(mktemp -d "/tmp/launcher-$test_name.XXXXXX")
  on_exit rm -rf -- "$work"
  failures=0
}

# start_helper LOG COMMAND [ARG]...: COMMAND in the background, its error
# stream appended to LOG, stopped when the test ends.
start_helper() {
  local log=$1
  shift
  "$@" >/dev/null 2>>"$log" &
  on_exit stop_helper "$!"
}

# stop_helper PID: ends it, if it still runs.
stop_helper() {
  kill "$1" 2>/dev/null || true
}

# start_tsa VAR [silent]: a local RFC 3161 responder (tsa_server.py) under
# $pki's time-stamp root, its errors in $work/tsa.log; its URL into VAR.
start_tsa() {
  local ready=$work/tsa-ready.$1
  start_helper "$work/tsa.log" python3 "$tests_dir/release/tsa_server.py" "$pki" "$ready" "${@:2}"
  wait_for 30 "the time-stamp responder ${*:2} to start: $work/tsa.log" test -s "$ready" || return 1
  printf -v "$1" 'http://127.0.0.1:%s/' "$(cat "$ready")"
}

# processes_with ENTRY: "PID (NAME)" of each live process whose environment
# holds ENTRY (VAR=value) exactly: every process a script starts inherits
# what it exports, so a variable given to one run alone finds what it left.
processes_with() {
  local p comm
  for p in /proc/[0-9]*; do
    tr '\0' '\n' 2>/dev/null <"$p/environ" | grep -qxF -- "$1" || continue
    read -r comm 2>/dev/null <"$p/comm" || comm='?'
    echo "${p#/proc/} ($comm)"
  done
}

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# finish_test: the summary line CTest looks for, and the exit status.
finish_test() {
  if ((failures)); then
    echo "$test_name: $failures failure(s)"
    exit 1
  fi
  echo "$test_name: all cases passed"
}

# make_test_pki: a throw-away CA with its certificates in $pki, their
# PKCS#12 files protected by a random SIGN_PASSWORD (exported).
make_test_pki() {
  SIGN_PASSWORD=$(openssl rand -hex 16)
  export SIGN_PASSWORD
  pki=$work/pki
  "$tests_dir/release/make_pki.sh" "$pki"
}

# run_case LOG COMMAND [ARG]...: one case of a table: COMMAND with its
# output and errors in LOG; its exit status in status (a failing command
# does not end the test).
run_case() {
  local log=$1
  shift
  status=0
  "$@" >"$log" 2>&1 || status=$?
}

# expect_result NAME STATUS LOG EXPECTED_STATUS PATTERN: a command that ended
# with STATUS and wrote LOG ended with EXPECTED_STATUS and wrote a line
# matching PATTERN (an extended regular expression); the line is shown.
# Returns 1 after a failure, for checks that only make sense after a pass.
expect_result() {
  local name=$1 status=$2 log=$3 expected_status=$4 pattern=$5 message
  message=$(cat "$log")
  if ((status != expected_status)); then
    fail "$name: exit status $status, expected $expected_status: $message"
  elif ! grep -Eq -- "$pattern" <<<"$message"; then
    fail "$name: the output does not say '$pattern': $message"
  else
    echo "$name: $(grep -E -- "$pattern" <<<"$message" | head -n 1)"
    return 0
  fi
  return 1
}

# expect_error NAME STATUS LOG PATTERN: a command that ended with STATUS and
# wrote LOG was refused (status 1) with a line of LOG matching PATTERN.
expect_error() {
  expect_result "$1" "$2" "$3" 1 "$4" || true
}

# report_verdict REPORT: the verdict of check-release.sh's JSON report, or
# what is wrong with the report.
report_verdict() {
  /usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["verdict"])' "$1" 2>&1 || true
}

# wait_for SECONDS WHAT COMMAND [ARG]...: runs COMMAND (its output dropped)
# every 0.05 s until it succeeds, for at most SECONDS by the clock (a loaded
# machine may take long to get anywhere); then gives up with a failure that
# names WHAT, and returns 1.
wait_for() {
  local limit=$1 what=$2 deadline
  shift 2
  deadline=$(($(now_us) + limit * 1000000))
  until "$@" >/dev/null 2>&1; do
    if (($(now_us) >= deadline)); then
      fail "gave up after $limit s waiting for $what"
      return 1
    fi
    sleep 0.05
  done
}

# now_us: the clock in microseconds.
now_us() {
  echo "${EPOCHREALTIME//[!0-9]/}"
}

# ended PID: the process has ended (gone, or a zombie its parent has not
# waited for).
ended() {
  local state
  state=$(sed -n 's/^State:[[:space:]]*//p' "/proc/$1/status" 2>/dev/null) || return 0
  [[ -z $state || $state == Z* ]]
}

# start_in_group VAR LOG COMMAND [ARG]...: COMMAND in the background in a
# process group of its own, as a terminal's foreground job is, its output and
# errors in LOG; its process id, which is its group's, into VAR.
start_in_group() {
  local var=$1 log=$2
  shift 2
  set -m
  "$@" >"$log" 2>&1 &
  printf -v "$var" %s "$!"
  set +m
}

# interrupt NAME SIGNAL TARGET PID SECONDS: sends SIGNAL to the process PID
# alone (TARGET process) or to its process group (TARGET group: a terminal's
# Ctrl-C is INT to the group), and waits by the clock, at most SECONDS, for
# it to end. Sets status (its exit status) and elapsed_ms (from the signal
# to its end). When it does not end: a failure that names NAME, and its
# group killed.
interrupt() {
  local name=$1 sig=$2 target=$3 pid=$4 limit=$5 sent ended_at
  sent=$(now_us)
  if [[ $target == group ]]; then kill "-$sig" -- "-$pid"; else kill "-$sig" "$pid"; fi
  wait_for "$limit" "$name (process $pid) to end after SIG$sig to its $target" ended "$pid" ||
    kill -KILL -- "-$pid" 2>/dev/null || true
  ended_at=$(now_us)
  status=0
  wait "$pid" || status=$?
  elapsed_ms=$(((ended_at - sent) / 1000))
}

# expect_refused NAME STATUS LOG EXPECTED OUT SECRET: a command of sign.sh
# that ended with STATUS and wrote LOG was refused with an error that says
# EXPECTED (an extended regular expression), left nothing in the folder OUT
# and did not show SECRET.
expect_refused() {
  local name=$1 status=$2 log=$3 expected=$4 out=$5 secret=$6
  expect_error "$name" "$status" "$log" "^sign.sh: error: .*$expected"
  [[ -z $(ls -A "$out") ]] || fail "$name: files left behind: $(ls -A "$out")"
  if grep -qF -- "$secret" "$log"; then fail "$name: the secret is in the output"; fi
}
