#!/usr/bin/env bash
# scripts/sign.sh with the key on a token: a SoftHSM2 software token made
# here (throw-away PINs and key), reached through OpenSSL's pkcs11 engine as
# a hardware token or signing service is. A signature that verifies against
# the throw-away CA, and the bad inputs of a token refused with what is
# wrong, no file left behind and the PIN in no output.
#   pkcs11_test.sh PROGRAM.exe
set -euo pipefail
program=$1
source "$(dirname "$0")/../test_lib.sh"
begin_test pkcs11_test
sign=$scripts/sign.sh
module=/usr/lib/softhsm/libsofthsm2.so
make_test_pki
unset SIGN_PASSWORD

# A token of this test's own (make_token.sh: no PIN on a command line either).
SO_PIN=$(openssl rand -hex 8)
SIGN_PIN=$(openssl rand -hex 8)
export SO_PIN SIGN_PIN
"$here/make_token.sh" "$work" "$pki/signer.key" || fail "the token: $(cat "$work/pkcs11-tool.log")"
export SOFTHSM2_CONF=$work/softhsm2.conf
key='pkcs11:token=release-test;object=signer;type=private'
cat "$pki/signer.pem" "$pki/ca-intermediate.pem" "$pki/ca.pem" >"$work/chain.pem"

# --- signing that works, with the chain as CAs deliver it ------------------------
# name | certificate chain
good_cases=(
  "chain-leaf-first|$work/chain.pem"
  "chain-reverse-order|$pki/chain-reverse.pem"
  "chain-pkcs7|$pki/chain.p7b"
)
for case_spec in "${good_cases[@]}"; do
  IFS='|' read -r name chain <<<"$case_spec"
  mkdir -p "$work/good-$name"
  if "$sign" --pkcs11-module "$module" --pkcs11-key "$key" --cert "$chain" "$program" \
      "$work/good-$name/Setup.exe" >"$work/good-$name.log" 2>&1; then
    echo "$name: $(cat "$work/good-$name.log")"
    verify=$(osslsigncode verify -CAfile "$pki/ca.pem" -in "$work/good-$name/Setup.exe" 2>&1) || true
    grep -q '^Signature verification: ok' <<<"$verify" || fail "$name: the signature does not verify: $verify"
    grep -q 'Subject: /CN=Release Test signer' <<<"$verify" || fail "$name: not signed by the test signer: $verify"
  else
    fail "$name: sign.sh failed: $(cat "$work/good-$name.log")"
  fi
  grep -qF "$SIGN_PIN" "$work/good-$name.log" && fail "$name: the PIN is in the output"
done

# The detached form with the key on the token, as release.sh signs SHA256SUMS:
# a CMS signature any CMS tool verifies; with a wrong PIN, refused.
printf '%064d  Setup.exe\n' 0 >"$work/SHA256SUMS"
"$sign" --detached --pkcs11-module "$module" --pkcs11-key "$key" --cert "$work/chain.pem" "$work/SHA256SUMS" \
  "$work/SHA256SUMS.p7s" >"$work/detached.log" 2>&1 || fail "detached signature on the token: $(cat "$work/detached.log")"
openssl cms -verify -binary -inform DER -in "$work/SHA256SUMS.p7s" -content "$work/SHA256SUMS" -CAfile "$pki/ca.pem" \
  -purpose any -out /dev/null >"$work/cms.log" 2>&1 || fail "openssl cms does not verify the token's detached signature: $(cat "$work/cms.log")"
grep -qF "$SIGN_PIN" "$work/detached.log" && fail "detached signature: the PIN is in the output"
status=0
SIGN_PIN="9$SIGN_PIN" "$sign" --detached --pkcs11-module "$module" --pkcs11-key "$key" --cert "$work/chain.pem" \
  "$work/SHA256SUMS" "$work/wrong-pin.p7s" >"$work/detached-wrong.log" 2>&1 || status=$?
((status == 1)) && [[ ! -e $work/wrong-pin.p7s ]] ||
  fail "detached signature with a wrong PIN: status $status: $(cat "$work/detached-wrong.log")"
echo "detached on the token: $(head -n 1 "$work/detached.log"); wrong PIN: $(cat "$work/detached-wrong.log")"

# The PIN in no environment: while signing, the environment and command line
# of the interpreter and of the osslsigncode that loads the token's module
# are read: none holds the PIN.
mkdir -p "$work/watched"
WATCHED_SECRET=$SIGN_PIN /usr/bin/python3 "$here/watch_processes.py" python3 "osslsigncode sign" -- \
  "$sign" --pkcs11-module "$module" --pkcs11-key "$key" --cert "$work/chain.pem" "$program" \
  "$work/watched/Setup.exe" >"$work/watch.log" 2>&1 || fail "signing under watch failed: $(cat "$work/watch.log")"
grep '^FAIL:' "$work/watch.log" && failures=$((failures + $(grep -c '^FAIL:' "$work/watch.log")))
echo "processes watched while signing with the token: $(grep '^watched:' "$work/watch.log")"

# --- bad input -------------------------------------------------------------------
# name | PIN | certificate chain | key | what the error says
for leaf in other no-eku expired; do
  cat "$pki/$leaf.pem" "$pki/ca-intermediate.pem" "$pki/ca.pem" >"$work/$leaf-chain.pem"
done
# Two signing certificates and their issuing CA: not one chain.
cat "$pki/signer.pem" "$pki/other.pem" "$pki/ca-intermediate.pem" >"$work/two-leaves.pem"
cases=(
  "wrong-pin|wrong|$work/chain.pem|$key|the token refused the PIN for pkcs11:token=release-test"
  "no-pin|unset|$work/chain.pem|$key|no PIN: set SIGN_PIN or give --secret-file"
  "certificate-of-another-key|right|$work/other-chain.pem|$key|the certificate 'CN=Release Test other' does not match the key pkcs11:"
  "no-code-signing-purpose|right|$work/no-eku-chain.pem|$key|is not for code signing"
  "expired|right|$work/expired-chain.pem|$key|has expired"
  "no-such-key|right|$work/chain.pem|pkcs11:token=release-test;object=nobody;type=private|no such key on the token"
  "missing-chain|right|$work/missing.pem|$key|file not found: .*missing.pem"
  "not-one-chain|right|$work/two-leaves.pem|$key|two-leaves.pem does not hold one chain: 2 certificates issue none of the others"
  "chain-without-certificates|right|$pki/signer.key|$key|no certificate in .*signer.key"
)
for case_spec in "${cases[@]}"; do
  IFS='|' read -r name pin chain key_uri expected <<<"$case_spec"
  out=$work/bad-$name
  mkdir -p "$out"
  command=("$sign" --pkcs11-module "$module" --pkcs11-key "$key_uri" --cert "$chain" "$program" "$out/Setup.exe")
  status=0
  case $pin in
    unset) (unset SIGN_PIN && "${command[@]}") >"$out.log" 2>&1 || status=$? ;;
    wrong) SIGN_PIN="9$SIGN_PIN" "${command[@]}" >"$out.log" 2>&1 || status=$? ;;
    *) "${command[@]}" >"$out.log" 2>&1 || status=$? ;;
  esac
  expect_refused "$name" "$status" "$out.log" "$expected" "$out" "$SIGN_PIN"
done

finish_test
