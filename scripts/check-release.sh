#!/usr/bin/env bash
# Checks that a signed release of the launcher is exactly a build of this
# source plus a signature: moves the signature from the release onto the
# rebuilt program file and verifies it. Anyone can do this: the build is
# reproducible, so a clean build of the same commit gives the same bytes.
#
#   scripts/check-release.sh [--ca ROOTS.pem] RELEASE/Setup.exe BUILD/Setup.exe
#
#   RELEASE/Setup.exe  the signed program file as shipped
#   BUILD/Setup.exe    the unsigned program file built from this source
#                      (cmake --preset win32 && cmake --build --preset win32)
#   --ca ROOTS.pem     the roots the signature must chain to (default: the
#                      system's, /etc/ssl/certs/ca-certificates.crt)
#
# Passes (exit status 0) only when the build with the release's signature
# attached is byte-identical to the release and that signature verifies.
# Exit status 1 when the release is not this source's build or its signature
# does not verify, 2 for a usage error.
set -euo pipefail
umask 077

source "$(dirname "$0")/release-cli.sh"

roots=/etc/ssl/certs/ca-certificates.crt
args=()
while (($#)); do
  case $1 in
    --ca) (($# >= 2)) || usage; roots=$2; shift 2 ;;
    -h | --help) usage ;;
    --) shift; args+=("$@"); break ;;
    -*) echo "$me: error: unknown option $1" >&2; usage ;;
    *) args+=("$1"); shift ;;
  esac
done
((${#args[@]} == 2)) || { echo "$me: error: give the release's program file and the built one" >&2; usage; }
release=${args[0]} built=${args[1]}
for file in "$release" "$built" "$roots"; do
  [[ -f $file && -r $file ]] || die "file not found: $file"
done
command -v osslsigncode >/dev/null || die "osslsigncode is not installed"

private=$(mktemp -d "${TMPDIR:-/tmp}/check-release.XXXXXX")
trap 'rm -rf "$private"' EXIT
trap 'exit 1' INT TERM HUP

osslsigncode extract-signature -in "$release" -out "$private/signature" >"$private/log" 2>&1 ||
  die "$release carries no signature to check"
osslsigncode extract-signature -in "$built" -out "$private/built-signature" >/dev/null 2>&1 &&
  die "$built is signed: give the program file as the build writes it"

# attach-signature writes the file whether or not the signature verifies; the
# comparison and the verification below decide.
osslsigncode attach-signature -sigin "$private/signature" -in "$built" -out "$private/rebuilt.exe" \
  >"$private/attach" 2>&1 || true
[[ -s $private/rebuilt.exe ]] || die "cannot attach the release's signature to $built: $(grep -m1 -v '^[0-9A-F]*:error' "$private/attach" || true)"

if ! difference=$(cmp -- "$private/rebuilt.exe" "$release" 2>&1); then
  if [[ $difference =~ differ:\ (char|byte)\ ([0-9]+) ]]; then
    where="first at byte ${BASH_REMATCH[2]}"
  else
    where="of $(stat -c %s "$release") and $(stat -c %s "$private/rebuilt.exe") bytes"
  fi
  die "the release is not this source's build: $release differs from $built with the release's signature ($where)"
fi

osslsigncode verify -CAfile "$roots" -TSA-CAfile "$roots" -in "$private/rebuilt.exe" >"$private/verify" 2>&1 || true
if grep -q 'MISMATCH' "$private/verify"; then
  die "the release's signature is not for its program: the program's digest differs from the signed one"
fi
grep -q '^Signature verification: ok' "$private/verify" ||
  die "the release's signature does not verify against $roots: $(grep -m1 -i 'error\|failed' "$private/verify" || true)"
if grep -q '^Timestamp Server Signature verification' "$private/verify" &&
   ! grep -q '^Timestamp Server Signature verification: ok' "$private/verify"; then
  die "the release's time stamp does not verify against $roots"
fi

signer=$(sed -n '/Signer #0:/,/Subject:/s/^[[:space:]]*Subject: //p' "$private/verify" | head -n 1)
echo "$me: ok: $release is $built (sha256 $(sha256sum <"$built" | cut -c1-16)...) with the signature of '$signer'"
