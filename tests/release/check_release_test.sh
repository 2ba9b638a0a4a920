#!/usr/bin/env bash
# scripts/check-release.sh in its two-file form, on a release signed here
# with throw-away keys: a release of this build passes, signed or unsigned
# (compared byte for byte, "unsigned" in the verdict); a release or a build
# that differs by one byte fails with a message that names the section or
# resource and the offset; and what cannot be checked is refused with what
# is wrong. Revocation, decided offline: signed with a certificate whose
# revocation list nobody can fetch, the check cannot conclude (status 3,
# naming the certificate and the list's URL) unless the list is given
# (--crl, PEM or DER) or revocation checking is turned off
# (--no-revocation, which the verdict states); a list past its next update
# counts as none; a certificate revoked at or before the time stamp's time
# (at all, without a time stamp) fails the check. The signer: named with its
# certificate's fingerprint and "not pinned" without --signer; pinned with
# --signer as openssl shows the fingerprint (colons, upper case) or as 64
# lower-case digits, or among others; another signer, or an unsigned
# release, refused under --signer. The JSON report of each run says the same.
#   check_release_test.sh PROGRAM.exe
set -euo pipefail
program=$1
source "$(dirname "$0")/../test_lib.sh"
begin_test check_release_test
make_test_pki
mkdir -p "$work/release"
start_tsa tsa
"$scripts/sign.sh" --pkcs12 "$pki/signer.p12" "$program" "$work/release/Setup.exe" >/dev/null
# Signed with certificates that name a revocation list at a point where
# nothing answers (sign.sh warns and signs): not revoked, revoked an hour
# ago (before the time stamp), revoked tomorrow (after the time stamp, or
# at all when there is none).
for signed in signer-cdp:stamped revoked-cdp:stamped late-cdp:stamped late-cdp:unstamped; do
  cert=${signed%%:*}
  stamp=()
  [[ $signed == *:stamped ]] && stamp=(--timestamp "$tsa")
  mkdir -p "$work/$signed"
  "$scripts/sign.sh" --pkcs12 "$pki/$cert.p12" "${stamp[@]}" --ca "$pki/tsa-root.pem" "$program" \
    "$work/$signed/Setup.exe" >"$work/$cert.log" 2>&1 || fail "signing with $signed: $(cat "$work/$cert.log")"
done
unset SIGN_PASSWORD
point=http://127.0.0.1:9/ca-intermediate.crl
crl=$pki/ca-intermediate.crl

# flip FILE OFFSET: a copy of FILE with the byte at OFFSET changed; prints its path.
flip() {
  local copy=$work/flipped-$2-$(basename "$(dirname "$1")").exe
  cp "$1" "$copy"
  local byte
  byte=$(od -An -tu1 -j "$2" -N1 "$copy" | tr -d ' ')
  printf "$(printf '\\%03o' $(((byte + 1) % 256)))" | dd of="$copy" bs=1 seek="$2" conv=notrunc status=none
  echo "$copy"
}
# The first byte of the code and one inside the layout resource (the banner),
# found by the check's own PE reader.
read -r text_at rsrc_at < <(/usr/bin/python3 -I -c '
import sys; sys.path.insert(0, sys.argv[1])
from releasing import pediff
pe = pediff.PEFile(open(sys.argv[2], "rb").read())
text = next(s for s in pe.sections if s.name == ".text")
form = next(at for t, name, _, at, size in pe.resources()[0] if t == 10 and name == "TFORM1")
print(text.raw_offset, form + 1000)' "$scripts" "$program")
cp "$work/release/Setup.exe" "$work/signed-build.exe"

roots="--ca $pki/ca.pem --ca $pki/tsa-root.pem"
fp=$(openssl x509 -in "$pki/signer.pem" -noout -fingerprint -sha256 | cut -d= -f2)
fp_plain=$(tr -d : <<<"$fp" | tr 'A-F' 'a-f')
other_fp=$(openssl x509 -in "$pki/other.pem" -noout -fingerprint -sha256 | cut -d= -f2)
not_pinned="\\(certificate SHA-256 [0-9A-F:]{95}, not pinned: any certificate that chains to a trusted root passes here; give the vendor's with --signer\\)"
# name | release | build | options | exit status | what the output says
cases=(
  "this-build|$work/release/Setup.exe|$program|$roots|0|ok: .* with the signature of 'CN=Release Test signer' \\(certificate SHA-256 $fp, not pinned: .*\\)$"
  "pinned-as-shown|$work/release/Setup.exe|$program|$roots --signer $fp|0|ok: .* with the signature of 'CN=Release Test signer' \\(certificate SHA-256 $fp, pinned by --signer\\)$"
  "pinned-plain-among-others|$work/release/Setup.exe|$program|$roots --signer $other_fp --signer $fp_plain|0|ok: .* with the signature of 'CN=Release Test signer' \\(certificate SHA-256 $fp, pinned by --signer\\)$"
  "pinned-another|$work/release/Setup.exe|$program|$roots --signer $other_fp|1|the release is signed by 'CN=Release Test signer' \\(certificate SHA-256 $fp\\), which is not the certificate --signer names"
  "unsigned-pinned|$program|$program|$roots --signer $fp|1|--signer names the vendor's certificate, but the release is unsigned: nothing in it is vouched for by anyone"
  "release-code-one-byte|$(flip "$work/release/Setup.exe" $text_at)|$program|$roots|1|the release is not this source's build: .* \\(first at byte $text_at \\(0x[0-9a-f]+\\): section \\.text at \\+0x0\\)"
  "release-picture-one-byte|$(flip "$work/release/Setup.exe" $rsrc_at)|$program|$roots|1|the release is not this source's build: .* \\(first at byte $rsrc_at \\(0x[0-9a-f]+\\): resource RT_RCDATA TFORM1 \\(language [0-9]+\\) at \\+0x3e8, in section \\.rsrc\\)"
  "build-one-byte|$work/release/Setup.exe|$(flip "$program" $text_at)|$roots|1|the release is not this source's build"
  "other-roots|$work/release/Setup.exe|$program|--ca /etc/ssl/certs/ca-certificates.crt|1|the signature of .*Setup.exe does not verify against /etc/ssl/certs/ca-certificates.crt: the signature.s certificate .CN=Release Test Root. was issued by itself, a root, which is not a trusted root"
  "unsigned-release|$program|$program|$roots|0|ok: .*Setup.exe is .*Setup.exe \\(sha256 [0-9a-f]{16}...\\), unsigned: nothing in it is vouched for by anyone: it only shows that its program is this source's build$"
  "unsigned-release-one-byte|$(flip "$program" $text_at)|$program|$roots|1|the release is not this source's build: .*differs from .*Setup.exe \\(first at byte $text_at "
  "signed-build|$work/release/Setup.exe|$work/signed-build.exe|$roots|1|signed-build.exe is signed: give the program file as the build writes it"
  "missing-build|$work/release/Setup.exe|$work/missing.exe|$roots|1|file not found: .*missing.exe"
  "revocation-offline-no-list|$work/signer-cdp:stamped/Setup.exe|$program|$roots|3|cannot conclude: revocation is not known: 'CN=Release Test signer-cdp' names the list $point, and no --crl gives it"
  "revocation-list-given|$work/signer-cdp:stamped/Setup.exe|$program|$roots --crl $crl|0|ok: .* with the signature of 'CN=Release Test signer-cdp' $not_pinned$"
  "revocation-list-given-as-der|$work/signer-cdp:stamped/Setup.exe|$program|$roots --crl $crl.der|0|ok: .* with the signature of 'CN=Release Test signer-cdp' $not_pinned$"
  "revocation-not-checked|$work/signer-cdp:stamped/Setup.exe|$program|$roots --no-revocation|0|ok: .* with the signature of 'CN=Release Test signer-cdp' $not_pinned; revocation not checked \\(--no-revocation\\)$"
  "revocation-stale-list|$work/signer-cdp:stamped/Setup.exe|$program|$roots --crl $pki/ca-intermediate-stale.crl|3|cannot conclude: revocation is not known: .*past its next update"
  "revoked-before-the-time-stamp|$work/revoked-cdp:stamped/Setup.exe|$program|$roots --crl $crl|1|the signature of .*Setup.exe is revoked: the certificate 'CN=Release Test revoked-cdp' was revoked on .*at or before the time stamp"
  "revoked-after-the-time-stamp|$work/late-cdp:stamped/Setup.exe|$program|$roots --crl $crl|0|ok: .* with the signature of 'CN=Release Test late-cdp' $not_pinned$"
  "revoked-no-time-stamp|$work/late-cdp:unstamped/Setup.exe|$program|$roots --crl $crl|1|the signature of .*Setup.exe is revoked: the certificate 'CN=Release Test late-cdp' is revoked"
)
for case_spec in "${cases[@]}"; do
  IFS='|' read -r name release build options expected_status expected <<<"$case_spec"
  read -r -a options <<<"$options"
  run_case "$work/$name.log" "$scripts/check-release.sh" "${options[@]}" --report "$work/$name.json" "$release" "$build"
  case $expected_status in
    0) expected_verdict=this-source ;;
    3) expected_verdict=cannot-conclude ;;
    *) expected_verdict=not-this-source ;;
  esac
  expect_result "$name" "$status" "$work/$name.log" "$expected_status" \
    "^check-release.sh: (error: |ok: )?.*$expected" || continue
  verdict=$(report_verdict "$work/$name.json")
  [[ $verdict == "$expected_verdict" ]] || fail "$name: the report says $verdict, expected $expected_verdict"
done

finish_test
