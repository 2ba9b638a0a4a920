#!/usr/bin/env bash
# Makes a release of the launcher: a new folder with the program file (signed
# when a key is given), an autorun.inf that opens it and shows its icon, and
# SHA256SUMS; given the vendor's setup folder, also the disc image.
#
#   scripts/release.sh [--program FILE] [--setup DIR] [--volume NAME] [signing options] OUT_DIR
#
#   OUT_DIR          the release folder to make; it must not exist yet (or be empty)
#   --program FILE   the unsigned program file (default: the win32 build's,
#                    build/win32/src/launcher/<LAUNCHER_OUTPUT_NAME>.exe)
#   --setup DIR      the vendor's setup folder; it must hold Start.Exe, the
#                    program the launcher's Next starts. With it, OUT_DIR also
#                    gets disc.iso: ISO 9660 with Joliet names (letter case
#                    kept), the program file and autorun.inf at its root
#                    beside the setup folder's content
#   --volume NAME    the disc's volume name: A-Z, 0-9 and _, at most 32 (default SETUP)
#   signing options  as scripts/sign.sh takes them (--pkcs12 FILE, or
#                    --pkcs11-module/--pkcs11-key/--cert, --timestamp URL, ...);
#                    the password or PIN as sign.sh takes it (SIGN_PASSWORD,
#                    SIGN_PIN or --secret-file). Without a key the release is unsigned.
#
# SHA256SUMS lists every other file of the folder (sha256sum -c SHA256SUMS).
# The release is made in a temporary folder beside OUT_DIR and renamed only
# when complete: on any failure no OUT_DIR (nor part of it) remains.
set -euo pipefail

source "$(dirname "$0")/release-cli.sh"
root=$(cd "$(dirname "$0")/.." && pwd)

program= setup= volume=SETUP
sign_options=()
signing=no
args=()
while (($#)); do
  case $1 in
    --program | --setup | --volume)
      (($# >= 2)) || { echo "$me: error: $1 needs a value" >&2; usage; }
      case $1 in
        --program) program=$2 ;;
        --setup) setup=$2 ;;
        --volume) volume=$2 ;;
      esac
      shift 2 ;;
    --pkcs12 | --pkcs11-module | --pkcs11-key | --cert | --pkcs11-engine | --timestamp | --timestamp-wait | \
    --description | --url | --secret-file)
      (($# >= 2)) || { echo "$me: error: $1 needs a value" >&2; usage; }
      case $1 in --pkcs12 | --pkcs11-module | --pkcs11-key) signing=yes ;; esac
      sign_options+=("$1" "$2")
      shift 2 ;;
    -h | --help) usage ;;
    -*) echo "$me: error: unknown option $1" >&2; usage ;;
    *) args+=("$1"); shift ;;
  esac
done
((${#args[@]} == 1)) || { echo "$me: error: give the release folder to make" >&2; usage; }
out=${args[0]}

if [[ -z $program ]]; then
  name=$(sed -n 's/^LAUNCHER_OUTPUT_NAME:[A-Z]*=//p' "$root/build/win32/CMakeCache.txt" 2>/dev/null || true)
  program=$root/build/win32/src/launcher/${name:-Setup}.exe
fi
[[ -f $program ]] || die "program file not found: $program (build it: cmake --preset win32 && cmake --build --preset win32)"
[[ $(head -c 2 "$program") == MZ ]] || die "$program is not a Windows program file (no MZ header)"
if [[ $signing == no ]] && ((${#sign_options[@]})); then
  die "signing options without a key: give --pkcs12, or --pkcs11-module with --pkcs11-key"
fi
if osslsigncode extract-signature -in "$program" -out /dev/null >/dev/null 2>&1; then
  die "$program is already signed: give the program file as the build writes it"
fi
exe=$(basename -- "$program")

if [[ -e $out ]]; then
  [[ -d $out && -z $(ls -A -- "$out") ]] || die "the release folder $out exists and is not empty: give a new one"
fi
parent=$(dirname -- "$out")
[[ -d $parent ]] || die "the folder for the release does not exist: $parent"

if [[ -n $setup ]]; then
  [[ -d $setup ]] || die "setup folder not found: $setup"
  # Next starts Start.Exe from the disc's root; Windows finds it whatever the
  # letter case, so another spelling of the name is accepted.
  start=$(find "$setup" -mindepth 1 -maxdepth 1 -iname Start.Exe -print -quit)
  [[ -n $start ]] || die "the setup folder $setup holds no Start.Exe, the program the launcher's Next starts"
  [[ -f $start ]] || die "$start is not a file: Start.Exe must be the setup program"
  for taken in "$exe" autorun.inf; do
    clash=$(find "$setup" -mindepth 1 -maxdepth 1 -iname "$taken" -print -quit)
    [[ -z $clash ]] || die "the setup folder holds $(basename -- "$clash"), which the release puts at the disc's root"
  done
  [[ $volume =~ ^[A-Z0-9_]{1,32}$ ]] || die "--volume must be 1 to 32 of A-Z, 0-9 and _, found '$volume'"
  command -v xorriso >/dev/null || die "xorriso is not installed"
fi

staging=$(mktemp -d "$parent/.$(basename -- "$out").making.XXXXXX")
trap 'rm -rf "$staging"' EXIT
trap 'exit 1' INT TERM HUP

if [[ $signing == yes ]]; then
  "$root/scripts/sign.sh" "${sign_options[@]}" "$program" "$staging/$exe" || die "signing failed (see above); no release made"
else
  cp -- "$program" "$staging/$exe"
fi
chmod 0644 "$staging/$exe"

# AutoPlay (where it is allowed) starts the program from the disc's root, and
# Explorer shows the program's first icon for the drive.
printf '[autorun]\r\nopen=%s\r\nicon=%s,0\r\n' "$exe" "$exe" >"$staging/autorun.inf"

if [[ -n $setup ]]; then
  # Joliet names keep letter case and long names for Windows; no Rock Ridge,
  # which Windows ignores. The setup folder's content, then the two files at
  # the root.
  xorriso -no_rc -report_about SORRY -outdev "$staging/disc.iso" -volid "$volume" -joliet on -rockridge off \
    -map "$setup" / -map "$staging/$exe" "/$exe" -map "$staging/autorun.inf" /autorun.inf \
    >"$staging/xorriso.log" 2>&1 || die "xorriso could not make the disc image: $(tail -n 3 "$staging/xorriso.log")"
  rm -f "$staging/xorriso.log"
fi

(cd "$staging" && find . -maxdepth 1 -type f ! -name SHA256SUMS -printf '%P\n' | LC_ALL=C sort |
  xargs -d '\n' sha256sum -- >SHA256SUMS)
chmod 0755 "$staging"
[[ ! -d $out ]] || rmdir -- "$out"
mv -T -- "$staging" "$out"
trap - EXIT
echo "$me: release in $out:$(cd "$out" && printf ' %s' *)${setup:+ (disc.iso: $exe and autorun.inf beside the content of $setup)}"
