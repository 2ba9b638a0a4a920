"""Certificates as vendors and CAs really deliver them (a PKCS#12 file with
or without its root, with modern or legacy encryption; a chain file for a
token in any order, PEM, DER or PKCS#7), certificate revocation lists, and
the small DER reader the signature code shares. Every check reads the
certificates themselves, never a tool's printed text.

A link of a chain counts only when the issuer's key made the certificate's
signature, checked by the certificate's own signature algorithm: RSA with
PKCS#1 v1.5, RSA-PSS (its parameters read from the DER, which
python3-cryptography 38 does not expose) or ECDSA. A certificate signed
another way, or an issuer with a key of another kind, is refused: never
accepted on names alone.

Run as a script it keeps the interface of the former scripts/certs.py for
the shell commands that still call it:

    certs.py pkcs12 FILE SECRET_FILE OUT_DIR
    certs.py chain FILE OUT_DIR
    certs.py roots OUT.pem FILE...
    certs.py untrusted PROGRAM.exe ROOTS.pem...
"""
import datetime
import os
import re
import struct
import sys

if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from cryptography import x509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import dsa, ec, ed448, ed25519, padding, rsa
from cryptography.hazmat.primitives.serialization import pkcs7, pkcs12
from cryptography.x509.oid import ExtendedKeyUsageOID

from releasing.common import Refused


# --- DER -------------------------------------------------------------------------

def der_item(data, pos, end=None):
    """(tag, content start, content end) of the DER element at pos. Raises
    ValueError for a truncated or malformed element."""
    end = len(data) if end is None else end
    if pos + 2 > end:
        raise ValueError("truncated DER element")
    tag, first = data[pos], data[pos + 1]
    if tag & 0x1F == 0x1F:
        raise ValueError("multi-byte DER tag")
    start = pos + 2
    if first & 0x80:
        count = first & 0x7F
        if count == 0 or count > 4 or start + count > end:
            raise ValueError("bad DER length")
        length = int.from_bytes(data[start:start + count], "big")
        start += count
    else:
        length = first
    if start + length > end:
        raise ValueError("truncated DER element")
    return tag, start, start + length


def der_children(data, start, end):
    """[(tag, content start, content end, element start)] of the elements
    that fill data[start:end]."""
    items, pos = [], start
    while pos < end:
        tag, inner, stop = der_item(data, pos, end)
        items.append((tag, inner, stop, pos))
        pos = stop
    return items


def tolerant_children(data, start, end):
    """The elements of data[start:end] up to the first that cannot be read."""
    pos = start
    while pos < end:
        try:
            tag, inner, stop = der_item(data, pos, end)
        except ValueError:
            return
        yield tag, inner, stop, pos
        pos = stop


def der_oid(data, start, end):
    """The dotted text of an OBJECT IDENTIFIER's content."""
    if start >= end:
        raise ValueError("empty OID")
    values, value = [], 0
    for byte in data[start:end]:
        value = (value << 7) | (byte & 0x7F)
        if not byte & 0x80:
            values.append(value)
            value = 0
    first = min(values[0] // 40, 2)
    return ".".join(str(v) for v in [first, values[0] - 40 * first] + values[1:])


def der_integer(data, start, end):
    return int.from_bytes(data[start:end], "big", signed=True)


def der_time(tag, data, start, end):
    """A UTCTime (0x17) or GeneralizedTime (0x18) as a naive UTC datetime."""
    text = data[start:end].decode("ascii")
    if not text.endswith("Z"):
        raise ValueError("time without Z")
    text = text[:-1].split(".")[0]
    if tag == 0x17:
        moment = datetime.datetime.strptime(text, "%y%m%d%H%M%S")
        return moment.replace(year=moment.year - 100) if moment.year >= 2050 else moment
    if tag == 0x18:
        return datetime.datetime.strptime(text, "%Y%m%d%H%M%S")
    raise ValueError("not a time")


# --- signature algorithms ---------------------------------------------------------

HASHES = {
    "1.3.14.3.2.26": hashes.SHA1,
    "2.16.840.1.101.3.4.2.4": hashes.SHA224,
    "2.16.840.1.101.3.4.2.1": hashes.SHA256,
    "2.16.840.1.101.3.4.2.2": hashes.SHA384,
    "2.16.840.1.101.3.4.2.3": hashes.SHA512,
}
RSA_PKCS1 = {
    "1.2.840.113549.1.1.5": hashes.SHA1,
    "1.2.840.113549.1.1.14": hashes.SHA224,
    "1.2.840.113549.1.1.11": hashes.SHA256,
    "1.2.840.113549.1.1.12": hashes.SHA384,
    "1.2.840.113549.1.1.13": hashes.SHA512,
}
RSA_PSS = "1.2.840.113549.1.1.10"
MGF1 = "1.2.840.113549.1.1.8"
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


def signature_algorithm(der):
    """(OID, parameters' (start, end) or None) of a signed structure's
    signatureAlgorithm: SEQUENCE { tbs, AlgorithmIdentifier, BIT STRING }."""
    _, start, end = der_item(der, 0)
    parts = der_children(der, start, end)
    if len(parts) != 3 or parts[1][0] != 0x30:
        raise ValueError("not a signed structure")
    fields = der_children(der, parts[1][1], parts[1][2])
    oid = der_oid(der, fields[0][1], fields[0][2])
    params = (fields[1][1], fields[1][2]) if len(fields) > 1 and fields[1][0] == 0x30 else None
    return oid, params


def hash_of_algorithm_identifier(der, start, end):
    fields = der_children(der, start, end)
    oid = der_oid(der, fields[0][1], fields[0][2])
    if oid not in HASHES:
        raise ValueError("unknown hash algorithm %s" % oid)
    return HASHES[oid]


def pss_parameters(der, params):
    """(hash, PSS padding) from RSASSA-PSS-params; the DEFAULTs of RFC 4055
    (SHA-1, MGF1 with SHA-1, salt 20) where a field is absent."""
    hash_class, mgf_hash, salt = hashes.SHA1, hashes.SHA1, 20
    if params is not None:
        for tag, start, end, _ in der_children(der, params[0], params[1]):
            inner = der_children(der, start, end)
            if len(inner) != 1:
                raise ValueError("bad PSS parameters")
            _, istart, iend, _ = inner[0]
            if tag == 0xA0:
                hash_class = hash_of_algorithm_identifier(der, istart, iend)
            elif tag == 0xA1:
                mgf = der_children(der, istart, iend)
                if der_oid(der, mgf[0][1], mgf[0][2]) != MGF1 or len(mgf) != 2:
                    raise ValueError("a mask generation function other than MGF1")
                mgf_hash = hash_of_algorithm_identifier(der, mgf[1][1], mgf[1][2])
            elif tag == 0xA2:
                salt = der_integer(der, istart, iend)
            elif tag == 0xA3:
                if der_integer(der, istart, iend) != 1:
                    raise ValueError("a PSS trailer field other than 1")
            else:
                raise ValueError("bad PSS parameters")
    return hash_class(), padding.PSS(mgf=padding.MGF1(mgf_hash()), salt_length=salt)


def key_kind(key):
    return next((label for kind, label in KEY_KINDS if isinstance(key, kind)), type(key).__name__)


def made_by(der, tbs, signature, key, what, issuer_what):
    """Whether key made signature over tbs, by the algorithm der (a signed
    certificate or list) names. what/issuer_what name the two for a refusal:
    an algorithm or a key other than RSA (PKCS#1 v1.5, PSS) and ECDSA."""
    if not isinstance(key, (rsa.RSAPublicKey, ec.EllipticCurvePublicKey)):
        raise Refused(f"{issuer_what} has a key of a kind not accepted here ({key_kind(key)}): only RSA and ECDSA "
                      f"keys are")
    try:
        oid, params = signature_algorithm(der)
    except (ValueError, IndexError):
        return False
    if oid not in RSA_PKCS1 and oid != RSA_PSS and oid not in ECDSA:
        raise Refused(f"{what} is signed with {OTHER_ALGORITHMS.get(oid, 'the algorithm ' + oid)}: only RSA "
                      f"(PKCS#1 v1.5 or PSS) and ECDSA signatures are accepted")
    try:
        if isinstance(key, rsa.RSAPublicKey) and oid in RSA_PKCS1:
            key.verify(signature, tbs, padding.PKCS1v15(), RSA_PKCS1[oid]())
        elif isinstance(key, rsa.RSAPublicKey) and oid == RSA_PSS:
            hash_object, pss = pss_parameters(der, params)
            key.verify(signature, tbs, pss, hash_object)
        elif isinstance(key, ec.EllipticCurvePublicKey) and oid in ECDSA:
            key.verify(signature, tbs, ec.ECDSA(ECDSA[oid]()))
        else:
            return False  # an algorithm of the other kind of key: not this issuer
    except (InvalidSignature, ValueError, IndexError):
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


def issuer_chain(leaf, pool):
    """leaf and its issuers from pool, as far as they go (to a self-signed
    certificate or one whose issuer pool lacks)."""
    chain = [leaf]
    while not is_self_signed(chain[-1]):
        issuer = next((c for c in pool if c not in chain and signed_by(chain[-1], c)), None)
        if issuer is None:
            break
        chain.append(issuer)
    return chain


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


def has_usage(cert, usage):
    try:
        return usage in cert.extensions.get_extension_for_class(x509.ExtendedKeyUsage).value
    except x509.ExtensionNotFound:
        return False


def check_signing_certificate(cert):
    """Refuses a certificate without the codeSigning purpose, or not valid now."""
    try:
        usages = cert.extensions.get_extension_for_class(x509.ExtendedKeyUsage).value
    except x509.ExtensionNotFound:
        usages = []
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
    try:
        points = cert.extensions.get_extension_for_class(x509.CRLDistributionPoints).value
    except x509.ExtensionNotFound:
        return []
    urls = []
    for point in points:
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


# --- the certificates inside a signed program file -----------------------------

def embedded_certificates(data):
    """Every certificate anywhere in a DER structure: the signer's chain and
    those of the time stamps nested in its unsigned attributes."""
    found = []

    def walk(start, end, depth):
        for tag, inner, stop, at in tolerant_children(data, start, end):
            if tag == 0x30:
                try:
                    found.append(x509.load_der_x509_certificate(data[at:stop]))
                    continue
                except ValueError:
                    pass
            if tag & 0x20 and depth < 40:
                walk(inner, stop, depth + 1)

    walk(0, len(data), 0)
    unique = []
    for c in found:
        if c not in unique:
            unique.append(c)
    return unique


def untrusted_link(leaf, certs, roots):
    """None when leaf chains to one of roots, else the certificate whose
    issuer is not trusted."""
    current, seen = leaf, []
    while True:
        if current in roots or any(signed_by(current, r) for r in roots):
            return None
        seen.append(current)
        issuer = next((c for c in certs if c not in seen and signed_by(current, c)), None)
        if issuer is None:
            return current
        current = issuer


def untrusted_reasons(signature_der, roots):
    """For a signature's signer and its time stamps, which certificate's
    issuer is not among roots: one sentence each."""
    certs = embedded_certificates(signature_der)
    reasons = []
    for what, usage in (("signature", ExtendedKeyUsageOID.CODE_SIGNING),
                        ("time stamp", ExtendedKeyUsageOID.TIME_STAMPING)):
        for leaf in (c for c in certs if has_usage(c, usage)):
            link = untrusted_link(leaf, certs, roots)
            if link is not None:
                issuer = "itself, a root" if is_self_signed(link) else f"'{link.issuer.rfc4514_string()}'"
                reasons.append(f"the {what}'s certificate '{name(link)}' was issued by {issuer}, which is not a "
                               f"trusted root: give that root with --ca FILE (PEM)")
    return reasons


def pe_signature(path):
    """The PKCS#7 signature of a PE file (its security directory's first
    entry), or None when it carries none."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        (pe,) = struct.unpack_from("<I", data, 0x3C)
        if data[:2] != b"MZ" or data[pe:pe + 4] != b"PE\0\0":
            return None
        optional = pe + 24
        (magic,) = struct.unpack_from("<H", data, optional)
        directories = optional + {0x10B: 96, 0x20B: 112}[magic]
        (count,) = struct.unpack_from("<I", data, directories - 4)
        if count <= 4:
            return None
        offset, size = struct.unpack_from("<II", data, directories + 4 * 8)
        if offset == 0 or size < 8 or offset + size > len(data):
            return None
        (length,) = struct.unpack_from("<I", data, offset)
        if length < 8 or length > size:
            return None
        signature = data[offset + 8:offset + length]
        # The entry is padded to 8 bytes: the signature is its first DER element.
        _, _, end = der_item(signature, 0)
        return signature[:end]
    except (struct.error, KeyError, ValueError):
        return None


# --- the former command line ------------------------------------------------------

def write_outputs(out_dir, chain):
    with open(os.path.join(out_dir, "chain.pem"), "wb") as f:
        f.write(pem_bytes(chain))
    with open(os.path.join(out_dir, "roots.pem"), "wb") as f:
        f.write(pem_bytes([c for c in chain if is_self_signed(c)]))
    with open(os.path.join(out_dir, "subject"), "w", encoding="utf-8") as f:
        f.write(name(chain[0]) + "\n")


def main(argv):
    usage = __doc__.split("\n\n")[-1]
    if len(argv) < 2:
        print(usage, file=sys.stderr)
        return 2
    command, args = argv[1], argv[2:]
    try:
        if command == "pkcs12" and len(args) == 3:
            with open(args[1], "rb") as f:
                write_outputs(args[2], pkcs12_chain(args[0], f.read()))
        elif command == "chain" and len(args) == 2:
            write_outputs(args[1], file_chain(args[0]))
        elif command == "roots" and len(args) >= 2:
            certs = ca_certificates(args[1:])
            with open(args[0], "wb") as f:
                f.write(pem_bytes(certs))
        elif command == "untrusted" and len(args) >= 2:
            signature = pe_signature(args[0])
            if signature is None:
                raise Refused(f"{args[0]} carries no signature")
            for reason in untrusted_reasons(signature, read_roots(args[1:])):
                print(reason)
        else:
            print(usage, file=sys.stderr)
            return 2
    except Refused as e:
        print(str(e).replace("--ca: ", "", 1), file=sys.stderr)
        return 1
    except OSError as e:
        print(f"{e.filename}: {e.strerror}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
