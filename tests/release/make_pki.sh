#!/usr/bin/env bash
# Makes throw-away signing material for the release tests in folder DIR,
# with openssl, at run time: nothing of it is ever committed.
#   make_pki.sh DIR        (the PKCS#12 password comes from SIGN_PASSWORD)
# DIR then holds
#   ca.pem                 a root CA ("Release Test Root")
#   signer.p12             key and chain: a code-signing certificate from that CA
#   signer.pem signer.key  the same certificate and its key (PEM, for the token test)
#   other.pem              a code-signing certificate of another key
#   key-other-cert.p12     signer's key with the certificate of another key
#   no-eku.p12             a certificate for TLS servers only (no codeSigning)
#   expired.p12            a code-signing certificate valid 2020-01-01 to 2021-01-01
#   not-yet.p12            a code-signing certificate valid from 2090
#   tsa.pem tsa.key        a time-stamping certificate (critical timeStamping EKU)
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

# issue NAME KEY EXTENSIONS [openssl ca date options]: NAME.pem, signed by the CA.
issue() {
  local name=$1 key=$2 ext=$3
  shift 3
  openssl req -new -key "$key" -subj "/CN=Release Test $name" -out "$name.csr"
  openssl ca -batch -config ca.cnf -cert ca.pem -keyfile ca.key -extensions "$ext" \
    -in "$name.csr" -out "$name.pem" -notext "$@" 2>/dev/null
  rm -f "$name.csr"
}

# p12 NAME KEY CERT: a PKCS#12 file with the key, the certificate and the CA.
p12() {
  openssl pkcs12 -export -out "$1.p12" -inkey "$2" -in "$3" -certfile ca.pem -passout env:SIGN_PASSWORD
}

key ca.key
openssl req -new -x509 -key ca.key -subj "/CN=Release Test Root" -days 30 -config ca.cnf -extensions root \
  -out ca.pem
key signer.key
key other.key
key tsa.key
issue signer signer.key code_signing -days 30
issue other other.key code_signing -days 30
issue no-eku signer.key tls_server -days 30
issue expired signer.key code_signing -startdate 20200101000000Z -enddate 20210101000000Z
issue not-yet signer.key code_signing -startdate 20900101000000Z -enddate 20910101000000Z
issue tsa tsa.key time_stamping -days 30

p12 signer signer.key signer.pem
p12 no-eku signer.key no-eku.pem
p12 expired signer.key expired.pem
p12 not-yet signer.key not-yet.pem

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
ca = x509.load_pem_x509_certificate(open("ca.pem", "rb").read())
password = os.environ["SIGN_PASSWORD"].encode()
data = pkcs12.serialize_key_and_certificates(b"signer", key, None, [other, ca], BestAvailableEncryption(password))
open("key-other-cert.p12", "wb").write(data)
EOF
rm -rf index.txt* serial* issued
