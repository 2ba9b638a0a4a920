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

# A token of this test's own. pkcs11-tool takes its PINs as env:NAME, so no
# PIN is on a command line here either.
mkdir -p "$work/tokens"
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$work/tokens" >"$work/softhsm2.conf"
export SOFTHSM2_CONF=$work/softhsm2.conf
SO_PIN=$(openssl rand -hex 8)
SIGN_PIN=$(openssl rand -hex 8)
export SO_PIN SIGN_PIN
p11() { pkcs11-tool --module "$module" "$@" >>"$work/pkcs11-tool.log" 2>&1; }
p11 --init-token --label release-test --so-pin env:SO_PIN
p11 --token-label release-test --login --login-type so --so-pin env:SO_PIN --init-pin --pin env:SIGN_PIN
p11 --token-label release-test --login --pin env:SIGN_PIN --write-object "$pki/signer.key" --type privkey \
  --id 01 --label signer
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
