#!/usr/bin/env bash
# Checks that a signed release of the launcher is exactly a build of this
# repository's source plus a signature. Anyone can do this from the release
# alone: the build is reproducible, and the program file says which commit,
# values and pictures it was built with.
#
#   scripts/check-release.sh [--ca FILE]... RELEASE-FOLDER
#   scripts/check-release.sh [--ca FILE]... RELEASE/Setup.exe BUILD/Setup.exe
#
#   RELEASE-FOLDER   a folder as scripts/release.sh makes it: checks
#                    SHA256SUMS; reads the commit, the version values, the
#                    file name and both pictures back from the program file;
#                    rebuilds that commit (from this clone, in a private work
#                    tree) with them; moves the release's signature onto the
#                    rebuild, verifies it and compares every byte; and remakes
#                    the disc image, when there is one, from its own content
#                    with the recorded date and compares every byte
#   RELEASE/Setup.exe BUILD/Setup.exe
#                    the signed program file as shipped, and the unsigned one
#                    built from this source with the same values and pictures
#   --ca FILE        roots (PEM) the signature or the time stamp may chain to,
#                    besides the system's (/etc/ssl/certs/ca-certificates.crt);
#                    repeatable
#
# Exit status 0 when the release is this source's build with a signature that
# verifies; 1 when it is not, or its signature does not verify; 3 when this
# machine cannot conclude (its toolchain differs from the one in the release's
# record, or this clone lacks the commit); 2 for a usage error.
set -euo pipefail
umask 077

source "$(dirname "$0")/release-cli.sh"
source "$(dirname "$0")/exit-actions.sh"
root=$(cd "$(dirname "$0")/.." && pwd)

ca_files=()
args=()
while (($#)); do
  case $1 in
    --ca) (($# >= 2)) || usage; ca_files+=("$2"); shift 2 ;;
    -h | --help) usage ;;
    --) shift; args+=("$@"); break ;;
    -*) echo "$me: error: unknown option $1" >&2; usage ;;
    *) args+=("$1"); shift ;;
  esac
done
((${#args[@]} == 1 || ${#args[@]} == 2)) ||
  { echo "$me: error: give the release folder, or the release's program file and the built one" >&2; usage; }
for file in "${ca_files[@]}"; do
  [[ -f $file && -r $file ]] || die "file not found: $file"
done
command -v osslsigncode >/dev/null || die "osslsigncode is not installed"

private=$(mktemp -d "${TMPDIR:-/tmp}/check-release.XXXXXX")
on_exit rm -rf -- "$private"

# cannot_conclude MESSAGE: exit status 3.
cannot_conclude() {
  echo "$me: cannot conclude: $*" >&2
  exit 3
}

# The roots: the system's and those given.
roots=$private/roots.pem
write_roots "$roots" "$private" ${ca_files[@]:+"${ca_files[@]}"}
roots_said=${ca_files[*]:-/etc/ssl/certs/ca-certificates.crt}

# extract_signature RELEASE: its signature into $private/signature.
extract_signature() {
  osslsigncode extract-signature -in "$1" -out "$private/signature" >"$private/log" 2>&1 ||
    die "$1 carries no signature to check"
}

# verify_signature RELEASE: RELEASE's signature, and its time stamp when it
# has one, verify against the roots; sets signer.
verify_signature() {
  local release=$1 reason
  if ! reason=$(verify_signed "$release" "$roots" "$private/verify"); then
    if grep -q 'MISMATCH' "$private/verify"; then
      die "the release's signature is not for its program: the program's digest differs from the signed one"
    fi
    die "the release's signature does not verify against $roots_said: $reason"
  fi
  signer=$(sed -n '/Signer #0:/,/Subject:/s/^[[:space:]]*Subject: //p' "$private/verify" | head -n 1)
}

# same_bytes RELEASE BUILT: BUILT with RELEASE's signature (extract_signature)
# attached is RELEASE byte for byte.
same_bytes() {
  local release=$1 built=$2 difference where
  # osslsigncode writes no -out that exists: a fresh name.
  osslsigncode extract-signature -in "$built" -out "$private/built-signature" >/dev/null 2>&1 &&
    die "$built is signed: give the program file as the build writes it"
  # attach-signature writes the file whether or not the signature verifies;
  # the comparison decides.
  osslsigncode attach-signature -sigin "$private/signature" -in "$built" -out "$private/rebuilt.exe" \
    >"$private/attach" 2>&1 || true
  [[ -s $private/rebuilt.exe ]] ||
    die "cannot attach the release's signature to $built: $(grep -m1 -v '^[0-9A-F]*:error' "$private/attach" || true)"
  if ! difference=$(cmp -- "$private/rebuilt.exe" "$release" 2>&1); then
    if [[ $difference =~ differ:\ (char|byte)\ ([0-9]+) ]]; then
      where="first at byte ${BASH_REMATCH[2]}"
    else
      where="of $(stat -c %s "$release") and $(stat -c %s "$private/rebuilt.exe") bytes"
    fi
    die "the release is not this source's build: $release differs from $built with the release's signature ($where)"
  fi
}

# --- the old form: two program files ------------------------------------------------
if ((${#args[@]} == 2)); then
  release=${args[0]} built=${args[1]}
  for file in "$release" "$built"; do
    [[ -f $file && -r $file ]] || die "file not found: $file"
  done
  extract_signature "$release"
  same_bytes "$release" "$built"
  verify_signature "$release"
  echo "$me: ok: $release is $built (sha256 $(sha256sum <"$built" | cut -c1-16)...) with the signature of '$signer'"
  exit 0
fi

# --- a release folder ---------------------------------------------------------------
folder=${args[0]%/}
[[ -d $folder ]] || die "release folder not found: $folder"
[[ -f $folder/SHA256SUMS ]] || die "$folder has no SHA256SUMS: it is not a release folder as release.sh makes it"

# Every file of the folder is in SHA256SUMS and matches it. Its names are
# taken only as plain names of files in the folder.
declare -A listed=()
while IFS= read -r name; do
  [[ -n $name && $name != */* && $name != .* && -f $folder/$name ]] ||
    die "SHA256SUMS names '$name', which is not a file of the release folder"
  listed[$name]=1
done < <(cut -c67- "$folder/SHA256SUMS")
while IFS= read -r name; do
  [[ -n ${listed[$name]:-} ]] || die "$folder/$name is not in SHA256SUMS"
done < <(cd "$folder" && find . -mindepth 1 -maxdepth 1 ! -name SHA256SUMS -printf '%P\n')
(cd "$folder" && sha256sum --quiet --strict -c SHA256SUMS) >"$private/sums" 2>&1 ||
  die "the release's files do not match SHA256SUMS: $(head -n 3 "$private/sums" | tr '\n' ' ')"

record=$folder/BUILDINFO
[[ -f $record ]] || die "$folder has no build record (BUILDINFO)"
field() { sed -n "s/^$1: //p" "$record" | head -n 1; }
[[ $(field Format) == "quorvane-launcher-release 1" ]] || die "BUILDINFO is not a build record this check reads (Format: $(field Format))"
exe=$(field Program) commit=$(field Source-Commit) epoch=$(field Source-Date-Epoch)
[[ -n $exe && $exe != */* && -f $folder/$exe ]] || die "BUILDINFO names the program '$exe', which is not in the folder"
[[ $commit =~ ^[0-9a-f]{40}$ ]] || die "BUILDINFO names no commit (Source-Commit: '$commit')"
[[ $epoch =~ ^[0-9]{1,12}$ ]] || die "BUILDINFO has no date (Source-Date-Epoch: '$epoch')"

# The toolchain first: with other compilers a difference proves nothing.
sed -n 's/^Toolchain: //p' "$record" | LC_ALL=C sort -u >"$private/toolchain.release"
[[ -s $private/toolchain.release ]] || die "BUILDINFO lists no toolchain"
toolchain_versions >"$private/toolchain.here"
while read -r package version; do
  here=$(awk -v p="$package" '$1 == p { print $2 }' "$private/toolchain.here")
  [[ $here == "$version" ]] ||
    cannot_conclude "the release was built with $package $version, this machine has ${here:-no $package}: install that version, or check on a machine that has it"
done <"$private/toolchain.release"

git -C "$root" cat-file -e "$commit^{commit}" 2>/dev/null ||
  cannot_conclude "the release was built from commit $commit, which this clone ($root) does not have: fetch it"

# What the program file says of itself, against the record.
pecheck=$(find_pecheck "$root" "$private")
mkdir "$private/program"
"$pecheck" --extract "$private/program" "$folder/$exe" >"$private/extract" 2>&1 ||
  die "cannot read the version information and pictures back from $exe: $(cat "$private/extract")"
values=$private/program/version-info.txt
value() { sed -n "s/^$1=//p" "$values"; }
sed -n 's/^Value-\([^:]*\): /\1=/p' "$record" >"$private/recorded-values"
cmp -s "$private/recorded-values" "$values" ||
  die "the build record's values are not those of $exe: $(diff "$private/recorded-values" "$values" | grep '^[<>]' | head -n 2 | tr '\n' ' ')"
[[ $(value SourceCommit) == "$commit" ]] || die "$exe was built from $(value SourceCommit), the record says $commit"
[[ $(value OriginalFilename) == "$exe" ]] || die "$exe calls itself $(value OriginalFilename)"
for picture in banner.bmp:Banner icon.ico:Icon; do
  [[ $(sha256sum <"$private/program/${picture%%:*}" | cut -c1-64) == "$(field "${picture#*:}-SHA256")" ]] ||
    die "the ${picture#*:} in $exe is not the one the record names"
done

extract_signature "$folder/$exe"
verify_signature "$folder/$exe"

# The disc: its program and autorun.inf are the folder's, and its own content
# made into an image again with the recorded date and volume gives it byte
# for byte.
disc_said=
if [[ -f $folder/disc.iso ]]; then
  command -v xorriso >/dev/null || die "xorriso is not installed"
  volume=$(field Disc-Volume)
  [[ $volume =~ ^[A-Z0-9_]{1,32}$ ]] || die "BUILDINFO names no disc volume (Disc-Volume: '$volume')"
  osirrox -indev "$folder/disc.iso" -joliet on -extract / "$private/disc" >"$private/osirrox.log" 2>&1 ||
    die "cannot read disc.iso: $(tail -n 3 "$private/osirrox.log")"
  chmod -R u+w "$private/disc"
  for name in "$exe" autorun.inf; do
    [[ -f $private/disc/$name ]] || die "disc.iso holds no $name at its root"
    cmp -s "$private/disc/$name" "$folder/$name" || die "the $name on disc.iso is not the release's $name"
    mv -- "$private/disc/$name" "$private/disc-$name"
  done
  mkdir "$private/disc-root"
  cp -- "$private/disc-$exe" "$private/disc-root/$exe"
  make_disc "$private/disc" "$private/disc-root/$exe" "$private/disc-autorun.inf" "$volume" "$epoch" \
    "$private/disc.iso" "$private/xorriso.log" || die "xorriso could not make the disc again: $(tail -n 3 "$private/xorriso.log")"
  cmp -s "$private/disc.iso" "$folder/disc.iso" ||
    die "disc.iso is not the image of its own content (made again with the recorded date and volume, it differs)"
  disc_said=", and disc.iso is the image of it beside the setup folder's content"
fi

# The same commit, rebuilt in a private clone with those values and pictures.
echo "$me: rebuilding commit $commit as $exe (a few minutes)" >&2
git clone --quiet --shared --no-checkout -- "$root" "$private/source" >"$private/clone.log" 2>&1 &&
  git -C "$private/source" checkout --quiet --detach "$commit" >>"$private/clone.log" 2>&1 ||
  die "cannot check out commit $commit: $(tail -n 3 "$private/clone.log")"
# The values as CMake bracket arguments, which take any text as it is.
bracket() {
  local text=$1 level=
  while [[ $text == *"]$level]"* ]]; do level+="="; done
  printf '[%s[%s]%s]' "$level" "$text" "$level"
}
{
  for pair in LAUNCHER_FILE_VERSION:FileVersion LAUNCHER_PRODUCT_VERSION:ProductVersion \
              LAUNCHER_PRODUCT_NAME:ProductName LAUNCHER_COMPANY_NAME:CompanyName \
              LAUNCHER_FILE_DESCRIPTION:FileDescription LAUNCHER_COPYRIGHT:LegalCopyright \
              LAUNCHER_OUTPUT_NAME:InternalName; do
    echo "set(${pair%%:*} $(bracket "$(value "${pair#*:}")") CACHE STRING \"\")"
  done
  echo "set(LAUNCHER_BANNER $(bracket "$private/program/banner.bmp") CACHE FILEPATH \"\")"
  echo "set(LAUNCHER_ICON $(bracket "$private/program/icon.ico") CACHE FILEPATH \"\")"
} >"$private/values.cmake"
(cd "$private/source" && cmake --preset win32 -C "$private/values.cmake" && cmake --build --preset win32 --target launcher -j2) \
  >"$private/build.log" 2>&1 || die "cannot build commit $commit: $(tail -n 5 "$private/build.log")"
rebuilt=$private/source/build/win32/src/launcher/$exe
[[ -f $rebuilt ]] || die "the rebuild of commit $commit made no $exe"
same_bytes "$folder/$exe" "$rebuilt"

echo "$me: ok: $folder is commit $commit (sha256 of $exe without its signature $(sha256sum <"$rebuilt" | cut -c1-16)...) with the signature of '$signer'$disc_said"
