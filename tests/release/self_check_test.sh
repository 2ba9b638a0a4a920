#!/usr/bin/env bash
# A third party checks a release from the release alone: a signed release
# with a disc, made by the vendor in its clone with its own values and
# banner (the snapshot, snapshot_build.sh), time-stamped by a server under
# another root; scripts/check-release.sh run in another clone of the same
# repository rebuilds it and passes. Then releases that must not pass, each
# with its sums made anew so that only the check itself can catch them: a
# program with one byte of code changed and signed with the same key, a disc
# whose launcher was swapped, a record that names another toolchain version
# (cannot conclude), and the signature's roots not given.
#   self_check_test.sh SNAPSHOT_DIR
set -euo pipefail
snapshot=$1
source "$(dirname "$0")/../test_lib.sh"
begin_test self_check_test
vendor=$snapshot/vendor
program=$vendor/build/win32/src/launcher/AcmeSetup.exe
exe=AcmeSetup.exe
make_test_pki
start_tsa tsa

# The vendor's release.
mkdir -p "$work/setup/Drivers"
printf 'MZ stands in for the setup program\n' >"$work/setup/Start.Exe"
printf '[Version]\r\n' >"$work/setup/Drivers/Acme.inf"
"$vendor/scripts/release.sh" --program "$program" --setup "$work/setup" --volume ACME_DRIVER \
  --pkcs12 "$pki/signer.p12" --timestamp "$tsa" --ca "$pki/tsa-root.pem" "$work/release" >"$work/release.log" 2>&1 ||
  { fail "the vendor's release: $(cat "$work/release.log")"; finish_test; }

# The third party: another clone of the repository, nothing else.
git clone --quiet "$snapshot/origin" "$work/checker"
check=$work/checker/scripts/check-release.sh

# copy_release NAME: a copy of the release to spoil; prints its folder.
copy_release() {
  cp -a "$work/release" "$work/$1"
  echo "$work/$1"
}
# resum FOLDER: SHA256SUMS made anew, as a forger would, the way release.sh makes it.
resum() {
  (source "$vendor/scripts/release-cli.sh" && write_sums "$1")
}

# A program with one byte of code changed (the first byte of .text), signed
# with the vendor's key: its signature verifies, only the rebuild tells.
code_changed=$(copy_release code-changed)
cp "$program" "$work/changed.exe"
byte=$(od -An -tu1 -j 1024 -N1 "$work/changed.exe" | tr -d ' ')
printf "$(printf '\\%03o' $(((byte + 1) % 256)))" | dd of="$work/changed.exe" bs=1 seek=1024 conv=notrunc status=none
"$vendor/scripts/sign.sh" --pkcs12 "$pki/signer.p12" "$work/changed.exe" "$code_changed/$exe" >/dev/null
unset SIGN_PASSWORD
rm "$code_changed/disc.iso"
resum "$code_changed"

# The disc made again with another launcher (the changed one) in it.
disc_swapped=$(copy_release disc-swapped)
mkdir "$work/swap"
cp "$code_changed/$exe" "$work/swap/$exe"
(source "$vendor/scripts/release-cli.sh" &&
  make_disc "$work/setup" "$work/swap/$exe" "$disc_swapped/autorun.inf" ACME_DRIVER \
    "$(sed -n 's/^Source-Date-Epoch: //p' "$disc_swapped/BUILDINFO")" "$disc_swapped/disc.iso.new" "$work/swap.log")
mv "$disc_swapped/disc.iso.new" "$disc_swapped/disc.iso"
resum "$disc_swapped"

# The record names another version of the compiler.
other_toolchain=$(copy_release other-toolchain)
sed -i 's/^\(Toolchain: g++-mingw-w64-i686-win32\) .*/\1 99.0-1/' "$other_toolchain/BUILDINFO"
grep -qx 'Toolchain: g++-mingw-w64-i686-win32 99.0-1' "$other_toolchain/BUILDINFO" ||
  fail "other-toolchain: the record names no g++-mingw-w64-i686-win32 to change: $(cat "$other_toolchain/BUILDINFO")"
resum "$other_toolchain"

# A file changed after the sums were made.
sums_broken=$(copy_release sums-broken)
printf '[autorun]\r\nopen=Other.exe\r\n' >"$sums_broken/autorun.inf"

both_roots=(--ca "$pki/ca.pem" --ca "$pki/tsa-root.pem")
# name | release folder | roots | exit status | what the output says
cases=(
  "the-release|$work/release|both|0|ok: .*release is commit [0-9a-f]{40} .* with the signature of '/CN=Release Test signer', and disc.iso is the image of it"
  "one-byte-of-code-signed-with-the-same-key|$code_changed|both|1|error: the release is not this source's build: .*$exe differs from .* with the release's signature \\(first at byte [0-9]+\\)"
  "disc-with-another-launcher|$disc_swapped|both|1|error: the $exe on disc.iso is not the release's $exe"
  "record-with-another-toolchain|$other_toolchain|both|3|cannot conclude: the release was built with g\\+\\+-mingw-w64-i686-win32 99.0-1, this machine has "
  "sums-do-not-match|$sums_broken|both|1|error: the release's files do not match SHA256SUMS"
  "time-stamp-root-not-given|$work/release|signer|1|error: the release's signature does not verify against .*ca.pem: the time stamp's certificate 'CN=Release Test tsa' was issued by 'CN=Release Test Time Stamp Root', which is not a trusted root: give that root with --ca"
)
for case_spec in "${cases[@]}"; do
  IFS='|' read -r name folder which expected_status expected <<<"$case_spec"
  roots=("${both_roots[@]}")
  [[ $which == signer ]] && roots=(--ca "$pki/ca.pem")
  status=0
  output=$("$check" "${roots[@]}" "$folder" 2>&1) || status=$?
  if ((status != expected_status)); then
    fail "$name: exit status $status, expected $expected_status: $output"
  elif ! grep -Eq "^check-release.sh: $expected" <<<"$output"; then
    fail "$name: the output does not say '$expected': $output"
  else
    echo "$name: $(tail -n 1 <<<"$output")"
  fi
done

finish_test
