#!/usr/bin/env bash
# Revocation as it is in the field, decided offline from the lists given:
# scripts/sign.sh with certificates that name a CRL point nobody can reach
# signs and says plainly that revocation was not checked; with the list
# given (PEM or DER) it is checked, a revoked certificate refused; a list past
# its next update, or one its issuer did not sign, counts as none. Then
# releasing.signature.verify() on the signed files: revocation-unknown
# offline, ok with the list or without revocation checking, revoked for a
# certificate revoked at or before the time stamp (or at all without one).
#   revocation_test.sh PROGRAM.exe
set -euo pipefail
program=$1
source "$(dirname "$0")/../test_lib.sh"
begin_test revocation_test
sign=$scripts/sign.sh
make_test_pki
start_tsa tsa
point=http://127.0.0.1:9/ca-intermediate.crl
crl=$pki/ca-intermediate.crl
unknown="warning: revocation was not checked: the certificate 'CN=Release Test signer-cdp' names the list $point"

# --- signing ---------------------------------------------------------------------
# name | certificate | options | status | what stderr says ("-": no warning at all)
sign_cases=(
  "unreachable-point-no-list|signer-cdp|--timestamp $tsa|0|$unknown, which was not given \\(--crl FILE\\) and is not fetched"
  "list-given|signer-cdp|--timestamp $tsa --crl $crl|0|-"
  "list-given-as-der|signer-cdp|--crl $crl.der|0|-"
  "list-past-its-next-update|signer-cdp|--crl $pki/ca-intermediate-stale.crl|0|$unknown.*past its next update \\(2021-01-01 00:00:00 UTC\\)"
  "list-signed-by-another-key|signer-cdp|--crl $pki/ca-intermediate-forged.crl|0|$unknown"
  "revoked-before-signing|revoked-cdp|--timestamp $tsa --crl $crl|1|error: the certificate 'CN=Release Test revoked-cdp' was revoked on .*, at or before the time stamp"
  "revoked-later-no-time-stamp|late-cdp|--crl $crl|1|error: the certificate 'CN=Release Test late-cdp' is revoked .* and the signature has no time stamp"
  "revoked-after-the-time-stamp|late-cdp|--timestamp $tsa --crl $crl|0|-"
  "revoked-unknown-offline|revoked-cdp|--timestamp $tsa|0|warning: revocation was not checked: the certificate 'CN=Release Test revoked-cdp'"
  "late-unknown-offline|late-cdp||0|warning: revocation was not checked: the certificate 'CN=Release Test late-cdp'"
)
for case_spec in "${sign_cases[@]}"; do
  IFS='|' read -r name cert options expected_status said <<<"$case_spec"
  read -r -a options <<<"$options"
  out=$work/signed-$name
  mkdir -p "$out"
  status=0
  "$sign" --pkcs12 "$pki/$cert.p12" --ca "$pki/tsa-root.pem" ${options[@]+"${options[@]}"} "$program" \
    "$out/Setup.exe" >"$out.log" 2>"$out.err" || status=$?
  if ((status != expected_status)); then
    fail "$name: exit status $status, expected $expected_status: $(cat "$out.err")"
    continue
  fi
  if [[ $said == - ]]; then
    [[ ! -s $out.err ]] || fail "$name: unexpected messages: $(cat "$out.err")"
  else
    grep -Eq "^sign.sh: $said" "$out.err" || fail "$name: stderr does not say '$said': $(cat "$out.err")"
  fi
  if ((status == 0)); then
    [[ -f $out/Setup.exe ]] || fail "$name: no signed file"
  else
    [[ -z $(ls -A "$out") ]] || fail "$name: files left behind: $(ls -A "$out")"
  fi
  grep -qF "$SIGN_PASSWORD" "$out.log" "$out.err" && fail "$name: the password is in the output"
  echo "$name: status $status: $(cat "$out.err" "$out.log")"
done

# --- verify() -----------------------------------------------------------------------
roots=(--root "$pki/ca.pem" --root "$pki/tsa-root.pem")
# name | signed file (sign case) | options | outcome | what the message or the unchecked list says
verify_cases=(
  "offline|unreachable-point-no-list||revocation-unknown|unchecked: CN=Release Test signer-cdp $point"
  "list-given|unreachable-point-no-list|--crl $crl|ok|signed by 'CN=Release Test signer-cdp'"
  "list-given-as-der|unreachable-point-no-list|--crl $crl.der|ok|signed by"
  "no-revocation-check|unreachable-point-no-list|--no-revocation|ok|signed by"
  "stale-list-counts-as-none|unreachable-point-no-list|--crl $pki/ca-intermediate-stale.crl|revocation-unknown|message: .*past its next update"
  "forged-list-counts-as-none|unreachable-point-no-list|--crl $pki/ca-intermediate-forged.crl|revocation-unknown|unchecked: CN=Release Test signer-cdp $point"
  "revoked-before-the-time-stamp|revoked-unknown-offline|--crl $crl|revoked|message: the certificate 'CN=Release Test revoked-cdp' was revoked on"
  "revoked-no-time-stamp|late-unknown-offline|--crl $crl|revoked|message: the certificate 'CN=Release Test late-cdp' is revoked"
  "revoked-after-the-time-stamp|revoked-after-the-time-stamp|--crl $crl|ok|signed by 'CN=Release Test late-cdp'"
  "other-roots|list-given|--crl $crl --root-only-tsa|bad|message: the signature's certificate 'CN=Release Test Root' was issued by itself"
  "unsigned|-|--crl $crl|bad|message: .* carries no signature"
)
for case_spec in "${verify_cases[@]}"; do
  IFS='|' read -r name signed options outcome said <<<"$case_spec"
  read -r -a options <<<"$options"
  file=$work/signed-$signed/Setup.exe
  [[ $signed == - ]] && file=$program
  case_roots=("${roots[@]}")
  if ((${#options[@]})) && [[ ${options[-1]} == --root-only-tsa ]]; then
    unset 'options[-1]'
    case_roots=(--root "$pki/tsa-root.pem")
  fi
  result=$(/usr/bin/python3 -I "$here/verify_signature.py" "$file" "${case_roots[@]}" ${options[@]+"${options[@]}"} 2>&1) ||
    { fail "$name: verify_signature.py failed: $result"; continue; }
  grep -qx "outcome: $outcome" <<<"$result" || fail "$name: expected $outcome: $result"
  grep -Eq "$said" <<<"$result" || fail "$name: the result does not say '$said': $result"
  echo "$name: $(tr '\n' ' ' <<<"$result")"
done

finish_test
