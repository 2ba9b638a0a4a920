#!/usr/bin/env bash
# Signs the launcher program file with Authenticode (SHA-256, osslsigncode),
# writing a signed copy; the file given is never changed.
#
#   scripts/sign.sh --pkcs12 VENDOR.p12 [options] IN.exe OUT
#   scripts/sign.sh --pkcs11-module MODULE.so --pkcs11-key 'pkcs11:...' --cert CHAIN [options] IN.exe OUT
#
#   OUT                    the signed file to write, or an existing folder to
#                          write it into under IN.exe's name
#   --pkcs12 FILE          the key and its certificate chain in one PKCS#12 file,
#                          with or without the root, any encryption (a Windows
#                          export, old or new)
#   --pkcs11-module FILE   the PKCS#11 module of a hardware token or signing service
#   --pkcs11-key URI       the key on it (RFC 7512 URI, without the PIN)
#   --cert FILE            with a token: the certificate chain as the CA
#                          delivers it: PEM in any order, or PKCS#7 (.p7b)
#   --ca FILE              more roots (PEM) that the signature or the time stamp
#                          may chain to; repeatable. The roots in the vendor's
#                          chain and the system's are always taken
#   --pkcs11-engine FILE   OpenSSL's pkcs11 engine (default: Debian's libengine-pkcs11-openssl)
#   --timestamp URL        an RFC 3161 time-stamp server; the signature then outlives the certificate
#   --timestamp-wait SECS  how long the server may take (default 60)
#   --description TEXT     shown by Windows as the program's name when it asks for consent
#   --url URL              the vendor's web address, shown with it
#   --secret-file FILE     the PKCS#12 password or token PIN, in a file (first line)
#
# The password or PIN comes from --secret-file, or from the environment:
# SIGN_PASSWORD (PKCS#12) or SIGN_PIN (token). It never goes on a command line
# (every user of the machine can read those) nor into any output.
#
# Before signing: the signing certificate carries the codeSigning purpose, is
# valid now, and belongs to the key. After signing, the signature and the
# time stamp must each chain to one of the roots; the error names the
# certificate whose issuer is not among them. The signed file is written to a
# temporary file beside OUT.exe and renamed only once it verifies: on any
# failure no OUT.exe and no partial file remain. Exit status 0 when signed,
# 1 when signing failed or was refused, 2 for a usage error.
set -euo pipefail
umask 077

source "$(dirname "$0")/release-cli.sh"
source "$(dirname "$0")/exit-actions.sh"

ca_files=()
pkcs12= module= key_uri= cert= timestamp= description= url= secret_file= timestamp_wait=60
engine=/usr/lib/x86_64-linux-gnu/engines-3/pkcs11.so
args=()
while (($#)); do
  case $1 in
    --pkcs12 | --pkcs11-module | --pkcs11-key | --cert | --pkcs11-engine | --timestamp | --timestamp-wait | \
    --description | --url | --secret-file | --ca)
      (($# >= 2)) || { echo "$me: error: $1 needs a value" >&2; usage; }
      case $1 in
        --ca) ca_files+=("$2") ;;
        --pkcs12) pkcs12=$2 ;;
        --pkcs11-module) module=$2 ;;
        --pkcs11-key) key_uri=$2 ;;
        --cert) cert=$2 ;;
        --pkcs11-engine) engine=$2 ;;
        --timestamp) timestamp=$2 ;;
        --timestamp-wait) timestamp_wait=$2 ;;
        --description) description=$2 ;;
        --url) url=$2 ;;
        --secret-file) secret_file=$2 ;;
      esac
      shift 2 ;;
    -h | --help) usage ;;
    --) shift; args+=("$@"); break ;;
    -*) echo "$me: error: unknown option $1" >&2; usage ;;
    *) args+=("$1"); shift ;;
  esac
done
((${#args[@]} == 2)) || { echo "$me: error: give the program file and the signed file to write" >&2; usage; }
in=${args[0]} out=${args[1]}

[[ $timestamp_wait =~ ^[1-9][0-9]{0,3}$ ]] || die "--timestamp-wait must be a number of seconds (1-9999), found '$timestamp_wait'"
if [[ -n $pkcs12 ]]; then
  [[ -z $module && -z $key_uri ]] || die "give either --pkcs12 or --pkcs11-module with --pkcs11-key, not both"
  mode=pkcs12 secret_name=SIGN_PASSWORD secret_what=password
elif [[ -n $module || -n $key_uri ]]; then
  [[ -n $module && -n $key_uri && -n $cert ]] || die "a token needs --pkcs11-module, --pkcs11-key and --cert"
  case $key_uri in pkcs11:*) ;; *) die "--pkcs11-key must be a pkcs11: URI, found '$key_uri'" ;; esac
  [[ $key_uri != *pin-value=* && $key_uri != *pin-source=* ]] ||
    die "--pkcs11-key must not carry the PIN (it would be on a command line): use SIGN_PIN or --secret-file"
  mode=pkcs11 secret_name=SIGN_PIN secret_what=PIN
else
  echo "$me: error: no key: give --pkcs12, or --pkcs11-module with --pkcs11-key and --cert" >&2
  usage
fi

# --- the inputs ----------------------------------------------------------------
[[ -f $in && -r $in ]] || die "program file not found: $in"
[[ $(head -c 2 "$in") == MZ ]] || die "$in is not a Windows program file (no MZ header)"
# An existing folder takes the signed file under the program's own name.
[[ ! -d $out ]] || out=${out%/}/$(basename -- "$in")
[[ ! -d $out ]] || die "$out is a folder: give the signed file's name"
out_dir=$(dirname -- "$out")
[[ -d $out_dir ]] || die "the folder for the signed file does not exist: $out_dir"
if [[ -e $out && $(realpath -- "$out") == $(realpath -- "$in") ]]; then
  die "the signed file must not replace the program file ($in): the build output stays unsigned"
fi
for file in ${pkcs12:+"$pkcs12"} ${module:+"$module"} ${cert:+"$cert"} ${secret_file:+"$secret_file"} \
            ${ca_files[@]:+"${ca_files[@]}"}; do
  [[ -f $file && -r $file ]] || die "file not found: $file"
done
[[ $mode == pkcs11 ]] && { [[ -f $engine ]] || die "OpenSSL's pkcs11 engine not found: $engine (package libengine-pkcs11-openssl)"; }
command -v osslsigncode >/dev/null || die "osslsigncode is not installed"

# A private folder for the secret and the certificates, removed on every exit.
private=$(mktemp -d "${TMPDIR:-/tmp}/sign.XXXXXX")
on_exit rm -rf -- "$private"

secret=$private/secret
if [[ -n $secret_file ]]; then
  head -n 1 -- "$secret_file" | tr -d '\r\n' >"$secret"
elif [[ -n ${!secret_name:-} ]]; then
  printf '%s' "${!secret_name}" >"$secret"  # printf is a shell builtin: no command line
else
  die "no $secret_what: set $secret_name or give --secret-file"
fi

# --- the certificate and the key -----------------------------------------------
# certs.py reads them (any PKCS#12 encryption, a chain in any order, PEM or
# PKCS#7) and checks the signing certificate: the codeSigning purpose, valid
# now, and with a PKCS#12 file that it is the key's. It writes the chain with
# the signing certificate first, the file's own roots, and the signer's name.
if [[ $mode == pkcs12 ]]; then
  certs pkcs12 "$pkcs12" "$secret" "$private" 2>"$private/err" || die "$(cat "$private/err")"
else
  certs chain "$cert" "$private" 2>"$private/err" || die "$(cat "$private/err")"
fi
chain=$private/chain.pem
subject=$(cat "$private/subject")

# What the signature and the time stamp may chain to: the roots of the
# vendor's own chain, the system's, and those given with --ca.
trust=$private/trust.pem
write_roots "$trust" "$private" ${ca_files[@]:+"${ca_files[@]}"}
cat "$private/roots.pem" >>"$trust"

# --- sign ----------------------------------------------------------------------
sign=(osslsigncode sign -h sha256 -readpass "$secret")
if [[ $mode == pkcs12 ]]; then
  sign+=(-pkcs12 "$pkcs12")
else
  sign+=(-pkcs11engine "$engine" -pkcs11module "$module" -certs "$chain" -key "$key_uri")
fi
# osslsigncode 2.9 waits for ever on a time-stamp server that takes the
# request and never answers (measured here): the wait is bounded.
[[ -z $timestamp ]] || sign=(timeout "$timestamp_wait" "${sign[@]}" -ts "$timestamp")
[[ -z $description ]] || sign+=(-n "$description")
[[ -z $url ]] || sign+=(-i "$url")

# The signed file is made beside OUT under a temporary name, removed on every
# exit (after the rename below there is nothing left to remove).
partial=$(mktemp "$out_dir/.$(basename -- "$out").signing.XXXXXX")
on_exit rm -f -- "$partial"
rm -f "$partial"  # osslsigncode writes it afresh
status=0
"${sign[@]}" -in "$in" -out "$partial" >"$private/log" 2>&1 || status=$?
if ((status)); then
  if ((status == 124)) && [[ -n $timestamp ]]; then
    die "the time-stamp server $timestamp did not answer within $timestamp_wait seconds"
  fi
  if [[ -n $timestamp ]] && grep -q 'timestamping failed\|HTTP failure' "$private/log"; then
    die "the time-stamp server $timestamp did not answer with a time stamp: $(grep -m1 'HTTP failure\|timestamping failed' "$private/log")"
  fi
  if grep -q 'key values mismatch\|consistency of a private key' "$private/log"; then
    die "the certificate '$subject' does not match the key ${key_uri:-in $pkcs12}"
  fi
  if [[ $mode == pkcs11 ]] && grep -q 'PIN incorrect\|Login failed' "$private/log"; then
    die "the token refused the PIN for $key_uri"
  fi
  if [[ $mode == pkcs11 ]] && grep -q 'private key was not found\|Failed to load private key' "$private/log"; then
    die "no such key on the token: $key_uri"
  fi
  die "osslsigncode could not sign $in: $(grep -m1 -v '^[0-9A-F]*:error' "$private/log" || true)"
fi

# The signature, and the time stamp with it, must verify against those roots;
# when one does not, certs.py names the certificate whose issuer is unknown.
if ! reason=$(verify_signed "$partial" "$trust" "$private/verify"); then
  [[ -n $timestamp && $reason == *"time stamp's"* ]] && die "the time stamp from $timestamp does not verify: $reason"
  die "the signed file does not verify: $reason"
fi
if [[ -n $timestamp ]] && ! grep -q '^Timestamp Server Signature verification: ok' "$private/verify"; then
  die "the time stamp from $timestamp does not verify: the signed file carries none"
fi

chmod 0644 "$partial"
mv -f -- "$partial" "$out"
echo "$me: signed $out (SHA-256, by '$subject'${timestamp:+, time stamp from $timestamp})"
