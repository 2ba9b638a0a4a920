#!/usr/bin/env bash
# Forged releases: each row copies one of the vendor's honest releases (with
# a disc and its zip; unsigned, or signed and time-stamped with throw-away
# keys), changes one thing the way a forger would, remakes SHA256SUMS (and
# the disc or the zip where the forger needs them to agree) and runs
# scripts/check-release.sh on it. Every one must end with status 1 and say
# what is wrong; those caught before the rebuild must not rebuild (their
# JSON report has no rebuild step), and a changed byte of code is caught by
# the rebuild with the section named. Where a row spoils the program's
# signature, osslsigncode's verify runs beside the check: it must refuse the
# file too, but where the row says it accepts it (a nested signature that
# verifies beside a broken primary one, which it accepts by design; a time
# stamp over other bytes, whose imprint it does not compare).
#   forged_test.sh SNAPSHOT_DIR
set -euo pipefail
snapshot=$1
source "$(dirname "$0")/../test_lib.sh"
begin_test forged_test
vendor=$snapshot/vendor
program=$vendor/build/win32/src/launcher/AcmeSetup.exe
exe=AcmeSetup.exe
check=$vendor/scripts/check-release.sh
py() { /usr/bin/python3 -I -c "import sys; sys.path.insert(0, '$vendor/scripts'); $1" "${@:2}"; }

# The vendor's honest release.
setup=$work/setup
mkdir -p "$setup/Drivers"
printf 'MZ stands in for the setup program\n' >"$setup/Start.Exe"
printf '[Version]\r\n' >"$setup/Drivers/Acme.inf"
"$vendor/scripts/release.sh" --unsigned --program "$program" --setup "$setup" --volume ACME_DRIVER \
  "$work/release" >"$work/release.log" 2>&1 || { fail "the vendor's release: $(cat "$work/release.log")"; finish_test; }
epoch=$(sed -n 's/^Source-Date-Epoch: //p' "$work/release/BUILDINFO")
# The vendor's honest signed release, time-stamped.
make_test_pki
start_tsa tsa
"$vendor/scripts/release.sh" --pkcs12 "$pki/signer.p12" --timestamp "$tsa" --ca "$pki/tsa-root.pem" \
  --program "$program" --setup "$setup" --volume ACME_DRIVER "$work/signed" >"$work/signed.log" 2>&1 ||
  { fail "the vendor's signed release: $(cat "$work/signed.log")"; finish_test; }
roots=(--ca "$pki/ca.pem" --ca "$pki/tsa-root.pem")
vendor_fingerprint=$(openssl x509 -in "$pki/signer.pem" -noout -fingerprint -sha256 | cut -d= -f2)

# copy_release NAME [RELEASE]: a copy of the honest release (default: the
# unsigned one) to spoil; prints its folder.
copy_release() {
  cp -a "$work/${2:-release}" "$work/$1"
  echo "$work/$1"
}
sign_detached() { "$vendor/scripts/sign.sh" --detached "$@" >>"$work/sign.log" 2>&1; }
forge() { /usr/bin/python3 -I "$here/forge_signature.py" "$@"; }
# ossl_sign KEY IN OUT [options]: IN signed by osslsigncode itself, with
# what sign.sh refuses to sign with (the password through a descriptor).
ossl_sign() {
  osslsigncode sign -h sha256 -pkcs12 "$pki/$1.p12" -readpass /dev/fd/3 "${@:4}" -in "$2" -out "$3" \
    3<<<"$SIGN_PASSWORD" >>"$work/sign.log" 2>&1
}
# resum FOLDER: SHA256SUMS made anew, as release.sh makes it.
resum() { py 'from releasing import record; record.write_sums(sys.argv[1])' "$1"; }
# disc_tree FOLDER OUT: the disc's content of the release FOLDER, read back.
disc_tree() {
  mkdir -p "$work/read-work"
  py 'from releasing import disc; disc.read_disc(sys.argv[1], sys.argv[2], sys.argv[3])' \
    "$1/disc.iso" "$2" "$work/read-work"
}
# raw_disc TREE FOLDER [XORRISO-ARG]...: FOLDER/disc.iso made of TREE as it
# is, with the release's own xorriso settings but none of its refusals
# (xorriso writes names that differ only in letter case, or that Windows
# strips), and the extra arguments (-hide joliet PATH, say).
raw_disc() {
  rm -f "$2/disc.iso"
  SOURCE_DATE_EPOCH=$epoch xorriso -no_rc -local_charset UTF-8 -report_about SORRY -outdev "$2/disc.iso" \
    -volid ACME_DRIVER -compliance joliet_utf16 -joliet on -rockridge off \
    -volume_date all_file_dates "=$epoch" -iso_nowtime "=$epoch" -map "$1" / "${@:3}" >"$work/xorriso.log" 2>&1
}
# remake_zip TREE FOLDER: FOLDER/disc.zip made of TREE by the release's own code.
remake_zip() {
  rm -f "$2/disc.zip"
  py 'from releasing import disc; disc.make_zip(sys.argv[1], int(sys.argv[2]), sys.argv[3])' "$1" "$epoch" "$2/disc.zip"
}
# raw_zip TREE FOLDER [deflated]: FOLDER/disc.zip of TREE as it is, by
# Python's zipfile, for trees the release's own code refuses (names that
# differ only in case), entries stored or deflated.
raw_zip() {
  rm -f "$2/disc.zip"
  /usr/bin/python3 -I - "$1" "$2/disc.zip" "${3:-stored}" <<'EOF_ZIP'
import os, sys, zipfile
root, out = sys.argv[1], sys.argv[2]
method = zipfile.ZIP_DEFLATED if sys.argv[3] == "deflated" else zipfile.ZIP_STORED
with zipfile.ZipFile(out, "w", method) as archive:
    for parent, folders, files in os.walk(root):
        folders.sort()
        for name in sorted(files):
            path = os.path.join(parent, name)
            archive.write(path, os.path.relpath(path, root))
EOF_ZIP
}
# change_code FILE: the first byte of FILE's .text section changed.
change_code() {
  py '
from releasing import pediff
data = bytearray(open(sys.argv[1], "rb").read())
text = next(s for s in pediff.PEFile(bytes(data)).sections if s.name == ".text")
data[text.raw_offset] ^= 0x01
open(sys.argv[1], "wb").write(data)' "$1"
}

# AUTORUN.INF opening another program, beside autorun.inf on the disc.
f=$(copy_release disc-autorun-upper-case)
disc_tree "$f" "$work/t1"
printf '[autorun]\r\nopen=Other.exe\r\n' >"$work/t1/AUTORUN.INF"
raw_disc "$work/t1" "$f"; raw_zip "$work/t1" "$f"; resum "$f"
# autorun.inf rewritten, in the folder and on the disc (and in the zip).
g=$(copy_release autorun-rewritten)
disc_tree "$g" "$work/t2"
printf '[autorun]\r\nopen=Other.exe\r\nicon=%s,0\r\n' "$exe" | tee "$work/t2/autorun.inf" >"$g/autorun.inf"
raw_disc "$work/t2" "$g"; remake_zip "$work/t2" "$g"; resum "$g"
# A second SETUP program: the launcher under another letter case.
h=$(copy_release second-program-on-disc)
disc_tree "$h" "$work/t3"
printf 'MZ other\n' >"$work/t3/ACMESETUP.EXE"
raw_disc "$work/t3" "$h"; raw_zip "$work/t3" "$h"; resum "$h"
# BUILDINFO says another company, or another banner.
i=$(copy_release buildinfo-value)
sed -i 's/^Value-CompanyName: .*/Value-CompanyName: Other Devices/' "$i/BUILDINFO"; resum "$i"
j=$(copy_release buildinfo-banner-digest)
sed -i "s/^Banner-SHA256: .*/Banner-SHA256: $(printf 'other' | sha256sum | cut -c1-64)/" "$j/BUILDINFO"; resum "$j"
# BUILDINFO says signed; the program is not.
k=$(copy_release buildinfo-says-signed)
sed -i 's/^Signed: no/Signed: yes/' "$k/BUILDINFO"; resum "$k"
# A changed program with a bogus toolchain line that would ask for "cannot conclude".
l=$(copy_release bogus-toolchain-changed-program)
sed -i '0,/^Toolchain: cmake .*/s//Toolchain: cmake 0/' "$l/BUILDRECORD"
grep -qx 'Toolchain: cmake 0' "$l/BUILDRECORD" || fail "bogus-toolchain: BUILDRECORD has no cmake line: $(cat "$l/BUILDRECORD")"
change_code "$l/$exe"; resum "$l"
# BUILDRECORD alone changed.
m=$(copy_release buildrecord-alone)
printf 'Extra-Flags: CMAKE_CXX_FLAGS=-g\n' >>"$m/BUILDRECORD"; resum "$m"
# SHA256SUMS naming ../x (with a file there to read).
n=$(copy_release sums-name-outside)
printf 'outside\n' >"$work/x"
printf '%s  ../x\n' "$(sha256sum <"$work/x" | cut -c1-64)" >>"$n/SHA256SUMS"
# A file the sums do not list.
o=$(copy_release unlisted-file)
printf 'read me\n' >"$o/README.txt"
# autorun.inf a symbolic link (to the same bytes).
p=$(copy_release symlink)
mv "$p/autorun.inf" "$work/autorun-target.inf"
ln -s "$work/autorun-target.inf" "$p/autorun.inf"
# The zip with one file of the disc's content changed.
q=$(copy_release zip-one-file-changed)
disc_tree "$q" "$work/t4"
printf 'MZ another setup program\n' >"$work/t4/Start.Exe"
remake_zip "$work/t4" "$q"; resum "$q"
# The disc image with another volume name than BUILDINFO's.
r=$(copy_release disc-other-volume)
disc_tree "$r" "$work/t5"
SOURCE_DATE_EPOCH=$epoch xorriso -no_rc -local_charset UTF-8 -report_about SORRY -outdev "$r/disc.iso.new" \
  -volid OTHER -compliance joliet_utf16 -joliet on -rockridge off \
  -volume_date all_file_dates "=$epoch" -iso_nowtime "=$epoch" -map "$work/t5" / >"$work/xorriso.log" 2>&1
mv "$r/disc.iso.new" "$r/disc.iso"; resum "$r"
# One byte of code changed, the disc and the zip made again around it: only
# the rebuild tells.
s=$(copy_release code-byte)
change_code "$s/$exe"
disc_tree "$s" "$work/t6"
cp "$s/$exe" "$work/t6/$exe"
raw_disc "$work/t6" "$s"; remake_zip "$work/t6" "$s"; resum "$s"
# Names Windows does not keep, beside the files they stand for: on the disc
# and in the zip (the disc's refusal comes first), or in the zip alone.
# name | the file added to the disc's content
windows_names=(
  "trailing-dot|Start.Exe."
  "trailing-blank|Start.Exe "
  "alias-8.3|ACMESE~1.EXE"
  "device|Drivers/aux.inf"
)
for row in "${windows_names[@]}"; do
  IFS='|' read -r kind added <<<"$row"
  t=$(copy_release "disc-name-$kind")
  disc_tree "$t" "$work/tree-disc-$kind"
  printf 'MZ the forger'"'"'s program\n' >"$work/tree-disc-$kind/$added"
  raw_disc "$work/tree-disc-$kind" "$t"; raw_zip "$work/tree-disc-$kind" "$t"; resum "$t"
  z=$(copy_release "zip-name-$kind")
  disc_tree "$z" "$work/tree-zip-$kind"
  printf 'MZ the forger'"'"'s program\n' >"$work/tree-zip-$kind/$added"
  raw_zip "$work/tree-zip-$kind" "$z"; resum "$z"
done
# A file hidden from the Joliet tree (Windows reads that one), with the
# Release-Tool line edited so that a disc made again with other tools could
# only make the check inconclusive: the structure alone is a forgery.
joliet=$(copy_release joliet-hidden-release-tool-edited)
disc_tree "$joliet" "$work/t-joliet"
printf 'MZ hidden\n' >"$work/t-joliet/Hidden.exe"
raw_disc "$work/t-joliet" "$joliet" -hide joliet /Hidden.exe
sed -i '0,/^Release-Tool: xorriso .*/s//Release-Tool: xorriso 0.0-forged/' "$joliet/BUILDINFO"
grep -qx 'Release-Tool: xorriso 0.0-forged' "$joliet/BUILDINFO" || fail "joliet-hidden: BUILDINFO has no xorriso line"
resum "$joliet"
# The zip's entries deflated (a zip bomb's first step), and a zip whose
# local header names another file than its central directory.
deflated=$(copy_release zip-deflated)
disc_tree "$deflated" "$work/t-deflated"
raw_zip "$work/t-deflated" "$deflated" deflated; resum "$deflated"
disagree=$(copy_release zip-headers-disagree)
py '
data = bytearray(open(sys.argv[1], "rb").read())
at = data.index(b"PK\x03\x04")
name_length = int.from_bytes(data[at + 26:at + 28], "little")
name = bytes(data[at + 30:at + 30 + name_length])
data[at + 30:at + 30 + name_length] = name.swapcase()
assert name.swapcase() != name, name
open(sys.argv[1], "wb").write(data)' "$disagree/disc.zip"
resum "$disagree"
# Refusals that name a file of the release: the folder given, not the
# check's private copy. BUILDRECORD of another format; a disc without the
# setup program.
not_record=$(copy_release buildrecord-not-a-record)
sed -i 's/^Format: quorvane-launcher-build 1$/Format: quorvane-launcher-build 9/' "$not_record/BUILDRECORD"; resum "$not_record"
no_start=$(copy_release disc-without-start)
disc_tree "$no_start" "$work/t-no-start"
rm "$work/t-no-start/Start.Exe"
raw_disc "$work/t-no-start" "$no_start"; remake_zip "$work/t-no-start" "$no_start"; resum "$no_start"

# --- forged from the signed release ---------------------------------------------------
# The setup program swapped on the disc and in the zip, the sums made anew.
t=$(copy_release signed-setup-swapped signed)
disc_tree "$t" "$work/t7"
printf 'MZ the forger'"'"'s setup program\n' >"$work/t7/Start.Exe"
raw_disc "$work/t7" "$t"; remake_zip "$work/t7" "$t"; resum "$t"
# SHA256SUMS signed anew with another valid key (another vendor's).
u=$(copy_release signed-sums-other-key signed)
rm "$u/SHA256SUMS.p7s"
sign_detached --pkcs12 "$pki/other.p12" "$u/SHA256SUMS" "$u/SHA256SUMS.p7s"
# SHA256SUMS.p7s taken away.
v=$(copy_release signed-sums-signature-removed signed)
rm "$v/SHA256SUMS.p7s"
# The program and the sums signed by another vendor, everything else as it was.
w=$(copy_release signed-by-another signed)
rm "$w/$exe" "$w/SHA256SUMS.p7s"
ossl_sign other "$program" "$w/$exe"
disc_tree "$w" "$work/t8"; cp "$w/$exe" "$work/t8/$exe"
raw_disc "$work/t8" "$w"; remake_zip "$work/t8" "$w"; resum "$w"
sign_detached --pkcs12 "$pki/other.p12" "$w/SHA256SUMS" "$w/SHA256SUMS.p7s"
# The program's signature spoiled, SHA256SUMS made anew (its signature then
# fails too, but the program's is checked first and named).
# spoil NAME COMMAND: a copy of the signed release whose program COMMAND
# (given IN and OUT) writes anew; prints the folder.
spoil() {
  local folder
  folder=$(copy_release "$1" signed)
  "${@:2}" "$folder/$exe" "$work/$1.exe" && mv "$work/$1.exe" "$folder/$exe"
  resum "$folder"
  echo "$folder"
}
nest_other() { ossl_sign other "$1" "$2" -nest; }
flip_nested() { nest_other "$1" "$work/nested.exe" && forge flip-signature "$work/nested.exe" "$2" && rm "$work/nested.exe"; }
sign_no_eku() { ossl_sign no-eku "$program" "$2"; }
sign_expired() { ossl_sign expired "$program" "$2" -ts "$tsa"; }
stamp_other() {
  ossl_sign other "$program" "$work/other-stamped.exe" -ts "$tsa"
  forge move-time-stamp "$1" "$work/other-stamped.exe" "$2"
}
x1=$(spoil primary-byte-flipped forge flip-signature)
x2=$(spoil nested-signature-added nest_other)
x3=$(spoil broken-primary-valid-nested flip_nested)
x4=$(spoil bytes-after-certificate-table forge append)
x5=$(spoil second-table-entry forge second-entry)
x6=$(spoil no-code-signing-purpose sign_no_eku)
x7=$(spoil expired-at-time-stamp sign_expired)
x8=$(spoil time-stamp-over-other-bytes stamp_other)
unsigned_fingerprint=$(tr -d : <<<"$vendor_fingerprint" | tr 'A-F' 'a-f')

# name | folder | the rebuild runs | what the error says
cases=(
  "disc-autorun-upper-case|$f|no|disc.iso.*(AUTORUN.INF|autorun.inf).*(AUTORUN.INF|autorun.inf)"
  "autorun-rewritten|$g|no|autorun.inf is not the one release.sh writes for $exe"
  "second-program-on-disc|$h|no|disc.iso.*(ACMESETUP.EXE|$exe).*(ACMESETUP.EXE|$exe)"
  "buildinfo-value|$i|no|BUILDINFO's values are not those of $exe: CompanyName: BUILDINFO 'Other Devices', program 'Acme \\[EU\\]'"
  "buildinfo-banner-digest|$j|no|the banner.bmp in $exe is not the one BUILDINFO's Banner-SHA256 names"
  "buildinfo-says-signed|$k|no|BUILDINFO says Signed: yes, but $exe carries no signature"
  "bogus-toolchain-changed-program|$l|no|BUILDRECORD is not the record of $exe's build"
  "buildrecord-alone|$m|no|BUILDRECORD is not the record of $exe's build"
  "sums-name-outside|$n|no|SHA256SUMS line [0-9]+ names '../x', which has a folder part or '..'"
  "unlisted-file|$o|no|README.txt is not in SHA256SUMS"
  "symlink|$p|no|autorun.inf is a symbolic link"
  "zip-one-file-changed|$q|no|disc.zip does not hold the disc's content .*: Start.Exe differs"
  "disc-other-volume|$r|no|disc.iso is not made of its own content"
  "disc-name-trailing-dot|$work/disc-name-trailing-dot|no|disc.iso: Start.Exe.: Windows strips a trailing dot and opens 'Start.Exe' instead"
  "disc-name-trailing-blank|$work/disc-name-trailing-blank|no|disc.iso: Start.Exe : Windows strips a trailing blank and opens 'Start.Exe' instead"
  "disc-name-alias-8.3|$work/disc-name-alias-8.3|no|disc.iso: ACMESE~1.EXE: it has the shape of a short \\(8.3\\) name"
  "disc-name-device|$work/disc-name-device|no|disc.iso: Drivers/aux.inf: aux is a device name on Windows"
  "zip-name-trailing-dot|$work/zip-name-trailing-dot|no|disc.zip: the entry Start.Exe.: Windows strips a trailing dot"
  "zip-name-trailing-blank|$work/zip-name-trailing-blank|no|disc.zip: the entry Start.Exe : Windows strips a trailing blank"
  "zip-name-alias-8.3|$work/zip-name-alias-8.3|no|disc.zip: the entry ACMESE~1.EXE: it has the shape of a short \\(8.3\\) name"
  "zip-name-device|$work/zip-name-device|no|disc.zip: the entry Drivers/aux.inf: aux is a device name on Windows"
  "joliet-hidden-release-tool-edited|$joliet|no|$joliet/disc.iso: HIDDEN.EXE;1 is hidden from its Joliet tree \\(which Windows reads\\)"
  "zip-deflated|$deflated|no|$deflated/disc.zip: the entry '[^']+' is not stored \\(compression method 8\\): refused before anything is inflated"
  "zip-headers-disagree|$disagree|no|disc.zip: the central directory and the local header of the entry '[^']+' disagree"
  "buildrecord-not-a-record|$not_record|no|$not_record/BUILDRECORD is not a build record: its first line must be 'Format: quorvane-launcher-build 1'"
  "disc-without-start|$no_start|no|$no_start/disc.iso holds no Start.Exe, the program the launcher's Next starts"
  "code-byte|$s|yes|the release is not this source's build: $exe differs from the rebuild \\(first at byte [0-9]+ \\(0x[0-9a-f]+\\): section \\.text at \\+0x0\\)"
)
# Rows from the signed release: what the error says, with the throw-away roots.
# name | folder | options | what osslsigncode's verify says of the program (-: not run) | what the error says
signed_cases=(
  "signed-setup-swapped|$t||-|SHA256SUMS.p7s is not a valid signature of SHA256SUMS: .*messageDigest is not the digest of what it signs"
  "signed-sums-other-key|$u||-|SHA256SUMS is signed by 'CN=Release Test other' \\(certificate SHA-256 [0-9A-F:]{95}\\), the program by 'CN=Release Test signer'"
  "signed-sums-other-key-pinned|$u|--signer $vendor_fingerprint|-|SHA256SUMS is signed by 'CN=Release Test other'"
  "signed-sums-signature-removed|$v||-|the release holds no SHA256SUMS.p7s"
  "signed-by-another-pinned|$w|--signer $vendor_fingerprint|-|the release is signed by 'CN=Release Test other' \\(certificate SHA-256 [0-9A-F:]{95}\\), which is not the certificate --signer names"
  "unsigned-pinned|$work/release|--signer $unsigned_fingerprint|-|--signer names the vendor's certificate, but the release is unsigned: nothing in it is vouched for by anyone"
  "primary-byte-flipped|$x1||refuses|the signature of $exe does not verify .*: the program's signature was not made by the key of its certificate 'CN=Release Test signer'"
  "nested-signature-added|$x2||accepts|the signature of $exe does not verify .*: the program carries a nested signature beside its own"
  "broken-primary-valid-nested|$x3||accepts|the signature of $exe does not verify .*: the program's signature was not made by the key of its certificate 'CN=Release Test signer'"
  "bytes-after-certificate-table|$x4||refuses|the signature of $exe does not verify .*: the file has 8 bytes after its certificate table"
  "second-table-entry|$x5||refuses|the signature of $exe does not verify .*: the certificate table holds 2 entries"
  "no-code-signing-purpose|$x6||refuses|the signature of $exe does not verify .*: the program's signature's certificate 'CN=Release Test no-eku' is not for code signing"
  "expired-at-time-stamp|$x7||refuses|the signature of $exe does not verify .*: the signature's certificate 'CN=Release Test expired' was not valid at .* \\(valid from 2020-01-01 00:00:00 UTC until 2021-01-01 00:00:00 UTC\\)"
  "time-stamp-over-other-bytes|$x8||accepts|the signature of $exe does not verify .*: the time stamp of the program's signature is not over its signature"
)

# expect_refused_release NAME FOLDER REBUILDS EXPECTED [OPTION...]: the check
# of FOLDER ends with 1, says EXPECTED, reports not-this-source, and rebuilt
# only when REBUILDS says so.
expect_refused_release() {
  local name=$1 folder=$2 rebuilds=$3 expected=$4 status=0 output steps
  output=$("$check" "${@:5}" --report "$work/$name.json" "$folder" 2>&1) || status=$?
  steps=$(/usr/bin/python3 -c 'import json, sys; r = json.load(open(sys.argv[1])); print(r["verdict"], " ".join(s["name"] for s in r["steps"]))' \
    "$work/$name.json" 2>&1 || true)
  if ((status != 1)); then
    fail "$name: exit status $status, expected 1: $output"
  elif ! grep -Eq "^check-release.sh: error: .*$expected" <<<"$output"; then
    fail "$name: the output does not say '$expected': $output"
  elif [[ $steps != not-this-source* ]]; then
    fail "$name: the report does not say not-this-source: $steps"
  elif [[ $rebuilds == no && ($steps == *" rebuild"* || $output == *"rebuilding commit"*) ]]; then
    fail "$name: the check rebuilt a release it had already refused: $steps"
  elif [[ $rebuilds == yes && $steps != *" rebuild"* ]]; then
    fail "$name: refused without the rebuild: $steps"
  else
    echo "$name: $(grep '^check-release.sh: error' <<<"$output")"
  fi
}
for case_spec in "${cases[@]}"; do
  IFS='|' read -r name folder rebuilds expected <<<"$case_spec"
  expect_refused_release "$name" "$folder" "$rebuilds" "$expected"
done
for case_spec in "${signed_cases[@]}"; do
  IFS='|' read -r name folder options osslsigncode_says expected <<<"$case_spec"
  read -r -a options <<<"$options"
  expect_refused_release "$name" "$folder" no "$expected" "${roots[@]}" ${options[@]+"${options[@]}"}
  if [[ $osslsigncode_says != - ]]; then
    cat "$pki/ca.pem" "$pki/tsa-root.pem" >"$work/roots.pem"
    said=refuses
    osslsigncode verify -ignore-crl -CAfile "$work/roots.pem" -TSA-CAfile "$work/roots.pem" -in "$folder/$exe" \
      >"$work/$name.osslsigncode" 2>&1 && said=accepts
    [[ $said == "$osslsigncode_says" ]] ||
      fail "$name: osslsigncode's verify $said the program, expected it $osslsigncode_says: $(cat "$work/$name.osslsigncode")"
  fi
done
# The report of the rebuilt one names the section and the offset.
/usr/bin/python3 - "$work/code-byte.json" <<'EOF' || fail "code-byte: the report's difference: $(cat "$work/code-byte.json")"
import json, sys
difference = json.load(open(sys.argv[1]))["difference"]
assert difference["where"]["section"] == ".text" and difference["where"]["offset_in_section"] == 0, difference
assert difference["ranges"][0][1] - difference["ranges"][0][0] == 1, difference
EOF

finish_test
