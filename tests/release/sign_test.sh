#!/usr/bin/env bash
# scripts/sign.sh with throw-away CAs made here, two roots as in the field
# (the vendor's, and another for the time-stamp server): a signature that
# verifies against the vendor's root, with and without a time stamp from a
# local RFC 3161 responder under the other root, also when the first
# time-stamp server is down; the key as vendors have it (PKCS#12 with or
# without its root, legacy encryption, chains signed with RSA-PSS or ECDSA);
# the signed file still passes the static checks; every bad input refused
# with a message naming what is wrong, no file left behind and the password
# in no output, on no command line and in the environment of no process the
# command starts; Ctrl-C while it waits for a time stamp ends it at once.
#   sign_test.sh PROGRAM.exe PECHECK [pecheck options]
set -euo pipefail
program=$1 pecheck=$2
shift 2
pecheck_args=("$@")
source "$(dirname "$0")/../test_lib.sh"
begin_test sign_test
sign=$scripts/sign.sh
make_test_pki
before=$(sha256sum <"$program")

start_tsa tsa
start_tsa silent_tsa silent
start_tsa slow_tsa delay=3
start_tsa very_slow_tsa delay=60
# A port where nothing listens: one the system gave and took back.
closed_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

# --- signing that works --------------------------------------------------------
# name | options | OUT (a file name, or "folder": the folder itself) | what the output says
good_cases=(
  "pkcs12-with-root|--pkcs12 $pki/signer.p12|file|signed .* by 'CN=Release Test signer'"
  "timestamp-under-another-root|--pkcs12 $pki/signer.p12 --timestamp $tsa --ca $pki/tsa-root.pem --description Setup --url https://example.com/|file|time stamp from $tsa"
  "pkcs12-without-root|--pkcs12 $pki/signer-no-root.p12 --ca $pki/ca.pem|file|signed"
  "pkcs12-legacy-encryption|--pkcs12 $pki/signer-legacy.p12 --timestamp $tsa --ca $pki/tsa-root.pem|file|signed"
  "out-is-a-folder|--pkcs12 $pki/signer.p12|folder|signed"
  "chain-signed-with-rsa-pss|--pkcs12 $pki/signer-pss.p12|file|by 'CN=Release Test signer-pss'"
  "chain-signed-with-ecdsa|--pkcs12 $pki/signer-ec.p12 --timestamp $tsa --ca $pki/tsa-root.pem|file|by 'CN=Release Test signer-ec'"
  "first-timestamp-server-down|--pkcs12 $pki/signer.p12 --timestamp http://127.0.0.1:$closed_port/ --timestamp $tsa --ca $pki/tsa-root.pem|file|warning: the time-stamp server http://127.0.0.1:$closed_port/ did not answer.*next server was asked"
)
for case_spec in "${good_cases[@]}"; do
  IFS='|' read -r name options target said <<<"$case_spec"
  read -r -a options <<<"$options"
  out=$work/good-$name
  mkdir -p "$out"
  destination=$out/Setup.exe
  [[ $target == folder ]] && destination=$out/
  run_case "$out.log" "$sign" "${options[@]}" "$program" "$destination"
  expect_result "$name" "$status" "$out.log" 0 "$said" || continue
  grep -qF "$SIGN_PASSWORD" "$out.log" && fail "$name: the password is in the output"
  verify=$(osslsigncode verify -CAfile "$pki/ca.pem" -TSA-CAfile "$pki/tsa-root.pem" -in "$out/Setup.exe" 2>&1) || true
  grep -q '^Signature verification: ok' <<<"$verify" || fail "$name: the signature does not verify: $verify"
  grep -q 'Message digest algorithm *: SHA256' <<<"$verify" || fail "$name: not a SHA-256 signature"
  grep -q 'Subject: /CN=Release Test signer' <<<"$verify" || fail "$name: not signed by the test signer"
  if [[ ${options[*]} == *--timestamp* ]]; then
    grep -q '^Timestamp Server Signature verification: ok' <<<"$verify" || fail "$name: no verified time stamp: $verify"
  fi
  # Against another root the signature must not verify: the check above can fail.
  osslsigncode verify -CAfile /etc/ssl/certs/ca-certificates.crt -in "$out/Setup.exe" >/dev/null 2>&1 &&
    fail "$name: the signature verifies against the system's roots too"
  [[ $(ls -A "$out") == Setup.exe ]] || fail "$name: other files beside the signed one: $(ls -A "$out")"
  # The static checks that apply to a signed file: all of them (a signature
  # is appended after the sections and changes none of what they read).
  "$pecheck" "${pecheck_args[@]}" "$out/Setup.exe" >"$out.pecheck" 2>&1 || fail "$name: pecheck: $(cat "$out.pecheck")"
done
[[ $(sha256sum <"$program") == "$before" ]] || fail "the build output changed"

# --- the secret from a file, and the password on no command line ---------------
printf '%s\n' "$SIGN_PASSWORD" >"$work/password"
mkdir -p "$work/from-file"
(unset SIGN_PASSWORD && "$sign" --pkcs12 "$pki/signer.p12" --secret-file "$work/password" "$program" \
  "$work/from-file/Setup.exe" >"$work/from-file.log" 2>&1) || fail "password from a file: $(cat "$work/from-file.log")"

# A descriptor, as release.sh hands the secret over: nothing in the environment.
mkdir -p "$work/from-descriptor"
(unset SIGN_PASSWORD && "$sign" --pkcs12 "$pki/signer.p12" --secret-fd 7 "$program" \
  "$work/from-descriptor/Setup.exe" 7<"$work/password" >"$work/from-descriptor.log" 2>&1) ||
  fail "password from a descriptor: $(cat "$work/from-descriptor.log")"

# While sign.sh waits for a slow time-stamp server, every process's command
# line is read, and the environment of every process below it (the
# interpreter it becomes, osslsigncode): both must be seen, and none holds
# the password. sign.sh itself, before it becomes the interpreter, has the
# caller's environment, as any command has.
mkdir -p "$work/watched"
WATCHED_SECRET=$SIGN_PASSWORD /usr/bin/python3 "$here/watch_processes.py" python3 "osslsigncode sign" \
  "osslsigncode add" -- "$sign" --pkcs12 "$pki/signer.p12" --timestamp "$slow_tsa" --ca "$pki/tsa-root.pem" \
  "$program" "$work/watched/Setup.exe" >"$work/watch.log" 2>&1 || fail "signing under watch failed: $(cat "$work/watch.log")"
grep '^FAIL:' "$work/watch.log" && failures=$((failures + $(grep -c '^FAIL:' "$work/watch.log")))
echo "processes watched while signing: $(grep '^watched:' "$work/watch.log")"

# Ctrl-C (SIGINT to the process group, as the terminal sends it) while
# waiting for a time stamp ends signing within seconds, with status 130,
# no signed file, no partial one, and no private folder or child left.
mkdir -p "$work/interrupted" "$work/interrupted-tmp"
start_in_group signer "$work/interrupted.log" env TMPDIR="$work/interrupted-tmp" "$sign" --pkcs12 "$pki/signer.p12" \
  --timestamp "$very_slow_tsa" "$program" "$work/interrupted/Setup.exe"
# Until osslsigncode waits for the time stamp (it waits up to a minute): a
# loaded machine may take long to get there.
wait_for 60 "interrupt: osslsigncode to start" pgrep -P "$signer" osslsigncode ||
  echo "interrupt: $(cat "$work/interrupted.log"
    ps -o pid,pgid,stat,wchan:30,args -p "$signer" --ppid "$signer"; ls -l "/proc/$signer/fd" 2>&1)"
sleep 0.5
interrupt interrupt INT group "$signer" 30
((status == 130)) || fail "interrupt: exit status $status, expected 130: $(cat "$work/interrupted.log")"
((elapsed_ms < 5000)) || fail "interrupt: it took $elapsed_ms ms to end"
[[ -z $(ls -A "$work/interrupted") ]] || fail "interrupt: files left behind: $(ls -A "$work/interrupted")"
[[ -z $(ls -A "$work/interrupted-tmp") ]] || fail "interrupt: private files left: $(ls -A "$work/interrupted-tmp")"
pgrep -g "$signer" >/dev/null && fail "interrupt: processes of its group still run: $(pgrep -a -g "$signer")"
# Its children run in groups of their own: found by its private folder.
pgrep -f "$work/interrupted-tmp" >/dev/null && fail "interrupt: its children still run: $(pgrep -af "$work/interrupted-tmp")"
echo "interrupted while waiting for a time stamp: status $status after $elapsed_ms ms"

# --- bad input: refused, named, nothing left behind ----------------------------
printf 'not a program\r\n' >"$work/notes.txt"
# name | environment (password) | options | what the error says
bad_cases=(
  "wrong-password|wrong|--pkcs12 $pki/signer.p12|cannot open .*signer.p12: wrong password"
  "no-password|unset|--pkcs12 $pki/signer.p12|no password: set SIGN_PASSWORD or give --secret-file"
  "key-of-another-certificate|right|--pkcs12 $pki/key-other-cert.p12|the certificate does not match the key"
  "no-code-signing-purpose|right|--pkcs12 $pki/no-eku.p12|'CN=Release Test no-eku' is not for code signing: its extended key usage is 'serverAuth'"
  "expired|right|--pkcs12 $pki/expired.p12|'CN=Release Test expired' has expired: valid until 2021-01-01 00:00:00 UTC"
  "not-yet-valid|right|--pkcs12 $pki/not-yet.p12|'CN=Release Test not-yet' is not valid yet: valid from 2090-01-01 00:00:00 UTC"
  "missing-pkcs12|right|--pkcs12 $pki/missing.p12|file not found: .*missing.p12"
  "not-a-pkcs12-file|right|--pkcs12 $work/notes.txt|cannot read .*notes.txt: it is not a PKCS#12 file"
  "timestamp-root-unknown|right|--pkcs12 $pki/signer.p12 --timestamp $tsa|the time stamp from $tsa does not verify: the time stamp's certificate 'CN=Release Test tsa' was issued by 'CN=Release Test Time Stamp Root', which is not a trusted root: give that root with --ca FILE"
  "signer-root-unknown|right|--pkcs12 $pki/signer-no-root.p12|the signed file does not verify: the signature's certificate 'CN=Release Test ca-intermediate' was issued by 'CN=Release Test Root', which is not a trusted root: give that root with --ca FILE"
  "ca-without-certificates|right|--pkcs12 $pki/signer.p12 --ca $work/notes.txt|--ca: .*notes.txt holds no certificate"
  "missing-ca|right|--pkcs12 $pki/signer.p12 --ca $work/missing.pem|file not found: .*missing.pem"
  "out-is-a-folder-named-so|right|--pkcs12 $pki/signer.p12 --out-folder|Setup.exe is a folder: give the signed file's name"
  "missing-program|right|--pkcs12 $pki/signer.p12 --program $work/missing.exe|program file not found: .*missing.exe"
  "not-a-program|right|--pkcs12 $pki/signer.p12 --program $work/notes.txt|notes.txt is not a Windows program file"
  "timestamp-refused|right|--pkcs12 $pki/signer.p12 --timestamp http://127.0.0.1:$closed_port/|the time-stamp server http://127.0.0.1:$closed_port/ did not answer"
  "detached-timestamp-root-unknown|right|--detached --pkcs12 $pki/signer.p12 --timestamp $tsa|the time stamp from $tsa does not verify: the time stamp's certificate 'CN=Release Test tsa' was issued by 'CN=Release Test Time Stamp Root', which is not a trusted root"
  "detached-timestamp-refused|right|--detached --pkcs12 $pki/signer.p12 --timestamp http://127.0.0.1:$closed_port/|the time-stamp server http://127.0.0.1:$closed_port/ did not answer with a time stamp"
  "detached-timestamp-silent|right|--detached --pkcs12 $pki/signer.p12 --timestamp $silent_tsa --timestamp-wait 3|the time-stamp server .* did not answer within 3 seconds"
  "timestamp-silent|right|--pkcs12 $pki/signer.p12 --timestamp $silent_tsa --timestamp-wait 3|the time-stamp server .* did not answer within 3 seconds"
  "both-timestamp-servers-fail|right|--pkcs12 $pki/signer.p12 --timestamp http://127.0.0.1:$closed_port/ --timestamp $silent_tsa --timestamp-wait 3|no time-stamp server gave a time stamp: the time-stamp server http://127.0.0.1:$closed_port/ did not answer with a time stamp: .*; the time-stamp server $silent_tsa did not answer within 3 seconds"
  "chain-from-an-ed25519-ca|right|--pkcs12 $pki/signer-ed25519-ca.p12|the certificate 'CN=Release Test ca-ed25519' has a key of a kind not accepted here \\(Ed25519\\)"
  "crl-not-a-list|right|--pkcs12 $pki/signer.p12 --crl $work/notes.txt|--crl: .*notes.txt holds no certificate revocation list"
  "missing-crl|right|--pkcs12 $pki/signer.p12 --crl $work/missing.crl|file not found: .*missing.crl"
  "secret-fd-not-open|right|--pkcs12 $pki/signer.p12 --secret-fd 57|--secret-fd 57: cannot read the descriptor"
  "secret-fd-not-a-number|right|--pkcs12 $pki/signer.p12 --secret-fd stdin|--secret-fd must be the number of an inherited descriptor"
  "pin-in-key-uri|right|--pkcs11-module $pki/ca.pem --pkcs11-key pkcs11:object=k;pin-value=1234 --cert $pki/signer.pem|must not carry the PIN"
)
for case_spec in "${bad_cases[@]}"; do
  IFS='|' read -r name password options expected <<<"$case_spec"
  read -r -a options <<<"$options"
  input=$program
  if [[ ${options[*]} == *--program* ]]; then
    input=${options[-1]}
    options=("${options[@]:0:${#options[@]}-2}")
  fi
  out=$work/bad-$name
  mkdir -p "$out"
  destination=$out/Setup.exe
  if [[ ${options[-1]} == --out-folder ]]; then
    # OUT is a folder that already holds a folder of the program's name.
    unset 'options[-1]'
    mkdir "$out/Setup.exe"
    destination=$out
  fi
  case $password in
    unset) run_case "$out.log" env -u SIGN_PASSWORD "$sign" "${options[@]}" "$input" "$destination" ;;
    wrong) SIGN_PASSWORD="not-$SIGN_PASSWORD" run_case "$out.log" "$sign" "${options[@]}" "$input" "$destination" ;;
    *) run_case "$out.log" "$sign" "${options[@]}" "$input" "$destination" ;;
  esac
  [[ ! -d $out/Setup.exe ]] || rmdir "$out/Setup.exe"
  expect_refused "$name" "$status" "$out.log" "$expected" "$out" "$SIGN_PASSWORD"
done

# The signed copy never replaces the build output, whatever the names: the
# guard compares files. The program sits in a folder named like a pattern.
mkdir -p "$work/same/[x]" "$work/same/x"
cp "$program" "$work/same/[x]/Setup.exe"
ln "$work/same/[x]/Setup.exe" "$work/same/hard-link.exe"
# name | OUT | refused (yes/no)
same_cases=(
  "same-path-written-otherwise|$work/same/[x]/../[x]/./Setup.exe|yes"
  "hard-link-of-the-program|$work/same/hard-link.exe|yes"
  "folder-the-pattern-matches|$work/same/x/Setup.exe|no"
)
for case_spec in "${same_cases[@]}"; do
  IFS='|' read -r name destination refused <<<"$case_spec"
  run_case "$work/same.log" "$sign" --pkcs12 "$pki/signer.p12" "$work/same/[x]/Setup.exe" "$destination"
  if [[ $refused == yes ]]; then
    expect_error "$name" "$status" "$work/same.log" "must not replace the program file"
  else
    ((status == 0)) && [[ -f $destination ]] || fail "$name: not signed: $(cat "$work/same.log")"
  fi
  cmp -s "$program" "$work/same/[x]/Setup.exe" || fail "$name: the program file was changed in place"
done

# Nothing of the responder went wrong unseen.
grep -q ' 500 ' "$work/tsa.log" && fail "the time-stamp responder failed: $(cat "$work/tsa.log")"

finish_test
