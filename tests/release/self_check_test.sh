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
# Each run's JSON report is read back: verdict, commit, the clone's refs that
# hold it, every step.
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

# name | release folder | environment | options | what the verdict line says
cases=(
  "signed-with-disc|$work/signed|plain|--no-revocation --signer $fingerprint|ok: .*signed is commit $commit \\($exe\\) with the signature of 'CN=Release Test signer' \\(certificate SHA-256 $fingerprint, pinned by --signer\\) on its program and on SHA256SUMS, which vouches for every other file, revocation not checked \\(--no-revocation\\), and disc.iso and disc.zip hold it"
  "token-signed|$work/token|plain|--no-revocation --signer $fingerprint_plain|ok: .*token is commit $commit \\($exe\\) with the signature of 'CN=Release Test signer' \\(certificate SHA-256 $fingerprint, pinned by --signer\\) on its program and on SHA256SUMS"
  "unsigned-hostile-values-hostile-checker|$work/unsigned|hostile||ok: .*unsigned is commit $commit \\($exe\\) unsigned \\(BUILDINFO: Signed: no\\), and disc.iso and disc.zip hold it beside the setup content; nothing in it is vouched for by anyone: it only shows that its program is this source's build"
)
for case_spec in "${cases[@]}"; do
  IFS='|' read -r name folder environment options expected <<<"$case_spec"
  [[ -d $folder ]] || { fail "$name: no release to check"; continue; }
  prefix=()
  [[ $environment == hostile ]] && prefix=(env "${hostile[@]}")
  status=0
  # shellcheck disable=SC2086  # options: words without blanks
  output=$("${prefix[@]}" "$check" --ca "$pki/ca.pem" --ca "$pki/tsa-root.pem" $options \
    --report "$work/$name.json" "$folder" 2>&1) || status=$?
  if ((status != 0)); then
    fail "$name: exit status $status, expected 0: $output"
  elif ! grep -Eq "^check-release.sh: $expected" <<<"$output"; then
    fail "$name: the output does not say '$expected': $output"
  elif ! /usr/bin/python3 - "$work/$name.json" "$commit" <<'EOF'; then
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
    fail "$name: the report: $(cat "$work/$name.json")"
  else
    echo "$name: $(grep '^check-release.sh: ok:' <<<"$output")"
  fi
done

finish_test
