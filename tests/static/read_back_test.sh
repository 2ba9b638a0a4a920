#!/usr/bin/env bash
# pecheck reads the launcher back: --extract gives the banner and icon files
# and the version-info.txt this build was given and wrote, byte for byte, from
# the program file alone, signed or not; --signature tells the build (unsigned)
# from a copy signed here with a throw-away key, and refuses a signature that
# runs past the end of its file; a program without pictures or version
# information is refused with what it lacks, and nothing is written.
#   read_back_test.sh PECHECK LAUNCHER BANNER ICON VERSION_INFO PROGRAM_WITHOUT_RESOURCES
set -euo pipefail
pecheck=$1 launcher=$2 banner=$3 icon=$4 version_info=$5 bare=$6
# The work folder, the failure count and the summary line, as the release
# tests have them.
source "$(dirname "$0")/../test_lib.sh"
begin_test read_back_test

# expect_status STATUS LOG COMMAND...: runs COMMAND, its output into LOG.
expect_status() {
  local want=$1 log=$2 status=0
  shift 2
  "$@" >"$log" 2>&1 || status=$?
  cat "$log"
  [[ $status == "$want" ]] || fail "$*: exit status $status, expected $want"
}

# same_as_build DIR WHAT: the three files in DIR are the build's.
same_as_build() {
  cmp "$1/banner.bmp" "$banner" || fail "$2: banner.bmp is not the banner given to the build"
  cmp "$1/icon.ico" "$icon" || fail "$2: icon.ico is not the icon given to the build"
  cmp "$1/version-info.txt" "$version_info" || fail "$2: version-info.txt is not the build's"
}

# --- the build's program ----------------------------------------------------
mkdir "$work/unsigned"
expect_status 0 "$work/log" "$pecheck" --extract "$work/unsigned" "$launcher"
same_as_build "$work/unsigned" "the build"
expect_status 1 "$work/log" "$pecheck" --signature "$launcher"
grep -qxF "pecheck: unsigned: $launcher" "$work/log" || fail "the build is not said to be unsigned"

# --- a signed copy --------------------------------------------------------------
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" -days 2 \
  -subj "/CN=read-back test" -addext extendedKeyUsage=codeSigning 2>/dev/null
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -in "$launcher" -out "$work/signed.exe" >/dev/null
size=$(stat -c %s "$launcher")
signed_size=$(stat -c %s "$work/signed.exe")
expect_status 0 "$work/log" "$pecheck" --signature "$work/signed.exe"
# The certificate table is what signing appended to the program's bytes.
grep -qxF "pecheck: signed: $work/signed.exe: security directory at file offset $size, $((signed_size - size)) bytes" \
  "$work/log" || fail "the signed copy is not said to be signed where its certificate table is"
mkdir "$work/signed"
expect_status 0 "$work/log" "$pecheck" --extract "$work/signed" "$work/signed.exe"
same_as_build "$work/signed" "the signed copy"

# --- refusals ---------------------------------------------------------------------
head -c $((signed_size - 8)) "$work/signed.exe" >"$work/cut.exe"
expect_status 2 "$work/log" "$pecheck" --signature "$work/cut.exe"
grep -q "cut.exe: the security directory (file offset $size, .*) runs past the end of the $((signed_size - 8))-byte file" \
  "$work/log" || fail "the cut signature is not refused with where it runs"
mkdir "$work/bare"
expect_status 1 "$work/log" "$pecheck" --extract "$work/bare" "$bare"
for lacks in "no banner: expected one RCDATA resource TFORM1, found 0" "no icon: expected one RCDATA resource TFORM1" \
    "no version information: expected one RT_VERSION resource, found 0"; do
  grep -qF "pecheck: missing: $bare: $lacks" "$work/log" || fail "the bare program is not said to have $lacks"
done
[[ -z $(ls -A "$work/bare") ]] || fail "--extract wrote files for a program that lacks them: $(ls -A "$work/bare")"

finish_test
