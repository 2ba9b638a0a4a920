#!/usr/bin/env bash
# Makes throw-away signing material for the release tests in folder DIR,
# with openssl, at run time: nothing of it is ever committed.
#   make_pki.sh DIR        (the PKCS#12 password comes from SIGN_PASSWORD)
# Two roots, as in the field: the vendor's certificate comes from one CA, the
# time-stamp server's from another. DIR then holds
#   ca.pem                 the vendor's root CA ("Release Test Root")
#   ca-intermediate.pem    its issuing CA ("Release Test ca-intermediate")
#   signer.p12             key and the whole chain (leaf, issuing CA, root), as
#                          Windows exports it with "include all certificates
#                          in the certification path"
#   signer-no-root.p12     key, leaf and issuing CA, without the root
#   signer-legacy.p12      the whole chain with RC2-40/3DES encryption, as older
#                          Windows exports and `openssl pkcs12 -legacy` write it
#   signer.pem signer.key  the signing certificate and its key (PEM, for the token test)
#   chain-reverse.pem      root, issuing CA, leaf: a chain file in the wrong order
#   chain.p7b              the chain as a DER PKCS#7 bundle, as CAs deliver it
#   other.pem              a code-signing certificate of another key
#   key-other-cert.p12     signer's key with the certificate of another key
#   no-eku.p12             a certificate for TLS servers only (no codeSigning)
#   expired.p12            a code-signing certificate valid 2020-01-01 to 2021-01-01
#   not-yet.p12            a code-signing certificate valid from 2090
#   tsa-root.pem           the time-stamp server's root ("Release Test Time Stamp Root")
#   tsa.pem tsa.key        its time-stamping certificate (critical timeStamping EKU)
set -euo pipefail
dir=$1
: "${SIGN_PASSWORD:?make_pki.sh: SIGN_PASSWORD must hold the PKCS#12 password}"
mkdir -p "$dir"
cd "$dir"
umask 077

cat >ca.cnf <<'EOF'
[ca]
default_ca = test_ca
[test_ca]
database = index.txt
new_certs_dir = issued
serial = serial
default_md = sha256
policy = any
copy_extensions = none
unique_subject = no
[any]
commonName = supplied
[root]
basicConstraints = critical,CA:true
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[intermediate]
basicConstraints = critical,CA:true,pathlen:0
keyUsage = critical,keyCertSign,cRLSign
subjectKeyIdentifier = hash
[code_signing]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[tls_server]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature,keyEncipherment
extendedKeyUsage = serverAuth
[time_stamping]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = critical,timeStamping
EOF
: >index.txt
mkdir -p issued
echo 1000 >serial

key() { openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out "$1" 2>/dev/null; }

# issue ISSUER NAME KEY EXTENSIONS [openssl ca date options]: NAME.pem, signed
# by ISSUER (ISSUER.pem and ISSUER.key), named "Release Test NAME".
issue() {
  local issuer=$1 name=$2 key=$3 ext=$4
  shift 4
  openssl req -new -key "$key" -subj "/CN=Release Test $name" -out "$name.csr"
  openssl ca -batch -config ca.cnf -cert "$issuer.pem" -keyfile "$issuer.key" -extensions "$ext" \
    -in "$name.csr" -out "$name.pem" -notext "$@" 2>/dev/null
  rm -f "$name.csr"
}

# root FILE NAME: a self-signed root CA in FILE.pem and FILE.key.
root() {
  key "$1.key"
  openssl req -new -x509 -key "$1.key" -subj "/CN=$2" -days 30 -config ca.cnf -extensions root -out "$1.pem"
}

# p12 NAME KEY CERT [openssl options]: a PKCS#12 file with the key, the
# certificate and the whole chain.
p12() {
  local name=$1 key=$2 cert=$3
  shift 3
  openssl pkcs12 -export -out "$name.p12" -inkey "$key" -in "$cert" -certfile chain-cas.pem \
    -passout env:SIGN_PASSWORD "$@"
}

root ca "Release Test Root"
key ca-intermediate.key
issue ca ca-intermediate ca-intermediate.key intermediate -days 30
key signer.key
key other.key
key tsa.key
issue ca-intermediate signer signer.key code_signing -days 30
issue ca-intermediate other other.key code_signing -days 30
issue ca-intermediate no-eku signer.key tls_server -days 30
issue ca-intermediate expired signer.key code_signing -startdate 20200101000000Z -enddate 20210101000000Z
issue ca-intermediate not-yet signer.key code_signing -startdate 20900101000000Z -enddate 20910101000000Z
root tsa-root "Release Test Time Stamp Root"
issue tsa-root tsa tsa.key time_stamping -days 30

cat ca-intermediate.pem ca.pem >chain-cas.pem
p12 signer signer.key signer.pem
p12 no-eku signer.key no-eku.pem
p12 expired signer.key expired.pem
p12 not-yet signer.key not-yet.pem
p12 signer-legacy signer.key signer.pem -legacy
openssl pkcs12 -export -out signer-no-root.p12 -inkey signer.key -in signer.pem -certfile ca-intermediate.pem \
  -passout env:SIGN_PASSWORD
cat ca.pem ca-intermediate.pem signer.pem >chain-reverse.pem
openssl crl2pkcs7 -nocrl -certfile chain-reverse.pem -outform DER -out chain.p7b

# A PKCS#12 file with signer's key and the certificate of another key:
# openssl refuses to write one, Python's cryptography package writes the key
# with that certificate and the CA as the file's certificates.
# Debian's own Python, which has the package (scripts/setup.sh).
/usr/bin/python3 - <<'EOF'
import os
from cryptography.hazmat.primitives.serialization import pkcs12, BestAvailableEncryption, load_pem_private_key
from cryptography import x509
key = load_pem_private_key(open("signer.key", "rb").read(), None)
other = x509.load_pem_x509_certificate(open("other.pem", "rb").read())
cas = [x509.load_pem_x509_certificate(open(f, "rb").read()) for f in ("ca-intermediate.pem", "ca.pem")]
password = os.environ["SIGN_PASSWORD"].encode()
data = pkcs12.serialize_key_and_certificates(b"signer", key, None, [other] + cas, BestAvailableEncryption(password))
open("key-other-cert.p12", "wb").write(data)
EOF
rm -rf index.txt* serial* issued chain-cas.pem
