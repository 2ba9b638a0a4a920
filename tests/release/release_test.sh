#!/usr/bin/env bash
# scripts/release.sh as a vendor runs it, in a clean clone with its own
# values and banner (the snapshot, snapshot_build.sh): the release folder's
# files, sums and build record, unsigned and signed (throw-away keys made
# here); the disc image read back with osirrox and compared with its inputs,
# names in their letter case; the same inputs giving the same disc bytes;
# and what it refuses, with no release folder left behind.
#   release_test.sh SNAPSHOT_DIR
set -euo pipefail
snapshot=$1
source "$(dirname "$0")/../test_lib.sh"
begin_test release_test
vendor=$snapshot/vendor
release=$vendor/scripts/release.sh
program=$vendor/build/win32/src/launcher/AcmeSetup.exe
exe=AcmeSetup.exe
make_test_pki

# A vendor's setup folder: Start.Exe, long names and mixed case, a subfolder.
setup=$work/vendor-setup
mkdir -p "$setup/Drivers/Win10 x64"
printf 'MZ stands in for the setup program\n' >"$setup/Start.Exe"
printf 'Release notes\r\n' >"$setup/Release Notes 2026.txt"
printf '[Version]\r\n' >"$setup/Drivers/Win10 x64/QuorvaneDrv.INF"
head -c 100000 /dev/urandom >"$setup/Drivers/Win10 x64/quorvane.sys"

# --- an unsigned release without a disc ----------------------------------------
"$release" --program "$program" "$work/plain" >"$work/plain.log" 2>&1 || fail "plain release: $(cat "$work/plain.log")"
[[ $(cd "$work/plain" && LC_ALL=C ls -A | tr '\n' ' ') == $(printf '%s\n' "$exe" BUILDINFO SHA256SUMS autorun.inf | LC_ALL=C sort | tr '\n' ' ') ]] ||
  fail "plain release holds: $(ls -A "$work/plain")"
cmp -s "$program" "$work/plain/$exe" || fail "plain release: the program file differs from the build's"
printf '[autorun]\r\nopen=%s\r\nicon=%s,0\r\n' "$exe" "$exe" >"$work/autorun.expected"
cmp -s "$work/autorun.expected" "$work/plain/autorun.inf" || fail "autorun.inf: $(cat -A "$work/plain/autorun.inf")"
(cd "$work/plain" && sha256sum --quiet -c SHA256SUMS) || fail "plain release: SHA256SUMS does not check"
[[ $(cut -c67- "$work/plain/SHA256SUMS" | tr '\n' ' ') == "$exe BUILDINFO autorun.inf " ]] ||
  fail "plain release: SHA256SUMS lists $(cut -c67- "$work/plain/SHA256SUMS")"
# The build record: what the program file says, its commit and that commit's
# time, the pictures' digests and the toolchain.
commit=$(git -C "$vendor" rev-parse HEAD)
record=$work/plain/BUILDINFO
expect_record() {
  grep -qxF -- "$1" "$record" || fail "BUILDINFO has no line '$1': $(cat "$record")"
}
expect_record "Format: quorvane-launcher-release 1"
expect_record "Program: $exe"
expect_record "Source-Commit: $commit"
expect_record "Source-Date-Epoch: $(git -C "$vendor" log -1 --format=%ct)"
expect_record "Banner-SHA256: $(sha256sum <"$snapshot/banner.bmp" | cut -c1-64)"
expect_record "Icon-SHA256: $(sha256sum <"$vendor/assets/launcher.ico" | cut -c1-64)"
expect_record "Value-SourceCommit: $commit"
expect_record "Value-CompanyName: Acme Devices"
expect_record "Value-LegalCopyright: Copyright (C) 2026 Acme Devices; \"all\" rights"
expect_record "Value-FileVersion: 2.1.0.7"
expect_record "Toolchain: cmake $(dpkg-query -W -f='${Version}' cmake)"
expect_record "Toolchain: binutils-mingw-w64-i686 $(dpkg-query -W -f='${Version}' binutils-mingw-w64-i686)"
grep -q '^Disc-Volume:' "$record" && fail "BUILDINFO names a disc volume for a release without a disc"

# --- a signed release with the disc --------------------------------------------
"$release" --program "$program" --setup "$setup" --volume QUORVANE_DRIVER --pkcs12 "$pki/signer.p12" \
  "$work/signed" >"$work/signed.log" 2>&1 || fail "signed release: $(cat "$work/signed.log")"
[[ $(cd "$work/signed" && LC_ALL=C ls -A | tr '\n' ' ') == $(printf '%s\n' "$exe" BUILDINFO SHA256SUMS autorun.inf disc.iso | LC_ALL=C sort | tr '\n' ' ') ]] ||
  fail "signed release holds: $(ls -A "$work/signed")"
(cd "$work/signed" && sha256sum --quiet -c SHA256SUMS) || fail "signed release: SHA256SUMS does not check"
osslsigncode verify -CAfile "$pki/ca.pem" -in "$work/signed/$exe" 2>&1 | grep -q '^Signature verification: ok' ||
  fail "signed release: the program file's signature does not verify"
grep -qF "$SIGN_PASSWORD" "$work/signed.log" && fail "signed release: the password is in the output"
# The disc read back through its Joliet names, against what went in.
osirrox -indev "$work/signed/disc.iso" -joliet on -extract / "$work/disc" >"$work/osirrox.log" 2>&1 ||
  fail "osirrox cannot read the disc: $(cat "$work/osirrox.log")"
mkdir -p "$work/expected"
cp -a "$setup/." "$work/expected/"
cp "$work/signed/$exe" "$work/signed/autorun.inf" "$work/expected/"
diff -r "$work/expected" "$work/disc" >"$work/diff" 2>&1 || fail "the disc differs from its inputs: $(cat "$work/diff")"
listing=$(cd "$work/disc" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' '|')
expected_listing=$(printf '%s\n' ./Drivers "./Drivers/Win10 x64" "./Drivers/Win10 x64/QuorvaneDrv.INF" \
  "./Drivers/Win10 x64/quorvane.sys" "./Release Notes 2026.txt" "./$exe" ./Start.Exe ./autorun.inf | LC_ALL=C sort | tr '\n' '|')
[[ $listing == "$expected_listing" ]] ||
  fail "the disc's names: $listing"
volume=$(xorriso -indev "$work/signed/disc.iso" -pvd_info 2>/dev/null | sed -n 's/^Volume Id *: *//p')
[[ $volume == QUORVANE_DRIVER ]] || fail "the disc's volume name is '$volume'"
grep -qxF "Disc-Volume: QUORVANE_DRIVER" "$work/signed/BUILDINFO" || fail "BUILDINFO: no Disc-Volume: $(cat "$work/signed/BUILDINFO")"

# --- the same inputs, seconds apart: the same disc ----------------------------------
# Every date in the image is the commit's time, whatever the files' own times.
for n in 1 2; do
  "$release" --program "$program" --setup "$setup" "$work/again-$n" >"$work/again-$n.log" 2>&1 ||
    fail "release $n of the same inputs: $(cat "$work/again-$n.log")"
  sleep 2
  find "$setup" -exec touch {} +
done
if cmp "$work/again-1/disc.iso" "$work/again-2/disc.iso" >"$work/again.cmp" 2>&1; then
  echo "same inputs, seconds apart: identical disc images ($(stat -c %s "$work/again-1/disc.iso") bytes)"
else
  fail "two releases of the same inputs give different disc images: $(cat "$work/again.cmp")"
fi

# --- refused: nothing left -------------------------------------------------------
mkdir -p "$work/no-start" "$work/clash" "$work/full"
printf 'x' >"$work/no-start/Setup.Exe.txt"
printf 'x' >"$work/clash/Start.Exe"
printf '[autorun]\r\n' >"$work/clash/AUTORUN.INF"
printf 'x' >"$work/full/old-file"
"$scripts/sign.sh" --pkcs12 "$pki/signer.p12" "$program" "$work/signed-already.exe" >/dev/null
# name | release folder | options | what the error says
cases=(
  "setup-folder-without-start-exe|new|--setup $work/no-start|the setup folder .*no-start holds no Start.Exe"
  "setup-folder-with-autorun|new|--setup $work/clash|the setup folder holds AUTORUN.INF, which the release puts at the disc's root"
  "missing-setup-folder|new|--setup $work/missing|setup folder not found: .*missing"
  "bad-volume-name|new|--setup $setup --volume disc-1|--volume must be 1 to 32 of A-Z, 0-9 and _, found 'disc-1'"
  "release-folder-not-empty|$work/full|--setup $setup|the release folder .*full exists and is not empty"
  "signing-fails|new|--setup $setup --pkcs12 $pki/expired.p12|signing failed"
  "signing-options-without-key|new|--timestamp http://127.0.0.1:1/|signing options without a key"
  "program-already-signed|new|--program $work/signed-already.exe|.*signed-already.exe is already signed"
  "program-from-uncommitted-changes|new|--program $snapshot/modified.exe|.*modified.exe was built from a work tree with uncommitted changes \\(SourceCommit $commit\\+modified\\)"
  "commit-not-in-this-repository|new|--script $scripts/release.sh|.*AcmeSetup.exe was built from commit $commit, which is not in this repository"
)
for case_spec in "${cases[@]}"; do
  IFS='|' read -r name out options expected <<<"$case_spec"
  read -r -a options <<<"$options"
  [[ $out == new ]] && out=$work/refused-$name
  # The vendor's release.sh, or another clone's (--script).
  command=("$release" --program "$program")
  if [[ ${options[0]:-} == --script ]]; then
    command=("${options[1]}" --program "$program")
    options=("${options[@]:2}")
  fi
  before=$(ls -A "$work" | tr '\n' ' ')
  status=0
  "${command[@]}" "${options[@]}" "$out" >"$work/$name.log" 2>&1 || status=$?
  expect_error "$name" "$status" "$work/$name.log" "^release.sh: error: $expected"
  after=$(ls -A "$work" | grep -v "^$name.log$" | tr '\n' ' ')
  [[ $after == "$before" ]] || fail "$name: left behind: $after (before: $before)"
  [[ $(ls -A "$work/full") == old-file ]] || fail "$name: the existing folder was changed"
done

finish_test
