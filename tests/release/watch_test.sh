#!/usr/bin/env bash
# The process watch of the signing tests reports a secret in the environment
# or on the command line of any program its command starts, however briefly
# that program lives, and a named program that never started; a command that
# keeps the secret to itself passes.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# A wrapper like sign.sh: it starts with the secret in its environment (the
# caller's, exempt) and then runs what the row says.
cat >"$work/wrapped.sh" <<'SCRIPT'
#!/usr/bin/env bash
set -euo pipefail
# The secret to leak is read from the file named second, so that only what
# the row does puts it where the watch can see it.
case $1 in
  clean) unset SIGN_PASSWORD; exec /usr/bin/python3 -c 'import subprocess; subprocess.run(["/bin/true", "quick"])' ;;
  environment) unset SIGN_PASSWORD; exec /usr/bin/python3 -c 'import subprocess, sys; subprocess.run(["/bin/true", "quick"], env={"P": open(sys.argv[1]).read()})' "$2" ;;
  command-line) unset SIGN_PASSWORD; exec /usr/bin/python3 -c 'import os, sys; os.execv("/bin/true", ["true", open(sys.argv[1]).read()])' "$2" ;;
  kept-in-own) exec /usr/bin/python3 -c 'import subprocess; subprocess.run(["/bin/true", "quick"])' ;;
  grandchild) unset SIGN_PASSWORD; exec /bin/sh -c '/bin/sh -c "/bin/true \"$(cat "$1")\""' sh "$2" ;;
  nothing) unset SIGN_PASSWORD; exec /usr/bin/python3 -c 'pass' ;;
esac
SCRIPT
chmod +x "$work/wrapped.sh"

secret="watched-$RANDOM-$RANDOM"
printf '%s' "$secret" >"$work/secret"
# name | programs that must be seen (comma-separated) | the FAIL lines expected (an extended regex; none: no FAIL line)
cases=(
  "clean|python3,true quick|none"
  "environment|python3,true quick|^FAIL: the secret is in the environment of true \([0-9]+\)$"
  "command-line|python3,true|^FAIL: the secret is on the command line of true \([0-9]+\)$"
  "kept-in-own|python3,true quick|^FAIL: the secret is in the environment of (python3|true) \([0-9]+\)$"
  "grandchild|sh,true|^FAIL: the secret is on the command line of (sh|true) \([0-9]+\)$"
  "nothing|python3,osslsigncode sign|^FAIL: osslsigncode sign was never seen: the watch looked at nothing$"
)
for row in "${cases[@]}"; do
  IFS='|' read -r name wanted expected <<<"$row"
  IFS=',' read -r -a names <<<"$wanted"
  status=0
  SIGN_PASSWORD=$secret WATCHED_SECRET=$secret /usr/bin/python3 "$here/watch_processes.py" \
    "${names[@]}" -- "$work/wrapped.sh" "$name" "$work/secret" >"$work/$name.log" 2>&1 || status=$?
  ((status == 0)) || fail "$name: the watched command ended with $status: $(cat "$work/$name.log")"
  if grep -qF "$secret" "$work/$name.log"; then fail "$name: the watch printed the secret"; fi
  reports=$(grep '^FAIL:' "$work/$name.log" || true)
  if [[ $expected == none ]]; then
    [[ -z $reports ]] || fail "$name: unexpected reports: ${reports//FAIL:/report:}"
  else
    grep -qE "$expected" <<<"$reports" || fail "$name: no report matching '$expected': $(cat "$work/$name.log")"
    if grep -vqE "$expected" <<<"$reports"; then fail "$name: other reports besides the expected: ${reports//FAIL:/report:}"; fi
  fi
  echo "$name: $(grep -c . <<<"$reports") reports; $(grep '^watched:' "$work/$name.log")"
done

# The exit status of the watched command is the watch's own.
status=0
WATCHED_SECRET=$secret /usr/bin/python3 "$here/watch_processes.py" -- /bin/sh -c 'exit 7' >/dev/null 2>&1 || status=$?
((status == 7)) || fail "exit status: $status, expected 7"

if ((failures == 0)); then
  echo "watch_test: all cases passed"
else
  echo "watch_test: $failures failures"
  exit 1
fi
