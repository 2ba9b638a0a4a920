"""Certificates as vendors and CAs really deliver them (a PKCS#12 file with
or without its root, with modern or legacy encryption; a chain file for a
token in any order, PEM, DER or PKCS#7), certificate revocation lists, and
the checks of a signature by its issuer's key that the signature code
shares. Every check reads the certificates themselves, never a tool's
printed text.

A link of a chain counts only when the issuer's key made the certificate's
signature, checked by the certificate's own signature algorithm: RSA with
PKCS#1 v1.5, RSA-PSS (its parameters read by asn1crypto, since
python3-cryptography 38 does not expose them) or ECDSA. A certificate signed
another way, or an issuer with a key of another kind, is refused: never
accepted on names alone."""
import datetime
import re

from asn1crypto import algos, core
from cryptography import x509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import dsa, ec, ed448, ed25519, padding, rsa
from cryptography.hazmat.primitives.serialization import pkcs7, pkcs12
from cryptography.x509.oid import ExtendedKeyUsageOID

from releasing.common import Refused


# --- signature algorithms ---------------------------------------------------------

RSA_PKCS1 = {
    "1.2.840.113549.1.1.5": hashes.SHA1,
    "1.2.840.113549.1.1.14": hashes.SHA224,
    "1.2.840.113549.1.1.11": hashes.SHA256,
    "1.2.840.113549.1.1.12": hashes.SHA384,
    "1.2.840.113549.1.1.13": hashes.SHA512,
}
RSA_PSS = "1.2.840.113549.1.1.10"
# Algorithms that name the key's kind and leave the hash to the digest
# algorithm beside them (a SignerInfo's).
NAMELESS = {"1.2.840.113549.1.1.1": "rsa", "1.2.840.10045.2.1": "ec"}
ECDSA = {
    "1.2.840.10045.4.1": hashes.SHA1,
    "1.2.840.10045.4.3.1": hashes.SHA224,
    "1.2.840.10045.4.3.2": hashes.SHA256,
    "1.2.840.10045.4.3.3": hashes.SHA384,
    "1.2.840.10045.4.3.4": hashes.SHA512,
}
# Names of algorithms that are refused, for the message.
OTHER_ALGORITHMS = {
    "1.3.101.112": "Ed25519", "1.3.101.113": "Ed448",
    "1.2.840.10040.4.3": "DSA with SHA-1", "2.16.840.1.101.3.4.3.1": "DSA with SHA-224",
    "2.16.840.1.101.3.4.3.2": "DSA with SHA-256",
    "1.2.840.113549.1.1.4": "RSA with MD5", "1.2.840.113549.1.1.2": "RSA with MD2",
}
KEY_KINDS = ((ed25519.Ed25519PublicKey, "Ed25519"), (ed448.Ed448PublicKey, "Ed448"), (dsa.DSAPublicKey, "DSA"))


class SignedStructure(core.Sequence):
    """A certificate or a revocation list as its three parts: what is signed,
    the algorithm, the signature."""
    _fields = [("tbs", core.Any), ("algorithm", algos.SignedDigestAlgorithm), ("signature", core.OctetBitString)]


def hash_named(name):
    """The cryptography hash class of a digest algorithm's name in asn1crypto
    (sha256, ...); ValueError for another."""
    found = {"sha1": hashes.SHA1, "sha224": hashes.SHA224, "sha256": hashes.SHA256, "sha384": hashes.SHA384,
             "sha512": hashes.SHA512}.get(name)
    if found is None:
        raise ValueError("unknown hash algorithm %s" % name)
    return found


def pss_parameters(params):
    """(hash, PSS padding) from RSASSA-PSS-params (asn1crypto fills in the
    DEFAULTs of RFC 4055: SHA-1, MGF1 with SHA-1, salt 20)."""
    hash_class = hash_named(params["hash_algorithm"]["algorithm"].native)
    mgf = params["mask_gen_algorithm"]
    if mgf["algorithm"].native != "mgf1":
        raise ValueError("a mask generation function other than MGF1")
    mgf_hash = hash_named(mgf["parameters"]["algorithm"].native)
    if params["trailer_field"].native not in ("trailer_field_bc", 1):
        raise ValueError("a PSS trailer field other than 1")
    return hash_class(), padding.PSS(mgf=padding.MGF1(mgf_hash()), salt_length=params["salt_length"].native)


def key_kind(key):
    return next((label for kind, label in KEY_KINDS if isinstance(key, kind)), type(key).__name__)


def made_by(der, tbs, signature, key, what, issuer_what):
    """Whether key made signature over tbs, by the algorithm der (a signed
    certificate or list) names. what/issuer_what name the two for a refusal:
    an algorithm or a key other than RSA (PKCS#1 v1.5, PSS) and ECDSA."""
    try:
        algorithm = SignedStructure.load(der)["algorithm"]
        algorithm.native
    except (ValueError, TypeError):
        return False
    return made_with(algorithm, None, key, signature, tbs, what, issuer_what)


def made_with(algorithm, digest_name, key, signature, data, what, issuer_what):
    """Whether key made signature over data by algorithm (an asn1crypto
    SignedDigestAlgorithm). An algorithm that names no hash (rsaEncryption,
    as signatures of signed data often give it) takes digest_name's. A key
    or an algorithm other than RSA (PKCS#1 v1.5, PSS) and ECDSA is refused."""
    if not isinstance(key, (rsa.RSAPublicKey, ec.EllipticCurvePublicKey)):
        raise Refused(f"{issuer_what} has a key of a kind not accepted here ({key_kind(key)}): only RSA and ECDSA "
                      f"keys are")
    oid = algorithm["algorithm"].dotted
    if oid not in RSA_PKCS1 and oid != RSA_PSS and oid not in ECDSA and oid not in NAMELESS:
        raise Refused(f"{what} is signed with {OTHER_ALGORITHMS.get(oid, 'the algorithm ' + oid)}: only RSA "
                      f"(PKCS#1 v1.5 or PSS) and ECDSA signatures are accepted")
    try:
        if oid in NAMELESS:
            if digest_name is None:
                return False
            hash_class = hash_named(digest_name)
            kind = NAMELESS[oid]
        else:
            hash_class = RSA_PKCS1.get(oid) or ECDSA.get(oid)
            kind = "rsa" if oid in RSA_PKCS1 or oid == RSA_PSS else "ec"
        if isinstance(key, rsa.RSAPublicKey) and kind == "rsa" and oid == RSA_PSS:
            hash_object, pss = pss_parameters(algorithm["parameters"])
            key.verify(signature, data, pss, hash_object)
        elif isinstance(key, rsa.RSAPublicKey) and kind == "rsa":
            key.verify(signature, data, padding.PKCS1v15(), hash_class())
        elif isinstance(key, ec.EllipticCurvePublicKey) and kind == "ec":
            key.verify(signature, data, ec.ECDSA(hash_class()))
        else:
            return False  # an algorithm of the other kind of key: not this issuer
    except (InvalidSignature, ValueError, TypeError, KeyError):
        return False
    return True


# --- reading certificates ------------------------------------------------------

PEM_CERTIFICATE = re.compile(rb"-----BEGIN CERTIFICATE-----.+?-----END CERTIFICATE-----", re.S)


def pem_certificates(data, skip_unreadable=False):
    found = []
    for match in PEM_CERTIFICATE.finditer(data):
        try:
            found.append(x509.load_pem_x509_certificate(match.group(0)))
        except ValueError:
            if not skip_unreadable:
                raise
    return found


def read_certificate_file(path):
    """Every certificate of a PEM file (any number, any order), a DER
    certificate, or a PKCS#7 bundle (.p7b, PEM or DER), as CAs deliver them."""
    with open(path, "rb") as f:
        data = f.read()
    if b"-----BEGIN PKCS7-----" in data:
        return list(pkcs7.load_pem_pkcs7_certificates(data))
    if b"-----BEGIN" in data:
        return pem_certificates(data)
    for load in (lambda d: [x509.load_der_x509_certificate(d)], pkcs7.load_der_pkcs7_certificates):
        try:
            return list(load(data))
        except ValueError:
            pass
    raise Refused(f"{path} holds no certificate (PEM, DER or PKCS#7 expected)")


def read_roots(paths):
    """The certificates of PEM files of trusted roots (the system's bundle
    among them); one that cannot be read is left out: nothing chains to it."""
    roots = []
    for path in paths:
        with open(path, "rb") as f:
            roots += pem_certificates(f.read(), skip_unreadable=True)
    return roots


def name(cert):
    return cert.subject.rfc4514_string()


def der_bytes(cert):
    return cert.public_bytes(serialization.Encoding.DER)


def signed_by(cert, issuer):
    """Whether issuer's key made cert's signature (names alone can repeat)."""
    if cert.issuer != issuer.subject:
        return False
    return made_by(der_bytes(cert), cert.tbs_certificate_bytes, cert.signature, issuer.public_key(),
                   f"the certificate '{name(cert)}'", f"the certificate '{name(issuer)}'")


def is_self_signed(cert):
    return cert.subject == cert.issuer and signed_by(cert, cert)


def ordered_chain(leaf, certs):
    """leaf, then its issuers found among certs, then the rest in file order."""
    chain = [leaf]
    while not is_self_signed(chain[-1]):
        issuer = next((c for c in certs if c not in chain and signed_by(chain[-1], c)), None)
        if issuer is None:
            break
        chain.append(issuer)
    return chain + [c for c in certs if c not in chain]


def public_key_bytes(key):
    return key.public_bytes(serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)


def pem_bytes(certs):
    return b"".join(c.public_bytes(serialization.Encoding.PEM) for c in certs)


# --- the signing certificate ---------------------------------------------------

def utc(moment):
    return moment.strftime("%Y-%m-%d %H:%M:%S UTC")


def utc_now():
    return datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)


def validity(cert):
    """(not before, not after) in UTC, naive, on old and new cryptography."""
    if hasattr(cert, "not_valid_after_utc"):
        return cert.not_valid_before_utc.replace(tzinfo=None), cert.not_valid_after_utc.replace(tzinfo=None)
    return cert.not_valid_before, cert.not_valid_after


def extension(cert, kind):
    """The value of the certificate's extension of that kind (a
    cryptography extension class), or None when it has none."""
    try:
        return cert.extensions.get_extension_for_class(kind).value
    except x509.ExtensionNotFound:
        return None


def is_ca(cert):
    """Whether the certificate may issue others (basicConstraints cA)."""
    constraints = extension(cert, x509.BasicConstraints)
    return constraints is not None and constraints.ca


def fingerprint(cert):
    """The SHA-256 fingerprint of the certificate's DER, as 64 lowercase hex digits."""
    return cert.fingerprint(hashes.SHA256()).hex()


def fingerprint_shown(cert):
    """The fingerprint as certificate viewers show it: AB:CD:..."""
    return ":".join("%02X" % b for b in cert.fingerprint(hashes.SHA256()))


def has_usage(cert, usage):
    return usage in (extension(cert, x509.ExtendedKeyUsage) or [])


def check_signing_certificate(cert):
    """Refuses a certificate without the codeSigning purpose, or not valid now."""
    usages = extension(cert, x509.ExtendedKeyUsage) or []
    if ExtendedKeyUsageOID.CODE_SIGNING not in usages:
        found = ", ".join(getattr(u, "_name", None) or u.dotted_string for u in usages) or "none"
        raise Refused(f"the certificate '{name(cert)}' is not for code signing: its extended key usage is "
                      f"'{found}', codeSigning is needed")
    now = utc_now()
    not_before, not_after = validity(cert)
    if not_after < now:
        raise Refused(f"the certificate '{name(cert)}' has expired: valid until {utc(not_after)}")
    if not_before > now:
        raise Refused(f"the certificate '{name(cert)}' is not valid yet: valid from {utc(not_before)}")


def pkcs12_chain(path, secret):
    """The chain of a PKCS#12 file (secret: bytes), signing certificate first,
    after checking it is the key's and fit to sign. The key stays here."""
    with open(path, "rb") as f:
        data = f.read()
    # cryptography reads both the AES files of today and the RC2-40/3DES files
    # of older Windows exports (it loads OpenSSL's legacy provider itself).
    try:
        key, cert, extra = pkcs12.load_key_and_certificates(data, secret)
    except ValueError as e:
        if "password" in str(e).lower():  # the structure parsed, its integrity check failed
            raise Refused(f"cannot open {path}: wrong password") from None
        raise Refused(f"cannot read {path}: it is not a PKCS#12 file") from None
    if key is None:
        raise Refused(f"{path} holds no private key")
    certs = ([cert] if cert is not None else []) + list(extra)
    if not certs:
        raise Refused(f"no certificate in {path}")
    key_bytes = public_key_bytes(key.public_key())
    del key
    leaf = next((c for c in certs if public_key_bytes(c.public_key()) == key_bytes), None)
    if leaf is None:
        raise Refused(f"the certificate does not match the key: no certificate in {path} is for its private key")
    check_signing_certificate(leaf)
    return ordered_chain(leaf, [c for c in certs if c is not leaf])


def file_chain(path):
    """The chain of a token's certificate file, signing certificate first:
    the one certificate that issued none of the others."""
    certs = read_certificate_file(path)
    if not certs:
        raise Refused(f"no certificate in {path}")
    ends = [c for c in certs if not any(o is not c and signed_by(o, c) for o in certs)]
    if len(ends) != 1:
        raise Refused(f"{path} does not hold one chain: {len(ends)} certificates issue none of the others "
                      f"({', '.join(repr(name(c)) for c in ends)})")
    check_signing_certificate(ends[0])
    return ordered_chain(ends[0], [c for c in certs if c is not ends[0]])


def ca_certificates(paths, option="--ca"):
    """Every certificate of the files given with --ca; a file without one is refused."""
    certs = []
    for path in paths:
        try:
            found = read_certificate_file(path)
        except Refused:
            found = []
        except ValueError:
            found = []
        if not found:
            raise Refused(f"{option}: {path} holds no certificate")
        certs += found
    return certs


# --- revocation lists -------------------------------------------------------------

PEM_CRL = re.compile(rb"-----BEGIN X509 CRL-----.+?-----END X509 CRL-----", re.S)


def read_crl_file(path):
    """The revocation lists of a file: PEM (any number) or one DER list."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        if b"-----BEGIN" in data:
            lists = [x509.load_pem_x509_crl(m.group(0)) for m in PEM_CRL.finditer(data)]
        else:
            lists = [x509.load_der_x509_crl(data)]
    except ValueError:
        lists = []
    if not lists:
        raise Refused(f"--crl: {path} holds no certificate revocation list (PEM or DER expected)")
    return lists


def crl_urls(cert):
    """The URLs of the certificate's CRL distribution points."""
    urls = []
    for point in extension(cert, x509.CRLDistributionPoints) or []:
        for general_name in point.full_name or []:
            if isinstance(general_name, x509.UniformResourceIdentifier):
                urls.append(general_name.value)
    return urls


def crl_signed_by(crl, issuer):
    if crl.issuer != issuer.subject:
        return False
    return made_by(crl.public_bytes(serialization.Encoding.DER), crl.tbs_certlist_bytes, crl.signature,
                   issuer.public_key(), f"the revocation list of '{crl.issuer.rfc4514_string()}'",
                   f"the certificate '{name(issuer)}'")


def crl_dates(crl):
    if hasattr(crl, "next_update_utc"):
        last, following = crl.last_update_utc, crl.next_update_utc
        return last.replace(tzinfo=None), following.replace(tzinfo=None) if following else None
    return crl.last_update, crl.next_update


def revocation_date(entry):
    if hasattr(entry, "revocation_date_utc"):
        return entry.revocation_date_utc.replace(tzinfo=None)
    return entry.revocation_date
