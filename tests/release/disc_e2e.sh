#!/usr/bin/env bash
# The signed release under Wine, as a person meets it: a release made by
# scripts/release.sh (signed with throw-away keys made here) from a setup
# folder whose Start.Exe is the end-to-end probe; its disc image read back and
# given to Wine as CD-ROM drive D:, the launcher started from the drive's root
# as AutoPlay starts it, and Next starting D:\Start.Exe (e2e filter Disc.*).
# Then the signed program file from an ordinary folder: the window appears
# and Next starts Start.Exe (LaunchSetup.PlainFolder*).
#   disc_e2e.sh PREFIXES E2E_TESTS.exe LAUNCHER.exe [BANNER.bmp]
set -euo pipefail
prefixes=$1 tests_exe=$2 launcher=$3 banner=${4:-}
here=$(cd "$(dirname "$0")" && pwd)
run_e2e=$here/../e2e/run_e2e.sh
source "$here/../../scripts/exit-actions.sh"
work=$(mktemp -d /tmp/launcher-disc-e2e.XXXXXX)
on_exit rm -rf -- "$work"

SIGN_PASSWORD=$(openssl rand -hex 16)
export SIGN_PASSWORD
"$here/make_pki.sh" "$work/pki"

# The vendor's setup folder: the probe as Start.Exe, beside a driver folder.
mkdir -p "$work/setup/Drivers"
cp "$(dirname "$tests_exe")/probe_start.exe" "$work/setup/Start.Exe"
printf '[Version]\r\n' >"$work/setup/Drivers/Quorvane.inf"
# release.sh takes only a program built from a commit without uncommitted
# changes. While this source is being worked on, its build is not one: then
# the case is skipped, saying so, except in CI, whose clone is always clean.
status=0
"$here/../../scripts/release.sh" --program "$launcher" --setup "$work/setup" --volume QUORVANE \
  --pkcs12 "$work/pki/signer.p12" "$work/release" >"$work/release.log" 2>&1 || status=$?
unset SIGN_PASSWORD
cat "$work/release.log"
if ((status)); then
  if [[ ${CI:-} != true ]] && grep -q 'built from a work tree with uncommitted changes' "$work/release.log"; then
    echo "disc_e2e: skipped: the launcher was built from uncommitted changes, which release.sh refuses; commit and build again"
    exit 77
  fi
  exit "$status"
fi
osirrox -indev "$work/release/disc.iso" -joliet on -extract / "$work/disc" >/dev/null 2>&1
unpacked="$work/Quorvane Driver 2.1"
LC_ALL=C.UTF-8 unzip -q "$work/release/disc.zip" -d "$unpacked"
for file in Setup.exe autorun.inf Start.Exe Drivers/Quorvane.inf; do
  [[ -f $work/disc/$file ]] || { echo "disc_e2e: $file is not on the disc" >&2; exit 1; }
  cmp -s "$work/disc/$file" "$unpacked/$file" || { echo "disc_e2e: $file in the zip is not the disc's" >&2; exit 1; }
done

E2E_CDROM=$work/disc "$run_e2e" "$prefixes" font 1024x768 'Disc.*' "$tests_exe" "$work/disc/Setup.exe" ${banner:+"$banner"}
"$run_e2e" "$prefixes" font 1024x768 'LaunchSetup.PlainFolder*' "$tests_exe" "$work/release/Setup.exe" ${banner:+"$banner"}
"$run_e2e" "$prefixes" font 1024x768 'Download.*' "$tests_exe" "$unpacked/Setup.exe" ${banner:+"$banner"}
echo "disc_e2e: the signed launcher ran from the disc, from a folder and from the unpacked zip"
