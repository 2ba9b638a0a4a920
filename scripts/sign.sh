#!/usr/bin/env bash
# Signs the launcher program file with Authenticode (SHA-256, osslsigncode),
# writing a signed copy; the file given is never changed.
#
#   scripts/sign.sh --pkcs12 VENDOR.p12 [options] IN.exe OUT.exe
#   scripts/sign.sh --pkcs11-module MODULE.so --pkcs11-key 'pkcs11:...' --cert CHAIN.pem [options] IN.exe OUT.exe
#
#   --pkcs12 FILE          the key and its certificate chain in one PKCS#12 file
#   --pkcs11-module FILE   the PKCS#11 module of a hardware token or signing service
#   --pkcs11-key URI       the key on it (RFC 7512 URI, without the PIN)
#   --cert FILE            with a token: the certificate chain (PEM), the signing certificate first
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
# valid now, and belongs to the key. The signed file is written to a
# temporary file beside OUT.exe and renamed only once it verifies: on any
# failure no OUT.exe and no partial file remain. Exit status 0 when signed,
# 1 when signing failed or was refused, 2 for a usage error.
set -euo pipefail
umask 077

source "$(dirname "$0")/release-cli.sh"

pkcs12= module= key_uri= cert= timestamp= description= url= secret_file= timestamp_wait=60
engine=/usr/lib/x86_64-linux-gnu/engines-3/pkcs11.so
args=()
while (($#)); do
  case $1 in
    --pkcs12 | --pkcs11-module | --pkcs11-key | --cert | --pkcs11-engine | --timestamp | --timestamp-wait | \
    --description | --url | --secret-file)
      (($# >= 2)) || { echo "$me: error: $1 needs a value" >&2; usage; }
      case $1 in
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
out_dir=$(dirname -- "$out")
[[ -d $out_dir ]] || die "the folder for the signed file does not exist: $out_dir"
if [[ -e $out && $(realpath -- "$out") == $(realpath -- "$in") ]]; then
  die "the signed file must not replace the program file ($in): the build output stays unsigned"
fi
for file in ${pkcs12:+"$pkcs12"} ${module:+"$module"} ${cert:+"$cert"} ${secret_file:+"$secret_file"}; do
  [[ -f $file && -r $file ]] || die "file not found: $file"
done
[[ $mode == pkcs11 ]] && { [[ -f $engine ]] || die "OpenSSL's pkcs11 engine not found: $engine (package libengine-pkcs11-openssl)"; }
command -v osslsigncode >/dev/null || die "osslsigncode is not installed"

# A private folder for the secret and the certificates, removed on every exit,
# with the temporary signed file.
private=$(mktemp -d "${TMPDIR:-/tmp}/sign.XXXXXX")
partial=
cleanup() {
  rm -rf "$private"
  [[ -z $partial ]] || rm -f "$partial"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP

secret=$private/secret
if [[ -n $secret_file ]]; then
  head -n 1 -- "$secret_file" | tr -d '\r\n' >"$secret"
elif [[ -n ${!secret_name:-} ]]; then
  printf '%s' "${!secret_name}" >"$secret"  # printf is a shell builtin: no command line
else
  die "no $secret_what: set $secret_name or give --secret-file"
fi

# --- the certificate and the key -----------------------------------------------
# split_pem FILE PREFIX: each certificate of FILE into PREFIX.N.pem; prints N.
split_pem() {
  awk -v prefix="$2" '
    /-----BEGIN CERTIFICATE-----/ { n++; inside = 1 }
    inside { print > (prefix "." n ".pem") }
    /-----END CERTIFICATE-----/ { inside = 0 }
    END { print n + 0 }' "$1"
}

chain=$private/chain.pem
if [[ $mode == pkcs12 ]]; then
  if ! openssl pkcs12 -in "$pkcs12" -passin "file:$secret" -nokeys -out "$chain" 2>"$private/err"; then
    if grep -q 'invalid password' "$private/err"; then
      die "cannot open $pkcs12: wrong password"
    fi
    die "cannot read $pkcs12 as a PKCS#12 file: $(grep -m1 -v '^[0-9A-F]*:error' "$private/err" || head -n 1 "$private/err")"
  fi
  # The key's public half; the private key passes through a pipe only.
  key_public=$(openssl pkcs12 -in "$pkcs12" -passin "file:$secret" -nocerts -nodes 2>/dev/null |
               openssl pkey -pubout 2>/dev/null) || true
  [[ -n $key_public ]] || die "$pkcs12 holds no private key"
else
  cp -- "$cert" "$chain"
  key_public=
fi
count=$(split_pem "$chain" "$private/cert")
((count > 0)) || die "no certificate in ${pkcs12:-$cert}"

# The signing certificate: the one of the key (PKCS#12), or the first (token).
leaf=
if [[ $mode == pkcs12 ]]; then
  for ((i = 1; i <= count; i++)); do
    if [[ $(openssl x509 -in "$private/cert.$i.pem" -noout -pubkey) == "$key_public" ]]; then
      leaf=$private/cert.$i.pem
      break
    fi
  done
  [[ -n $leaf ]] || die "the certificate does not match the key: no certificate in $pkcs12 is for its private key"
else
  leaf=$private/cert.1.pem
fi
subject=$(openssl x509 -in "$leaf" -noout -subject -nameopt oneline | sed 's/^subject= *//')

eku=$(openssl x509 -in "$leaf" -noout -ext extendedKeyUsage 2>/dev/null | sed -n '2,$p' | sed 's/^ *//')
[[ ", $eku," == *", Code Signing,"* ]] ||
  die "the certificate '$subject' is not for code signing: its extended key usage is '${eku:-none}', codeSigning is needed"
not_before=$(openssl x509 -in "$leaf" -noout -startdate | cut -d= -f2)
not_after=$(openssl x509 -in "$leaf" -noout -enddate | cut -d= -f2)
openssl x509 -in "$leaf" -noout -checkend 0 >/dev/null ||
  die "the certificate '$subject' has expired: valid until $not_after"
(($(date -d "$not_before" +%s) <= $(date +%s))) ||
  die "the certificate '$subject' is not valid yet: valid from $not_before"

# --- sign ----------------------------------------------------------------------
sign=(osslsigncode sign -h sha256 -readpass "$secret")
if [[ $mode == pkcs12 ]]; then
  sign+=(-pkcs12 "$pkcs12")
else
  sign+=(-pkcs11engine "$engine" -pkcs11module "$module" -certs "$cert" -key "$key_uri")
fi
# osslsigncode 2.9 waits for ever on a time-stamp server that takes the
# request and never answers (measured here): the wait is bounded.
[[ -z $timestamp ]] || sign=(timeout "$timestamp_wait" "${sign[@]}" -ts "$timestamp")
[[ -z $description ]] || sign+=(-n "$description")
[[ -z $url ]] || sign+=(-i "$url")

partial=$(mktemp "$out_dir/.$(basename -- "$out").signing.XXXXXX")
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

# The signature must verify with the chain it was made with; with a time
# stamp, that is checked too.
trust=$private/trust.pem
for ((i = 1; i <= count; i++)); do
  c=$private/cert.$i.pem
  [[ $(openssl x509 -in "$c" -noout -subject) != "$(openssl x509 -in "$c" -noout -issuer | sed 's/^issuer/subject/')" ]] ||
    cat "$c" >>"$trust"
done
[[ -s $trust ]] || cat /etc/ssl/certs/ca-certificates.crt >"$trust"
verify=(osslsigncode verify -CAfile "$trust" -in "$partial")
[[ -z $timestamp ]] || verify+=(-TSA-CAfile "$trust")
if ! "${verify[@]}" >"$private/verify" 2>&1 || ! grep -q '^Signature verification: ok' "$private/verify"; then
  die "the signed file does not verify: $(grep -m1 -i 'failed\|error' "$private/verify" || true)"
fi
if [[ -n $timestamp ]] && ! grep -q '^Timestamp Server Signature verification: ok' "$private/verify"; then
  die "the time stamp from $timestamp does not verify: $(grep -m1 -i 'timestamp.*failed' "$private/verify" || true)"
fi

chmod 0644 "$partial"
mv -f -- "$partial" "$out"
partial=
echo "$me: signed $out (SHA-256, by '$subject'${timestamp:+, time stamp from $timestamp})"
