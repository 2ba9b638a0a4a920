#!/usr/bin/env bash
# scripts/release.sh as a vendor runs it, in a clean clone with its own
# values and banner (the snapshot, snapshot_build.sh), under LC_ALL=C: the
# release folder's files, sums, build record and BUILDINFO, unsigned (on
# purpose) and signed (throw-away keys made here); the disc image and the
# zip read back and compared with their inputs, names exactly (non-ASCII, an
# emoji, 64 UTF-16 units); the same inputs giving the same disc and zip
# bytes; Ctrl-C; and what it refuses, with no release folder left behind.
#   release_test.sh SNAPSHOT_DIR
set -euo pipefail
snapshot=$1
source "$(dirname "$0")/../test_lib.sh"
begin_test release_test
# Names reach the disc and the zip exactly whatever the caller's locale.
export LC_ALL=C LANG=C
vendor=$snapshot/vendor
release=$vendor/scripts/release.sh
program=$vendor/build/win32/src/launcher/AcmeSetup.exe
build_record=$vendor/build/win32/src/launcher/build-record.txt
exe=AcmeSetup.exe
make_test_pki

# A vendor's setup folder: Start.Exe, long names and mixed case, non-ASCII
# names, one beyond the BMP (a surrogate pair in UTF-16), one of exactly 64
# UTF-16 units, subfolders.
setup=$work/vendor-setup
long_name=$(printf 'N%.0s' {1..60}).txt
mkdir -p "$setup/Drivers/Win10 x64" "$setup/Documentation/日本語"
printf 'MZ stands in for the setup program\n' >"$setup/Start.Exe"
printf 'Release notes\r\n' >"$setup/Release Notes 2026.txt"
printf 'Lisez-moi\r\n' >"$setup/Lisez-moi é.txt"
printf 'notes\r\n' >"$setup/😀 Notes.txt"
printf 'sixty-four\r\n' >"$setup/$long_name"
printf 'brackets\r\n' >"$setup/it's [v2].txt"
printf 'manual\r\n' >"$setup/Documentation/日本語/説明.txt"
printf '[Version]\r\n' >"$setup/Drivers/Win10 x64/QuorvaneDrv.INF"
head -c 100000 /dev/urandom >"$setup/Drivers/Win10 x64/quorvane.sys"
[[ $(printf '%s' "$long_name" | iconv -f UTF-8 -t UTF-16LE | wc -c) == 128 ]] || fail "the long name is not 64 UTF-16 units"

listing() {
  (cd "$1" && find . -mindepth 1 | LC_ALL=C sort | tr '\n' '|')
}

# --- an unsigned release without a disc, on purpose ---------------------------------
"$release" --program "$program" --unsigned "$work/plain" >"$work/plain.log" 2>&1 || fail "plain release: $(cat "$work/plain.log")"
[[ $(cd "$work/plain" && LC_ALL=C ls -A | tr '\n' ' ') == "$exe BUILDINFO BUILDRECORD SHA256SUMS autorun.inf " ]] ||
  fail "plain release holds: $(ls -A "$work/plain")"
cmp -s "$program" "$work/plain/$exe" || fail "plain release: the program file differs from the build's"
cmp -s "$build_record" "$work/plain/BUILDRECORD" || fail "plain release: BUILDRECORD is not the build's record"
printf '[autorun]\r\nopen=%s\r\nicon=%s,0\r\n' "$exe" "$exe" >"$work/autorun.expected"
cmp -s "$work/autorun.expected" "$work/plain/autorun.inf" || fail "autorun.inf: $(cat -A "$work/plain/autorun.inf")"
(cd "$work/plain" && sha256sum --quiet -c SHA256SUMS) || fail "plain release: SHA256SUMS does not check"
[[ $(cut -c67- "$work/plain/SHA256SUMS" | tr '\n' ' ') == "$exe BUILDINFO BUILDRECORD autorun.inf " ]] ||
  fail "plain release: SHA256SUMS lists $(cut -c67- "$work/plain/SHA256SUMS")"
grep -q 'unsigned' "$work/plain.log" || fail "plain release: the output does not say unsigned: $(cat "$work/plain.log")"
# BUILDINFO: what the program file says, its commit and that commit's time,
# the pictures' digests, the record's digest, the release tools.
commit=$(git -C "$vendor" rev-parse HEAD)
digest=$(sha256sum <"$build_record" | cut -c1-32)
buildinfo=$work/plain/BUILDINFO
expect_line() {
  grep -qxF -- "$1" "$buildinfo" || fail "$(basename "$(dirname "$buildinfo")")/BUILDINFO has no line '$1': $(cat "$buildinfo")"
}
[[ $(head -n 1 "$buildinfo") == "Format: quorvane-launcher-release 2" ]] || fail "BUILDINFO's first line: $(head -n 1 "$buildinfo")"
for line in "Program: $exe" "Source-Commit: $commit" "Source-Date-Epoch: $(git -C "$vendor" log -1 --format=%ct)" \
    "Signed: no" "Banner-SHA256: $(sha256sum <"$snapshot/banner.bmp" | cut -c1-64)" \
    "Icon-SHA256: $(sha256sum <"$vendor/assets/launcher.ico" | cut -c1-64)" "Value-SourceCommit: $commit" \
    "Value-BuildRecord: $digest" "Value-CompanyName: Acme [EU]" "Value-ProductName: Acme Gerätetreiber für Windows" \
    "Value-LegalCopyright: Copyright (C) 2026 Acme Devices; \"all\" rights" "Value-FileVersion: 2.1.0.7" \
    "Release-Tool: xorriso $(dpkg-query -W -f='${Version}' xorriso)" \
    "Release-Tool: osslsigncode $(dpkg-query -W -f='${Version}' osslsigncode)"; do
  expect_line "$line"
done
grep -q '^Disc-Volume:' "$buildinfo" && fail "BUILDINFO names a disc volume for a release without a disc"
grep -q '^Toolchain:' "$buildinfo" && fail "BUILDINFO holds toolchain lines (they are the build record's)"

# --- a signed release with the disc and the zip ----------------------------------
"$release" --program "$program" --setup "$setup" --volume QUORVANE_DRIVER --pkcs12 "$pki/signer.p12" \
  "$work/signed" >"$work/signed.log" 2>&1 || fail "signed release: $(cat "$work/signed.log")"
[[ $(cd "$work/signed" && LC_ALL=C ls -A | tr '\n' ' ') == "$exe BUILDINFO BUILDRECORD SHA256SUMS SHA256SUMS.p7s autorun.inf disc.iso disc.zip " ]] ||
  fail "signed release holds: $(ls -A "$work/signed")"
[[ $(cut -c67- "$work/signed/SHA256SUMS" | tr '\n' ' ') == "$exe BUILDINFO BUILDRECORD autorun.inf disc.iso disc.zip " ]] ||
  fail "signed release: SHA256SUMS lists $(cut -c67- "$work/signed/SHA256SUMS")"
openssl cms -verify -binary -inform DER -in "$work/signed/SHA256SUMS.p7s" -content "$work/signed/SHA256SUMS" \
  -CAfile "$pki/ca.pem" -purpose any -out /dev/null >"$work/cms.log" 2>&1 ||
  fail "signed release: openssl cms does not verify SHA256SUMS.p7s: $(cat "$work/cms.log")"
grep -qF "$(openssl x509 -in "$pki/signer.pem" -noout -fingerprint -sha256 | cut -d= -f2)" "$work/signed.log" ||
  fail "signed release: the output does not give the signing certificate's fingerprint: $(cat "$work/signed.log")"
(cd "$work/signed" && sha256sum --quiet -c SHA256SUMS) || fail "signed release: SHA256SUMS does not check"
osslsigncode verify -CAfile "$pki/ca.pem" -in "$work/signed/$exe" 2>&1 | grep -q '^Signature verification: ok' ||
  fail "signed release: the program file's signature does not verify"
grep -qF "$SIGN_PASSWORD" "$work/signed.log" && fail "signed release: the password is in the output"
buildinfo=$work/signed/BUILDINFO
expect_line "Signed: yes"
expect_line "Disc-Volume: QUORVANE_DRIVER"
# What the disc and the zip must hold: the setup folder, the signed program, autorun.inf.
mkdir -p "$work/expected"
cp -a "$setup/." "$work/expected/"
cp "$work/signed/$exe" "$work/signed/autorun.inf" "$work/expected/"
# The disc read back through its Joliet names, the zip unpacked by Info-ZIP
# in a UTF-8 locale, as a user's tools read them.
osirrox -local_charset UTF-8 -indev "$work/signed/disc.iso" -joliet on -extract / "$work/disc" >"$work/osirrox.log" 2>&1 ||
  fail "osirrox cannot read the disc: $(cat "$work/osirrox.log")"
LC_ALL=C.UTF-8 unzip -q "$work/signed/disc.zip" -d "$work/unzipped" >"$work/unzip.log" 2>&1 ||
  fail "unzip cannot unpack the zip: $(cat "$work/unzip.log")"
for read_back in disc unzipped; do
  [[ $(listing "$work/$read_back") == "$(listing "$work/expected")" ]] ||
    fail "$read_back: the names: $(listing "$work/$read_back") (expected $(listing "$work/expected"))"
  diff -r "$work/expected" "$work/$read_back" >"$work/diff" 2>&1 || fail "$read_back differs from its inputs: $(cat "$work/diff")"
done
volume=$(xorriso -indev "$work/signed/disc.iso" -pvd_info 2>/dev/null | sed -n 's/^Volume Id *: *//p')
[[ $volume == QUORVANE_DRIVER ]] || fail "the disc's volume name is '$volume'"

# --- the same inputs, seconds apart: the same disc and zip --------------------------
# Every date in them is the commit's time, whatever the files' own times.
for n in 1 2; do
  "$release" --program "$program" --unsigned --setup "$setup" "$work/again-$n" >"$work/again-$n.log" 2>&1 ||
    fail "release $n of the same inputs: $(cat "$work/again-$n.log")"
  sleep 2
  find "$setup" -exec touch {} +
done
for file in disc.iso disc.zip; do
  if cmp "$work/again-1/$file" "$work/again-2/$file" >"$work/again.cmp" 2>&1; then
    echo "same inputs, seconds apart: identical $file ($(stat -c %s "$work/again-1/$file") bytes)"
  else
    fail "two releases of the same inputs give different $file: $(cat "$work/again.cmp")"
  fi
done

# --- Ctrl-C while the disc is being made: 130 within seconds, nothing left ----------
mkdir -p "$work/big-setup" "$work/interrupt-tmp"
printf 'MZ\n' >"$work/big-setup/Start.Exe"
head -c 400M /dev/zero >"$work/big-setup/payload.bin"
start_in_group pid "$work/interrupted.log" env TMPDIR="$work/interrupt-tmp" \
  "$release" --program "$program" --unsigned --setup "$work/big-setup" "$work/interrupted"
wait_for 60 "the release to begin its folder (interrupt)" compgen -G "$work/.interrupted.making.*"
interrupt interrupt INT group "$pid" 30
((status == 130)) || fail "interrupt: exit status $status, expected 130: $(cat "$work/interrupted.log")"
((elapsed_ms < 5000)) || fail "interrupt: it took $elapsed_ms ms to end"
[[ -z $(compgen -G "$work/.interrupted*" || true) && ! -e $work/interrupted ]] ||
  fail "interrupt: left behind: $(ls -A "$work")"
[[ -z $(ls -A "$work/interrupt-tmp") ]] || fail "interrupt: left its work folder: $(ls -A "$work/interrupt-tmp")"
echo "interrupt: ended with $status after $elapsed_ms ms: $(cat "$work/interrupted.log")"
rm -rf "$work/big-setup"

# --- the password while a time stamp is awaited ----------------------------------
# Every process's command line, and the environment of every process below
# release.sh once it has become the interpreter (the sign command's
# interpreter, osslsigncode signing and time-stamping): none holds it.
start_tsa slow_tsa delay=3
start_tsa very_slow_tsa delay=60
WATCHED_SECRET=$SIGN_PASSWORD /usr/bin/python3 "$here/watch_processes.py" python3 "osslsigncode sign" \
  "osslsigncode add" -- "$release" --program "$program" --pkcs12 "$pki/signer.p12" --timestamp "$slow_tsa" \
  --ca "$pki/tsa-root.pem" "$work/watched" >"$work/watch.log" 2>&1 || fail "release under watch: $(cat "$work/watch.log")"
grep '^FAIL:' "$work/watch.log" && failures=$((failures + $(grep -c '^FAIL:' "$work/watch.log")))
echo "processes watched while releasing: $(grep '^watched:' "$work/watch.log")"

# --- TERM to the release alone, Ctrl-C to its group, while a time stamp is awaited ---
# Each ends within seconds with 128 + the signal; the sign command's own
# clean-up runs (no sign.* folder in TMPDIR), no process of the run is left
# (found by the paths on their command lines) and no release folder.
# name | signal | sent to (process: the release alone; group: its process group) | status
for row in "term-to-release|TERM|process|143" "ctrl-c-to-group|INT|group|130"; do
  IFS='|' read -r name sig target expected <<<"$row"
  mkdir -p "$work/$name-tmp"
  start_in_group pid "$work/$name.log" env TMPDIR="$work/$name-tmp" "$release" --program "$program" \
    --pkcs12 "$pki/signer.p12" --timestamp "$very_slow_tsa" --ca "$pki/tsa-root.pem" "$work/$name"
  wait_for 60 "$name: a time stamp to be awaited (osslsigncode add)" \
    pgrep -f "osslsigncode add .*$work/$name-tmp/sign" || echo "$name: $(cat "$work/$name.log")"
  interrupt "$name" "$sig" "$target" "$pid" 30
    sleep 0.2
  left=$(pgrep -af "$work/\.?$name" || true)
  if ((status != expected)); then
    fail "$name: exit status $status, expected $expected: $(cat "$work/$name.log")"
  elif ((elapsed_ms > 7000)); then
    fail "$name: it took $elapsed_ms ms to end"
  elif [[ -n $left ]]; then
    fail "$name: processes outlive the release: $left"
  elif [[ -n $(ls -A "$work/$name-tmp") ]]; then
    fail "$name: temporary folders left: $(ls -A "$work/$name-tmp")"
  elif [[ -e $work/$name ]] || compgen -G "$work/.$name.making.*" >/dev/null; then
    fail "$name: a release folder was left"
  else
    echo "$name: status $status after $elapsed_ms ms: $(tail -n 1 "$work/$name.log")"
  fi
  pkill -f "$work/\.?$name" 2>/dev/null || true
done

# --- time-stamp requests through the caller's proxy ----------------------------------
start_tsa tsa
proxy_log=$work/proxy-requests.log
start_helper "$work/proxy.log" python3 "$here/http_proxy.py" "$proxy_log" "$work/proxy-ready"
wait_for 30 "the proxy to start: $work/proxy.log" test -s "$work/proxy-ready"
proxy=http://127.0.0.1:$(cat "$work/proxy-ready")
# name | no_proxy | asked through the proxy
for row in "through-proxy||yes" "no-proxy-names-the-server|127.0.0.1|no"; do
  IFS='|' read -r name no_proxy through <<<"$row"
  : >"$proxy_log"
  http_proxy=$proxy https_proxy=$proxy no_proxy=$no_proxy "$release" --program "$program" --pkcs12 "$pki/signer.p12" \
    --timestamp "$tsa" --ca "$pki/tsa-root.pem" "$work/$name" >"$work/$name.log" 2>&1 ||
    fail "$name: the release failed: $(cat "$work/$name.log")"
  # Two requests: the program's time stamp (osslsigncode) and SHA256SUMS.p7s's.
  if [[ $through == yes ]] && (($(grep -cF "POST $tsa" "$proxy_log") != 2)); then
    fail "$name: the two time-stamp requests did not go through the proxy: $(cat "$proxy_log")"
  elif [[ $through == no && -s $proxy_log ]]; then
    fail "$name: no_proxy=$no_proxy, yet the proxy was asked: $(cat "$proxy_log")"
  else
    echo "$name: the proxy saw: $(tr '\n' ' ' <"$proxy_log")"
  fi
done

# --- refused: nothing left -------------------------------------------------------
# make_setup NAME FILE...: a setup folder $work/NAME with Start.Exe and the FILEs.
make_setup() {
  local dir=$work/$1 file
  shift
  mkdir -p "$dir"
  printf 'MZ\n' >"$dir/Start.Exe"
  for file in "$@"; do
    mkdir -p "$dir/$(dirname -- "$file")"
    printf 'x\n' >"$dir/$file"
  done
}
mkdir -p "$work/no-start" "$work/full"
printf 'x' >"$work/no-start/Setup.Exe.txt"
make_setup autorun-clash AUTORUN.INF
make_setup program-clash acmesetup.EXE
make_setup case-clash Readme.txt README.TXT
make_setup accent-clash "Docs/é.txt" "Docs/É.txt"
make_setup name-65-units "$(printf 'N%.0s' {1..61}).txt"
make_setup joliet-colon "Docs/a:b.txt"
make_setup symlink
ln -s Start.Exe "$work/symlink/Other.exe"
printf 'x' >"$work/full/old-file"
"$scripts/sign.sh" --pkcs12 "$pki/signer.p12" "$program" "$work/signed-already.exe" >/dev/null
# A build record that is not the program's; one with extra flags, with a
# program that carries its digest (its BuildRecord value rewritten).
{ cat "$build_record"; echo "Toolchain: cmake 0"; } >"$work/other-record.txt"
{ cat "$build_record"; echo "Extra-Flags: CMAKE_CXX_FLAGS=-g"; } >"$work/flags-record.txt"
/usr/bin/python3 - "$program" "$work/flags.exe" "$digest" "$(sha256sum <"$work/flags-record.txt" | cut -c1-32)" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
old, new = (value.encode("utf-16-le") for value in sys.argv[3:5])
assert data.count(old) == 1, "the program carries its record's digest once"
open(sys.argv[2], "wb").write(data.replace(old, new))
EOF
long65=$(printf 'N%.0s' {1..61}).txt
# name | release folder | options | what the error says
cases=(
  "setup-folder-without-start-exe|new|--unsigned --setup $work/no-start|the setup folder .*no-start holds no Start.Exe"
  "setup-folder-with-autorun|new|--unsigned --setup $work/autorun-clash|the setup folder holds AUTORUN.INF, which the release puts at the disc's root"
  "setup-folder-with-program|new|--unsigned --setup $work/program-clash|the setup folder holds acmesetup.EXE, which the release puts at the disc's root"
  "names-differ-in-case|new|--unsigned --setup $work/case-clash|the setup folder: README.TXT and Readme.txt differ only in letter case"
  "accented-names-differ-in-case|new|--unsigned --setup $work/accent-clash|the setup folder: Docs/É.txt and Docs/é.txt differ only in letter case"
  "name-of-65-units|new|--unsigned --setup $work/name-65-units|the setup folder: $long65: the name is 65 UTF-16 units long"
  "name-joliet-rewrites|new|--unsigned --setup $work/joliet-colon|the setup folder: Docs/a:b.txt: the name holds ':'"
  "symbolic-link|new|--unsigned --setup $work/symlink|the setup folder: Other.exe is a symbolic link"
  "missing-setup-folder|new|--unsigned --setup $work/missing|setup folder not found: .*missing"
  "bad-volume-name|new|--unsigned --setup $setup --volume disc-1|--volume: the volume name must be 1 to 32 of A-Z, 0-9 and _, found 'disc-1'"
  "release-folder-not-empty|$work/full|--unsigned --setup $setup|the release folder .*full exists and is not empty"
  "signing-fails|new|--setup $setup --pkcs12 $pki/expired.p12|signing failed"
  "signing-options-without-key|new|--timestamp http://127.0.0.1:1/|signing options without a key"
  "neither-key-nor-unsigned|new||no key to sign with: give --pkcs12 FILE .*, or --unsigned"
  "program-already-signed|new|--unsigned --program $work/signed-already.exe|.*signed-already.exe is already signed"
  "program-from-uncommitted-changes|new|--unsigned --program $snapshot/modified.exe|.*modified.exe was built from a work tree with uncommitted changes \\(SourceCommit $commit\\+modified\\)"
  "commit-not-in-this-repository|new|--script $scripts/release.sh --unsigned|.*AcmeSetup.exe was built from commit $commit, which is not in this repository"
  "build-record-missing|new|--unsigned --build-record $work/no-record.txt|the build record of .*AcmeSetup.exe is missing: .*no-record.txt not found"
  "build-record-not-the-programs|new|--unsigned --build-record $work/other-record.txt|.*other-record.txt is not the build record of .*AcmeSetup.exe: its SHA-256 begins [0-9a-f]{32}, the program carries $digest"
  "build-with-extra-flags|new|--unsigned --program $work/flags.exe --build-record $work/flags-record.txt|.*flags.exe was built with extra flags \\(CMAKE_CXX_FLAGS=-g\\): nobody could rebuild it"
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
  run_case "$work/$name.log" "${command[@]}" "${options[@]}" "$out"
  expect_error "$name" "$status" "$work/$name.log" "^release.sh: error: $expected"
  after=$(ls -A "$work" | grep -v "^$name.log$" | tr '\n' ' ')
  [[ $after == "$before" ]] || fail "$name: left behind: $after (before: $before)"
  [[ $(ls -A "$work/full") == old-file ]] || fail "$name: the existing folder was changed"
  if grep -qF -- "$SIGN_PASSWORD" "$work/$name.log"; then fail "$name: the password is in the output"; fi
done
# A key and --unsigned together: a usage error.
run_case "$work/both.log" "$release" --program "$program" --pkcs12 "$pki/signer.p12" --unsigned "$work/both"
expect_result "key and --unsigned" "$status" "$work/both.log" 2 'give a key or --unsigned, not both' || true
[[ ! -e $work/both ]] || fail "key and --unsigned: a release folder was made"
# --token-env naming the secret itself: a usage error, nothing made.
run_case "$work/token-env.log" "$release" --program "$program" --pkcs12 "$pki/signer.p12" \
  --token-env SIGN_PASSWORD "$work/token-env"
expect_result "--token-env SIGN_PASSWORD" "$status" "$work/token-env.log" 2 'never reaches a child' || true
[[ ! -e $work/token-env ]] || fail "--token-env SIGN_PASSWORD: a release folder was made"

finish_test
