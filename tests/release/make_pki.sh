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
#   other.pem other.p12    a code-signing certificate of another key, and with its key and chain
#   key-other-cert.p12     signer's key with the certificate of another key
#   no-eku.p12             a certificate for TLS servers only (no codeSigning)
#   expired.p12            a code-signing certificate valid 2020-01-01 to 2021-01-01
#   not-yet.p12            a code-signing certificate valid from 2090
#   tsa-root.pem           the time-stamp server's root ("Release Test Time Stamp Root")
#   tsa.pem tsa.key        its time-stamping certificate (critical timeStamping EKU)
# Chains by other signature algorithms, and one that is refused:
#   signer-pss.p12         a leaf and its issuing CA ("ca-pss"), both signed with
#                          RSA-PSS (SHA-384, MGF1 SHA-384, salt 32), under ca.pem
#   signer-ec.p12          an ECDSA P-256 leaf key from an ECDSA issuing CA ("ca-ec")
#   signer-ed25519-ca.p12  signer's key, its certificate signed by an Ed25519 CA
# Revocation (the CRL point is a port where nothing listens):
#   signer-cdp.p12 revoked-cdp.p12 late-cdp.p12
#                          code-signing certificates from ca-intermediate naming
#                          http://127.0.0.1:9/ca-intermediate.crl
#   ca-intermediate.crl    current (next update in 30 days, PEM): revokes
#                          revoked-cdp an hour ago and late-cdp a day from now
#   ca-intermediate.crl.der  the same list, DER
#   ca-intermediate-stale.crl  a list whose next update was 2021-01-01, revoking nothing
#   ca-intermediate-forged.crl  a current list in ca-intermediate's name, revoking
#                          nothing, signed by another key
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
[code_signing_cdp]
basicConstraints = critical,CA:false
keyUsage = critical,digitalSignature
extendedKeyUsage = codeSigning
crlDistributionPoints = URI:http://127.0.0.1:9/ca-intermediate.crl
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
p12 other other.key other.pem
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
# export_p12 NAME KEY CERT CHAIN...: a PKCS#12 file with the key, the
# certificate and the CHAIN files' certificates.
export_p12() {
  local name=$1 key=$2 cert=$3
  shift 3
  cat "$@" >"$name.chain"
  openssl pkcs12 -export -out "$name.p12" -inkey "$key" -in "$cert" -certfile "$name.chain" \
    -passout env:SIGN_PASSWORD
  rm -f "$name.chain"
}

# RSA-PSS all the way down from the root, ECDSA, and an Ed25519 CA.
pss=(-md sha384 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32)
key ca-pss.key
issue ca ca-pss ca-pss.key intermediate -days 30 "${pss[@]}"
issue ca-pss signer-pss signer.key code_signing -days 30 "${pss[@]}"
export_p12 signer-pss signer.key signer-pss.pem ca-pss.pem ca.pem
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ca-ec.key 2>/dev/null
openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out signer-ec.key 2>/dev/null
issue ca ca-ec ca-ec.key intermediate -days 30
issue ca-ec signer-ec signer-ec.key code_signing -days 30
export_p12 signer-ec signer-ec.key signer-ec.pem ca-ec.pem ca.pem
openssl genpkey -algorithm ED25519 -out ca-ed25519.key
issue ca ca-ed25519 ca-ed25519.key intermediate -days 30
issue ca-ed25519 signer-ed25519-ca signer.key code_signing -days 30 -md null
export_p12 signer-ed25519-ca signer.key signer-ed25519-ca.pem ca-ed25519.pem ca.pem

# Certificates that name a CRL point, and the lists for it.
for name in signer-cdp revoked-cdp late-cdp; do
  issue ca-intermediate "$name" signer.key code_signing_cdp -days 30
  export_p12 "$name" signer.key "$name.pem" ca-intermediate.pem ca.pem
done
/usr/bin/python3 - <<'EOF_PY'
import datetime
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.serialization import load_pem_private_key

def load(name):
    return x509.load_pem_x509_certificate(open(name + ".pem", "rb").read())

issuer = load("ca-intermediate")
now = datetime.datetime.utcnow()

def crl(path, key_file, last, following, revoked, encoding=serialization.Encoding.PEM):
    key = load_pem_private_key(open(key_file, "rb").read(), None)
    builder = x509.CertificateRevocationListBuilder().issuer_name(issuer.subject)
    builder = builder.last_update(last).next_update(following)
    for name, when in revoked:
        builder = builder.add_revoked_certificate(
            x509.RevokedCertificateBuilder().serial_number(load(name).serial_number).revocation_date(when).build())
    open(path, "wb").write(builder.sign(key, hashes.SHA256()).public_bytes(encoding))

day = datetime.timedelta(days=1)
revoked = [("revoked-cdp", now - datetime.timedelta(hours=1)), ("late-cdp", now + day)]
crl("ca-intermediate.crl", "ca-intermediate.key", now - day, now + 30 * day, revoked)
crl("ca-intermediate.crl.der", "ca-intermediate.key", now - day, now + 30 * day, revoked, serialization.Encoding.DER)
crl("ca-intermediate-stale.crl", "ca-intermediate.key", datetime.datetime(2020, 12, 1),
    datetime.datetime(2021, 1, 1), [])
crl("ca-intermediate-forged.crl", "other.key", now - day, now + 30 * day, [])
EOF_PY

rm -rf index.txt* serial* issued chain-cas.pem
