#!/usr/bin/env bash
# Two clean builds of the shipped program from this source tree must give the
# same bytes. Builds the preset win32 twice, in two fresh build folders under
# /tmp whose paths differ in name and length, minutes apart, and compares the
# program files (the launcher and the benchmarks' bare program) and the
# launcher's build record with cmp.
# Then what a release check does: the first build's launcher signed (with
# throw-away keys made here), and scripts/check-release.sh moves that
# signature onto the second build's launcher, which must verify and give the
# signed file byte for byte.
#   tests/static/reproducible.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
source scripts/exit-actions.sh
work=$(mktemp -d /tmp/launcher-repro.XXXXXX)
on_exit rm -rf "$work"

builds=("$work/a" "$work/second-build")
for dir in "${builds[@]}"; do
  echo "reproducible: building win32 in $dir"
  cmake --preset win32 -B "$dir" >/dev/null
  cmake --build "$dir" -j2 --target launcher bare >/dev/null
done

status=0
for program in src/launcher/"$(cd "${builds[0]}/src/launcher" && ls -- *.exe)" src/launcher/build-record.txt \
               bench/bare/bare.exe; do
  if cmp "${builds[0]}/$program" "${builds[1]}/$program"; then
    echo "reproducible: $program: identical ($(stat -c %s "${builds[0]}/$program") bytes," \
         "sha256 $(sha256sum "${builds[0]}/$program" | cut -c1-16)...)"
  else
    echo "reproducible: $program: the two builds differ" >&2
    status=1
  fi
done

launcher=src/launcher/"$(cd "${builds[0]}/src/launcher" && ls -- *.exe)"
SIGN_PASSWORD=$(openssl rand -hex 16)
export SIGN_PASSWORD
tests/release/make_pki.sh "$work/pki"
mkdir -p "$work/release"
scripts/sign.sh --pkcs12 "$work/pki/signer.p12" "${builds[0]}/$launcher" "$work/release/$(basename "$launcher")"
unset SIGN_PASSWORD
if ! scripts/check-release.sh --ca "$work/pki/ca.pem" "$work/release/$(basename "$launcher")" "${builds[1]}/$launcher"; then
  echo "reproducible: the first build's signature does not carry over to the second build" >&2
  status=1
fi
exit $status
