#!/usr/bin/env bash
# scripts/check-release.sh in its two-file form, on a release signed here
# with throw-away keys: a release of this build passes, signed or unsigned
# (compared byte for byte, "unsigned" in the verdict); a release or a build
# that differs by one byte fails with a message that names the section or
# resource and the offset; and what cannot be checked is refused with what
# is wrong. The JSON report of each run says the same.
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

# name | release | build | roots | exit status | what the output says
cases=(
  "this-build|$work/release/Setup.exe|$program|$pki/ca.pem|0|ok: .* with the signature of 'CN=Release Test signer'"
  "release-code-one-byte|$(flip "$work/release/Setup.exe" $text_at)|$program|$pki/ca.pem|1|the release is not this source's build: .* \\(first at byte $text_at \\(0x[0-9a-f]+\\): section \\.text at \\+0x0\\)"
  "release-picture-one-byte|$(flip "$work/release/Setup.exe" $rsrc_at)|$program|$pki/ca.pem|1|the release is not this source's build: .* \\(first at byte $rsrc_at \\(0x[0-9a-f]+\\): resource RT_RCDATA TFORM1 \\(language [0-9]+\\) at \\+0x3e8, in section \\.rsrc\\)"
  "build-one-byte|$work/release/Setup.exe|$(flip "$program" $text_at)|$pki/ca.pem|1|the release is not this source's build"
  "other-roots|$work/release/Setup.exe|$program|/etc/ssl/certs/ca-certificates.crt|1|the signature of .*Setup.exe does not verify against /etc/ssl/certs/ca-certificates.crt: the signature.s certificate .CN=Release Test Root. was issued by itself, a root, which is not a trusted root"
  "unsigned-release|$program|$program|$pki/ca.pem|0|ok: .*Setup.exe is .*Setup.exe \\(sha256 [0-9a-f]{16}...\\), unsigned"
  "unsigned-release-one-byte|$(flip "$program" $text_at)|$program|$pki/ca.pem|1|the release is not this source's build: .*differs from .*Setup.exe \\(first at byte $text_at "
  "signed-build|$work/release/Setup.exe|$work/signed-build.exe|$pki/ca.pem|1|signed-build.exe is signed: give the program file as the build writes it"
  "missing-build|$work/release/Setup.exe|$work/missing.exe|$pki/ca.pem|1|file not found: .*missing.exe"
)
for case_spec in "${cases[@]}"; do
  IFS='|' read -r name release build roots expected_status expected <<<"$case_spec"
  status=0
  output=$("$scripts/check-release.sh" --ca "$roots" --report "$work/$name.json" "$release" "$build" 2>&1) ||
    status=$?
  verdict=$(/usr/bin/python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["verdict"])' "$work/$name.json" 2>&1 || true)
  expected_verdict=this-source
  ((expected_status == 0)) || expected_verdict=not-this-source
  if ((status != expected_status)); then
    fail "$name: exit status $status, expected $expected_status: $output"
  elif ! grep -Eq "^check-release.sh: (error: |ok: )?.*$expected" <<<"$output"; then
    fail "$name: the output does not say '$expected': $output"
  elif [[ $verdict != "$expected_verdict" ]]; then
    fail "$name: the report says $verdict, expected $expected_verdict"
  else
    echo "$name: $(grep -E '^check-release.sh: (error|ok):' <<<"$output")"
  fi
done

finish_test
