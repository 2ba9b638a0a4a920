#!/usr/bin/env bash
# A third party checks honest releases from the release alone, in another
# clone of the same repository (scripts/check-release.sh rebuilds each one):
#  - the vendor's signed release with a disc (the snapshot, snapshot_build.sh),
#    time-stamped by a server under another root, SHA256SUMS signed too,
#    checked with --no-revocation and the vendor pinned with --signer (the
#    fingerprint as openssl shows it, with colons), which the verdict states;
#  - the same release signed with the key on a token (SoftHSM2), SHA256SUMS
#    included, pinned by the fingerprint as 64 lower-case digits;
#  - an unsigned release (release.sh --unsigned) of a build whose values hold
#    brackets (one ending in "]"), quotes, "$", backslashes and non-ASCII
#    text, with a disc whose setup folder has non-ASCII names, checked by a
#    checker whose shell has LC_ALL=C, CXXFLAGS=-g and the other flag
#    variables set and whose git configuration converts line ends: the
#    verdict stays "this-source".
#  - the signed release as a copy from Windows brings it: with
#    AcmeSetup.exe:Zone.Identifier and Thumbs.db beside it (left out, named);
#  - look-alike cmake, xorriso, git and make that write a marker, first in
#    the checker's PATH and in /usr/local/bin (bound there in a mount
#    namespace of the test's own): none ever runs.
# Each run's JSON report is read back: verdict, commit, the clone's refs that
# hold it, every step. Then what makes a check inconclusive (status 3, never
# a traceback): a commit on no branch or tag, --ref naming a ref that does not
# hold it (and one that does: 0), a full temporary folder, a rebuild that
# cannot be configured here; and a check stopped during its rebuild.
#   self_check_test.sh SNAPSHOT_DIR
set -euo pipefail
snapshot=$1
source "$(dirname "$0")/../test_lib.sh"
begin_test self_check_test
vendor=$snapshot/vendor
program=$vendor/build/win32/src/launcher/AcmeSetup.exe
exe=AcmeSetup.exe
commit=$(git -C "$vendor" rev-parse HEAD)
make_test_pki
start_tsa tsa

# The vendor's setup folder: non-ASCII names, a character beyond the BMP.
mkdir -p "$work/setup/Pilotes été"
printf 'MZ stands in for the setup program\n' >"$work/setup/Start.Exe"
printf '[Version]\r\n' >"$work/setup/Pilotes été/Acmé.inf"
printf 'notes\n' >"$work/setup/Lisez-moi 𝄞.txt"

# The vendor's signed release.
"$vendor/scripts/release.sh" --program "$program" --setup "$work/setup" --volume ACME_DRIVER \
  --pkcs12 "$pki/signer.p12" --timestamp "$tsa" --ca "$pki/tsa-root.pem" "$work/signed" >"$work/signed.log" 2>&1 ||
  fail "the vendor's signed release: $(cat "$work/signed.log")"
# The same with the key on a token.
SO_PIN=$(openssl rand -hex 8) SIGN_PIN=$(openssl rand -hex 8)
export SO_PIN SIGN_PIN
"$here/make_token.sh" "$work/token-store" "$pki/signer.key" || fail "the token: $(cat "$work/token-store/pkcs11-tool.log")"
cat "$pki/signer.pem" "$pki/ca-intermediate.pem" "$pki/ca.pem" >"$work/chain.pem"
SOFTHSM2_CONF=$work/token-store/softhsm2.conf "$vendor/scripts/release.sh" --program "$program" --setup "$work/setup" \
  --volume ACME_DRIVER --pkcs11-module /usr/lib/softhsm/libsofthsm2.so \
  --pkcs11-key 'pkcs11:token=release-test;object=signer;type=private' --cert "$work/chain.pem" --timestamp "$tsa" \
  --ca "$pki/tsa-root.pem" "$work/token" >"$work/token.log" 2>&1 || fail "the release signed on a token: $(cat "$work/token.log")"
grep -qF "$SIGN_PIN" "$work/token.log" && fail "the release signed on a token: the PIN is in the output"
[[ -f $work/token/SHA256SUMS.p7s ]] || fail "the release signed on a token holds no SHA256SUMS.p7s: $(ls "$work/token")"
unset SIGN_PASSWORD SO_PIN SIGN_PIN
fingerprint=$(openssl x509 -in "$pki/signer.pem" -noout -fingerprint -sha256 | cut -d= -f2)
fingerprint_plain=$(tr -d : <<<"$fingerprint" | tr 'A-F' 'a-f')
grep -qF "$fingerprint" "$work/signed.log" ||
  fail "release.sh does not print the fingerprint it signed with ($fingerprint): $(cat "$work/signed.log")"
# SHA256SUMS's signature as any CMS tool reads it, and not listed in it.
openssl cms -verify -binary -inform DER -in "$work/signed/SHA256SUMS.p7s" -content "$work/signed/SHA256SUMS" \
  -CAfile "$pki/ca.pem" -purpose any -out /dev/null >"$work/cms.log" 2>&1 ||
  fail "openssl cms does not verify SHA256SUMS.p7s: $(cat "$work/cms.log")"
grep -q 'SHA256SUMS.p7s' "$work/signed/SHA256SUMS" && fail "SHA256SUMS lists its own signature"

# A second vendor build with hostile values, released unsigned.
git clone --quiet "$snapshot/origin" "$work/vendor2"
company='Acme [EU]'
product='Acme "Driver" $HOME \path\ ]=] Société 日本'
(cd "$work/vendor2" &&
  cmake --preset win32 -DLAUNCHER_OUTPUT_NAME=AcmeSetup -DLAUNCHER_COMPANY_NAME="$company" \
    -DLAUNCHER_PRODUCT_NAME="$product" -DLAUNCHER_COPYRIGHT="© 2026 $company; all rights" &&
  cmake --build --preset win32 --target launcher -j2) >"$work/vendor2.log" 2>&1 ||
  fail "the second vendor's build: $(tail -n 20 "$work/vendor2.log")"
"$work/vendor2/scripts/release.sh" --unsigned --program "$work/vendor2/build/win32/src/launcher/$exe" \
  --setup "$work/setup" "$work/unsigned" >"$work/unsigned.log" 2>&1 ||
  fail "the unsigned release: $(cat "$work/unsigned.log")"
grep -qxF "Value-CompanyName: $company" "$work/unsigned/BUILDINFO" ||
  fail "the unsigned release does not record CompanyName '$company': $(cat "$work/unsigned/BUILDINFO")"

# The third party: another clone of the repository, nothing else.
git clone --quiet "$snapshot/origin" "$work/checker"
check=$work/checker/scripts/check-release.sh
# A checker's shell and git configuration that would change a rebuild.
mkdir "$work/checker-home"
printf '[core]\n\tautocrlf = true\n\teol = crlf\n' >"$work/checker-home/.gitconfig"
hostile=(LC_ALL=C LANG=C CXXFLAGS=-g CFLAGS=-O0 CPPFLAGS=-DHOSTILE=1 LDFLAGS=-s RCFLAGS=-DHOSTILE
         MAKEFLAGS=-k CMAKE_BUILD_TYPE=Debug HOME="$work/checker-home"
         GIT_CONFIG_GLOBAL="$work/checker-home/.gitconfig")

# The signed release as copied from a Windows download folder.
cp -a "$work/signed" "$work/signed-copied"
printf '[ZoneTransfer]\r\nZoneId=3\r\n' >"$work/signed-copied/$exe:Zone.Identifier"
printf 'thumbnails\n' >"$work/signed-copied/Thumbs.db"
# Look-alike tools: each writes a marker and fails.
mkdir -p "$work/look-alikes"
for tool in cmake xorriso git make dpkg-query i686-w64-mingw32-g++; do
  printf '#!/bin/sh\necho "%s $*" >>%s\nexit 1\n' "$tool" "$work/look-alike-ran" >"$work/look-alikes/$tool"
  chmod +x "$work/look-alikes/$tool"
done
# in_namespace SETUP ARG -- COMMAND...: COMMAND in a mount namespace of its
# own, after the shell commands SETUP ("$1" is ARG there).
in_namespace() {
  local setup=$1 arg=$2
  shift 3
  unshare --mount --propagation private sh -c "$setup"' && shift && exec "$@"' - "$arg" "$@"
}
look_alikes=(in_namespace 'mount --bind "$1" /usr/local/bin' "$work/look-alikes" -- env PATH="$work/look-alikes:$PATH")

# name | release folder | environment | options | what the verdict line says
cases=(
  "signed-with-disc|$work/signed|plain|--no-revocation --signer $fingerprint|ok: .*signed is commit $commit \\($exe, on [^)]+\\) with the signature of 'CN=Release Test signer' \\(certificate SHA-256 $fingerprint, pinned by --signer\\) on its program and on SHA256SUMS, which vouches for every other file, revocation not checked \\(--no-revocation\\), and disc.iso and disc.zip hold it"
  "token-signed|$work/token|plain|--no-revocation --signer $fingerprint_plain|ok: .*token is commit $commit \\($exe, on [^)]+\\) with the signature of 'CN=Release Test signer' \\(certificate SHA-256 $fingerprint, pinned by --signer\\) on its program and on SHA256SUMS"
  "signed-with-disc-copied-from-windows|$work/signed-copied|plain|--no-revocation|ok: .*signed-copied is commit $commit \\($exe, on [^)]+\\) with the signature of 'CN=Release Test signer' \\(certificate SHA-256 $fingerprint, not pinned: .*\\) on its program and on SHA256SUMS, which vouches for every other file, revocation not checked \\(--no-revocation\\), and disc.iso and disc.zip hold it beside the setup content; left out what copying added beside it: $exe:Zone.Identifier, Thumbs.db$"
  "unsigned-hostile-values-hostile-checker-look-alike-tools|$work/unsigned|hostile||ok: .*unsigned is commit $commit \\($exe, on [^)]+\\) unsigned \\(BUILDINFO: Signed: no\\), and disc.iso and disc.zip hold it beside the setup content; nothing in it is vouched for by anyone: it only shows that its program is this source's build"
)
for case_spec in "${cases[@]}"; do
  IFS='|' read -r name folder environment options expected <<<"$case_spec"
  [[ -d $folder ]] || { fail "$name: no release to check"; continue; }
  prefix=()
  [[ $environment == hostile ]] && prefix=("${look_alikes[@]}" "${hostile[@]}")
  # shellcheck disable=SC2086  # options: words without blanks
  run_case "$work/$name.log" "${prefix[@]}" "$check" --ca "$pki/ca.pem" --ca "$pki/tsa-root.pem" $options \
    --report "$work/$name.json" "$folder"
  expect_result "$name" "$status" "$work/$name.log" 0 "^check-release.sh: $expected" || continue
  /usr/bin/python3 - "$work/$name.json" "$commit" <<'EOF' || fail "$name: the report: $(cat "$work/$name.json")"
import json, sys
report = json.load(open(sys.argv[1]))
assert report["verdict"] == "this-source", report["verdict"]
assert report["commit"] == sys.argv[2], report["commit"]
assert report["refs"], "no ref holds the commit"
assert report["program"] == "AcmeSetup.exe", report["program"]
steps = {step["name"]: step["result"] for step in report["steps"]}
for name in ("files", "sums", "buildinfo", "program", "signature", "sums-signature", "autorun", "disc", "zip",
             "toolchain", "commit", "rebuild"):
    assert steps.get(name) == "ok", (name, steps)
assert "difference" not in report
EOF
done
[[ -e $work/look-alike-ran ]] && fail "look-alike tools ran: $(cat "$work/look-alike-ran")"

# --- what makes a check inconclusive -----------------------------------------------
# A checker's clone in which the release's commit is only an object: no
# branch or tag holds it (its branches and remote-tracking ones deleted, its
# HEAD detached); a pull request's ref that holds it; a branch that does not.
git clone --quiet "$snapshot/origin" "$work/checker-object"
git -C "$work/checker-object" checkout --quiet --detach
git -C "$work/checker-object" for-each-ref --format='%(refname)' refs/heads refs/remotes refs/tags |
  while read -r ref; do git -C "$work/checker-object" update-ref -d "$ref"; done
git -C "$work/checker-object" update-ref refs/pull/1/head "$commit"
other=$(git -C "$work/checker-object" -c user.name=t -c user.email=t@example.invalid commit-tree -m other \
  "$(git -C "$work/checker-object" mktree </dev/null)")
git -C "$work/checker-object" update-ref refs/heads/other "$other"
[[ -z $(git -C "$work/checker-object" for-each-ref --contains "$commit" refs/heads refs/remotes refs/tags) ]] ||
  fail "the object-only clone still has a branch or tag holding the commit"
# A rebuild that cannot be configured here: the compiler fails (a failing
# script bound over it in a mount namespace).
printf '#!/bin/sh\nexit 1\n' >"$work/failing-compiler"
chmod +x "$work/failing-compiler"
no_compiler=(in_namespace 'mount --bind "$1" /usr/bin/i686-w64-mingw32-g++' "$work/failing-compiler" --)
# A full temporary folder: a tmpfs of 256 KiB.
mkdir -p "$work/small-tmp"
small_tmp=(in_namespace 'mount -t tmpfs -o size=256k tmpfs "$1"' "$work/small-tmp" -- env TMPDIR="$work/small-tmp")
# A checker whose toolchain comes from another Debian release: its package
# database (a copy bound over dpkg's) lists another version of cmake, Debian
# 13's, or Debian 12's where this machine is a Debian 13.
cmake_here=$(dpkg-query -W -f='${Version}' cmake)
cmake_other=3.31.6-2
[[ $cmake_here != "$cmake_other" ]] || cmake_other=3.25.1-1
awk -v other="$cmake_other" '/^Package: /{p = ($2 == "cmake")} p && /^Version: /{$0 = "Version: " other} {print}' \
  /var/lib/dpkg/status >"$work/dpkg-status-other-release"
other_release=(in_namespace 'mount --bind "$1" /var/lib/dpkg/status' "$work/dpkg-status-other-release" --)
# name | check-release.sh | wrapper | options | status | what the last line says
cases=(
  "commit-on-no-branch-or-tag|$work/checker-object/scripts/check-release.sh|none||3|cannot conclude: commit $commit, which the release was built from, is on no branch or tag of this clone"
  "ref-that-does-not-hold-it|$work/checker-object/scripts/check-release.sh|none|--ref other|3|cannot conclude: commit $commit, which the release was built from, is not on refs/heads/other"
  "ref-of-a-pull-request|$work/checker-object/scripts/check-release.sh|none|--ref refs/pull/1/head|0|ok: .*unsigned is commit $commit \\($exe, on refs/pull/1/head\\) unsigned"
  "full-temporary-folder|$check|small_tmp||3|cannot conclude: .*the check cannot go on here: .*No space left on device"
  "rebuild-cannot-configure|$check|no_compiler||3|cannot conclude: the rebuild of commit $commit cannot be configured here"
  "toolchain-of-another-debian-release|$check|other_release||3|cannot conclude: .*the program was built with cmake ${cmake_here//./\\.}, this machine has cmake ${cmake_other//./\\.}: install that version"
)
for case_spec in "${cases[@]}"; do
  IFS='|' read -r name command wrapper options expected_status expected <<<"$case_spec"
  prefix=()
  [[ $wrapper == small_tmp ]] && prefix=("${small_tmp[@]}")
  [[ $wrapper == no_compiler ]] && prefix=("${no_compiler[@]}")
  [[ $wrapper == other_release ]] && prefix=("${other_release[@]}")
  # shellcheck disable=SC2086  # options: none or two words
  run_case "$work/$name.log" "${prefix[@]}" "$command" $options --report "$work/$name.json" "$work/unsigned"
  if grep -q Traceback "$work/$name.log"; then
    fail "$name: a traceback: $(cat "$work/$name.log")"
  elif [[ $wrapper == other_release ]] && grep -q "rebuilding commit" "$work/$name.log"; then
    fail "$name: the check rebuilt with a toolchain it knows differs: $(cat "$work/$name.log")"
  elif expect_result "$name" "$status" "$work/$name.log" "$expected_status" "^check-release.sh: $expected"; then
    verdict=$(report_verdict "$work/$name.json")
    [[ $verdict == "$( ((expected_status == 3)) && echo cannot-conclude || echo this-source)" ]] ||
      fail "$name: the report says $verdict"
  fi
done

# --- a check stopped during its rebuild --------------------------------------------
# TERM to the check alone, and Ctrl-C to its process group, once the rebuild
# runs: 143 and 130 within seconds, no process of the rebuild left (found
# by the temporary folder on their command lines), the temporary folder
# empty.
# name | signal | sent to (process: the check alone; group: its process group) | status
for row in "term-to-check|TERM|process|143" "ctrl-c-to-group|INT|group|130"; do
  IFS='|' read -r name sig target expected <<<"$row"
  mkdir -p "$work/$name-tmp"
  start_in_group pid "$work/$name.log" env TMPDIR="$work/$name-tmp" "$check" "$work/unsigned"
  # (pecheck is built first, then the rebuild configures: minutes on a busy
  # machine; the compiler then names the rebuild's sources)
  wait_for 900 "$name: the rebuild to compile" pgrep -f "$work/$name-tmp/check-release\.[^/]*/rebuild/source/src" ||
    echo "$name: $(cat "$work/$name.log")"
  sleep 2
  interrupt "$name" "$sig" "$target" "$pid" 30
  sleep 0.2
  # Processes that name the temporary folder or work in it (make does).
  left=$(pgrep -af "$work/$name-tmp" || true)
  for p in /proc/[0-9]*; do
    cwd=$(readlink "$p/cwd" 2>/dev/null) || continue
    [[ $cwd == "$work/$name-tmp"* ]] && left+=" ${p#/proc/}: $(tr '\0' ' ' <"$p/cmdline" 2>/dev/null)"
  done
  if ((status != expected)); then
    fail "$name: exit status $status, expected $expected: $(cat "$work/$name.log")"
  elif ((elapsed_ms > 7000)); then
    fail "$name: it took $elapsed_ms ms to end"
  elif [[ -n ${left// /} ]]; then
    fail "$name: processes outlive the check: $left"
  elif [[ -n $(ls -A "$work/$name-tmp") ]]; then
    fail "$name: temporary folders left: $(ls -A "$work/$name-tmp")"
  else
    echo "$name: status $status after $elapsed_ms ms: $(tail -n 1 "$work/$name.log")"
  fi
  pkill -f "$work/$name-tmp" 2>/dev/null || true
done

finish_test
