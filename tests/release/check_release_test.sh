#!/usr/bin/env bash
# scripts/check-release.sh on a release signed here with throw-away keys: a
# release of this build passes; a release or a build that differs by one
# byte fails with a message that says the release is not this source's
# build; and what cannot be checked is refused with what is wrong.
#   check_release_test.sh PROGRAM.exe
set -euo pipefail
program=$1
source "$(dirname "$0")/../test_lib.sh"
begin_test check_release_test
make_test_pki
mkdir -p "$work/release"
"$scripts/sign.sh" --pkcs12 "$pki/signer.p12" "$program" "$work/release/Setup.exe" >/dev/null
unset SIGN_PASSWORD

# flip FILE OFFSET: a copy of FILE with the byte at OFFSET changed; prints its path.
flip() {
  local copy=$work/flipped-$2-$(basename "$(dirname "$1")").exe
  cp "$1" "$copy"
  local byte
  byte=$(od -An -tu1 -j "$2" -N1 "$copy" | tr -d ' ')
  printf "$(printf '\\%03o' $(((byte + 1) % 256)))" | dd of="$copy" bs=1 seek="$2" conv=notrunc status=none
  echo "$copy"
}
# The first byte of the code and one inside the resources (the banner).
text_at=$((0x400))
rsrc_at=$(($(stat -c %s "$program") - 4096))
cp "$work/release/Setup.exe" "$work/signed-build.exe"

# name | release | build | roots | exit status | what the output says
cases=(
  "this-build|$work/release/Setup.exe|$program|$pki/ca.pem|0|ok: .* with the signature of '/CN=Release Test signer'"
  "release-code-one-byte|$(flip "$work/release/Setup.exe" $text_at)|$program|$pki/ca.pem|1|the release is not this source's build: .* \\(first at byte $((text_at + 1))\\)"
  "release-picture-one-byte|$(flip "$work/release/Setup.exe" $rsrc_at)|$program|$pki/ca.pem|1|the release is not this source's build: .* \\(first at byte $((rsrc_at + 1))\\)"
  "build-one-byte|$work/release/Setup.exe|$(flip "$program" $text_at)|$pki/ca.pem|1|the release is not this source's build"
  "other-roots|$work/release/Setup.exe|$program|/etc/ssl/certs/ca-certificates.crt|1|signature does not verify against /etc/ssl/certs/ca-certificates.crt"
  "unsigned-release|$program|$program|$pki/ca.pem|1|Setup.exe carries no signature to check"
  "signed-build|$work/release/Setup.exe|$work/signed-build.exe|$pki/ca.pem|1|signed-build.exe is signed: give the program file as the build writes it"
  "missing-build|$work/release/Setup.exe|$work/missing.exe|$pki/ca.pem|1|file not found: .*missing.exe"
)
for case_spec in "${cases[@]}"; do
  IFS='|' read -r name release build roots expected_status expected <<<"$case_spec"
  status=0
  output=$("$scripts/check-release.sh" --ca "$roots" "$release" "$build" 2>&1) || status=$?
  if ((status != expected_status)); then
    fail "$name: exit status $status, expected $expected_status: $output"
  elif ! grep -Eq "^check-release.sh: (error: )?.*$expected" <<<"$output"; then
    fail "$name: the output does not say '$expected': $output"
  else
    echo "$name: $output"
  fi
done

finish_test
