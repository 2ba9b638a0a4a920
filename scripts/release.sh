#!/usr/bin/env bash
# Makes a release of the launcher: a new folder with the program file (signed
# when a key is given), an autorun.inf that opens it and shows its icon, the
# build record BUILDINFO and SHA256SUMS; given the vendor's setup folder,
# also the disc image. Anyone can check the folder against this source with
# scripts/check-release.sh.
#
#   scripts/release.sh [--program FILE] [--setup DIR] [--volume NAME] [signing options] OUT_DIR
#
#   OUT_DIR          the release folder to make; it must not exist yet (or be empty)
#   --program FILE   the unsigned program file (default: the win32 build's,
#                    build/win32/src/launcher/<LAUNCHER_OUTPUT_NAME>.exe), built
#                    from a commit of this repository with no uncommitted
#                    changes (it records which)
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
#   --ca FILE        more roots for the signature's check, as sign.sh takes it
#
# BUILDINFO records what a rebuild needs besides the program file itself:
# the commit, the date every date of the disc is (the commit's time), the
# disc's volume name, the values read back from the program file, the
# pictures' digests and the Debian package versions of the toolchain.
# SHA256SUMS lists every other file of the folder (sha256sum -c SHA256SUMS).
# The release is made in a temporary folder beside OUT_DIR and renamed only
# when complete: on any failure no OUT_DIR (nor part of it) remains.
set -euo pipefail

source "$(dirname "$0")/release-cli.sh"
source "$(dirname "$0")/exit-actions.sh"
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
    --description | --url | --secret-file | --ca)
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
# --- what the program file is ---------------------------------------------------
private=$(mktemp -d "${TMPDIR:-/tmp}/release.XXXXXX")
on_exit rm -rf -- "$private"
pecheck=$(find_pecheck "$root" "$private")
status=0
"$pecheck" --signature "$program" >"$private/signature" 2>&1 || status=$?
case $status in
  0) die "$program is already signed: give the program file as the build writes it" ;;
  1) ;;
  *) die "cannot read $program: $(cat "$private/signature")" ;;
esac
mkdir "$private/program"
"$pecheck" --extract "$private/program" "$program" >"$private/extract" 2>&1 ||
  die "cannot read the version information and pictures back from $program: $(cat "$private/extract")"
commit=$(sed -n 's/^SourceCommit=//p' "$private/program/version-info.txt")
case $commit in
  *+modified) die "$program was built from a work tree with uncommitted changes (SourceCommit $commit): nobody could rebuild it; commit them, build again and release that" ;;
  unknown | '') die "$program does not say which commit it was built from (SourceCommit '${commit}'): build it in a git clone of this repository" ;;
esac
[[ $commit =~ ^[0-9a-f]{40}$ ]] || die "$program names no commit (SourceCommit '$commit')"
# The release names the program as the build did (LAUNCHER_OUTPUT_NAME, which
# the configure step keeps to names Windows, a disc and autorun.inf take).
exe=$(sed -n 's/^OriginalFilename=//p' "$private/program/version-info.txt")
[[ -n $exe && $exe != */* ]] || die "$program has no OriginalFilename in its version information"
# The disc's dates are the commit's time, as the record says.
epoch=$(git -C "$root" log -1 --format=%ct "$commit" 2>/dev/null) ||
  die "$program was built from commit $commit, which is not in this repository ($root): make the release in the clone it was built in"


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
on_exit rm -rf -- "$staging"

if [[ $signing == yes ]]; then
  "$root/scripts/sign.sh" "${sign_options[@]}" "$program" "$staging/$exe" || die "signing failed (see above); no release made"
  "$pecheck" --signature "$staging/$exe" >/dev/null 2>&1 || die "sign.sh left $exe unsigned; no release made"
else
  cp -- "$program" "$staging/$exe"
fi
chmod 0644 "$staging/$exe"

# AutoPlay (where it is allowed) starts the program from the disc's root, and
# Explorer shows the program's first icon for the drive.
printf '[autorun]\r\nopen=%s\r\nicon=%s,0\r\n' "$exe" "$exe" >"$staging/autorun.inf"

if [[ -n $setup ]]; then
  make_disc "$setup" "$staging/$exe" "$staging/autorun.inf" "$volume" "$epoch" "$staging/disc.iso" "$private/xorriso.log" ||
    die "xorriso could not make the disc image: $(tail -n 3 "$private/xorriso.log")"
fi

# The build record: "Name: value" lines, UTF-8; Value-* are the version
# information's strings as the program file holds them.
{
  echo "Format: quorvane-launcher-release 1"
  echo "Program: $exe"
  echo "Source-Commit: $commit"
  echo "Source-Date-Epoch: $epoch"
  [[ -z $setup ]] || echo "Disc-Volume: $volume"
  echo "Banner-SHA256: $(sha256sum <"$private/program/banner.bmp" | cut -c1-64)"
  echo "Icon-SHA256: $(sha256sum <"$private/program/icon.ico" | cut -c1-64)"
  sed 's/^\([^=]*\)=/Value-\1: /' "$private/program/version-info.txt"
  toolchain_versions | sed 's/^/Toolchain: /'
} >"$staging/BUILDINFO"

write_sums "$staging"
chmod 0755 "$staging"
[[ ! -d $out ]] || rmdir -- "$out"
mv -T -- "$staging" "$out"
echo "$me: release in $out:$(cd "$out" && printf ' %s' *)${setup:+ (disc.iso: $exe and autorun.inf beside the content of $setup)}"
