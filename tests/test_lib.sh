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
  for _ in $(seq 100); do
    if [[ -s $ready ]]; then
      printf -v "$1" 'http://127.0.0.1:%s/' "$(cat "$ready")"
      return 0
    fi
    sleep 0.1
  done
  echo "the time-stamp responder did not start" >&2
  return 1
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

# expect_error NAME STATUS LOG PATTERN: a command that ended with STATUS and
# wrote LOG was refused (status 1) with a line of LOG matching PATTERN (an
# extended regular expression).
expect_error() {
  local name=$1 status=$2 log=$3 pattern=$4 message
  message=$(cat "$log")
  if ((status != 1)); then
    fail "$name: exit status $status, expected 1: $message"
  elif ! grep -Eq "$pattern" <<<"$message"; then
    fail "$name: the message does not say '$pattern': $message"
  else
    echo "$name: refused: $message"
  fi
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
