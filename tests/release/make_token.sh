#!/usr/bin/env bash
# Makes a SoftHSM2 software token of a test's own: its store and
# configuration in DIR, labelled release-test, holding KEY (PEM) as the
# private key "signer". The PINs come from SO_PIN and SIGN_PIN in the
# environment (pkcs11-tool takes them as env:NAME: no PIN on a command line).
# The caller then sets SOFTHSM2_CONF=DIR/softhsm2.conf; the key's URI is
# pkcs11:token=release-test;object=signer;type=private
#   make_token.sh DIR KEY.pem
set -euo pipefail
dir=$1 key=$2
module=/usr/lib/softhsm/libsofthsm2.so
: "${SO_PIN:?make_token.sh: SO_PIN must be set}" "${SIGN_PIN:?make_token.sh: SIGN_PIN must be set}"
mkdir -p "$dir/tokens"
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$dir/tokens" >"$dir/softhsm2.conf"
export SOFTHSM2_CONF=$dir/softhsm2.conf
p11() { pkcs11-tool --module "$module" "$@" >>"$dir/pkcs11-tool.log" 2>&1; }
p11 --init-token --label release-test --so-pin env:SO_PIN
p11 --token-label release-test --login --login-type so --so-pin env:SO_PIN --init-pin --pin env:SIGN_PIN
p11 --token-label release-test --login --pin env:SIGN_PIN --write-object "$key" --type privkey --id 01 --label signer
