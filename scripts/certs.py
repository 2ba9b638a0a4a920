#!/usr/bin/python3
"""Reads the certificates of the release commands: a vendor's code-signing
key and chain as they really come (a PKCS#12 file with or without its root,
with modern or legacy encryption; a chain file for a token in any order, PEM
or PKCS#7), and the certificates inside a signed program file. The checks
read the certificates themselves, never a tool's printed text.

    certs.py pkcs12 FILE SECRET_FILE OUT_DIR
    certs.py chain FILE OUT_DIR
    certs.py roots OUT.pem FILE...
    certs.py untrusted PROGRAM.exe ROOTS.pem...

pkcs12 and chain check the signing certificate (the codeSigning purpose,
valid now, and for pkcs12 that it is the key's) and write into OUT_DIR:
chain.pem (the signing certificate first, then its issuers as far as the file
has them, then any other certificate of the file), roots.pem (the file's
self-signed certificates, empty when it has none) and subject (the signing
certificate's name, one line). The private key stays in this process: it is
never written anywhere.

roots writes every certificate of the FILEs (PEM, DER or PKCS#7) into
OUT.pem as PEM, and refuses a FILE that holds none.

untrusted tells, for the program file's signature and its time stamps, which
certificate's issuer is not among ROOTS (files of PEM certificates): one line
each on the standard output; nothing when both chain to a root.

Exit status 0 when done, 1 with a message on the standard error stream when
the input is refused, 2 for a usage error.
"""
import datetime
import os
import re
import struct
import sys

from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa
from cryptography.hazmat.primitives.serialization import pkcs7, pkcs12
from cryptography.x509.oid import ExtendedKeyUsageOID


class Refused(Exception):
    pass


# --- reading certificates ------------------------------------------------------

PEM_CERTIFICATE = re.compile(rb"-----BEGIN CERTIFICATE-----.+?-----END CERTIFICATE-----", re.S)


def pem_certificates(data):
    return [x509.load_pem_x509_certificate(m.group(0)) for m in PEM_CERTIFICATE.finditer(data)]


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


def name(cert):
    return cert.subject.rfc4514_string()


def is_self_signed(cert):
    return cert.subject == cert.issuer and signed_by(cert, cert)


def signed_by(cert, issuer):
    """Whether issuer's key made cert's signature (names alone can repeat)."""
    if cert.issuer != issuer.subject:
        return False
    key = issuer.public_key()
    try:
        if isinstance(key, rsa.RSAPublicKey):
            key.verify(cert.signature, cert.tbs_certificate_bytes, padding.PKCS1v15(),
                       cert.signature_hash_algorithm)
        elif isinstance(key, ec.EllipticCurvePublicKey):
            key.verify(cert.signature, cert.tbs_certificate_bytes, ec.ECDSA(cert.signature_hash_algorithm))
        else:
            return True  # another kind of key: the names decide
    except Exception:  # noqa: BLE001 - any failure means "not this issuer"
        return False
    return True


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


# --- the signing certificate ---------------------------------------------------

def utc(moment):
    return moment.strftime("%Y-%m-%d %H:%M:%S UTC")


def validity(cert):
    """(not before, not after) in UTC, naive, on old and new cryptography."""
    if hasattr(cert, "not_valid_after_utc"):
        return cert.not_valid_before_utc.replace(tzinfo=None), cert.not_valid_after_utc.replace(tzinfo=None)
    return cert.not_valid_before, cert.not_valid_after


def check_signing_certificate(cert):
    try:
        usages = cert.extensions.get_extension_for_class(x509.ExtendedKeyUsage).value
    except x509.ExtensionNotFound:
        usages = []
    if ExtendedKeyUsageOID.CODE_SIGNING not in usages:
        found = ", ".join(getattr(u, "_name", None) or u.dotted_string for u in usages) or "none"
        raise Refused(f"the certificate '{name(cert)}' is not for code signing: its extended key usage is "
                      f"'{found}', codeSigning is needed")
    now = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
    not_before, not_after = validity(cert)
    if not_after < now:
        raise Refused(f"the certificate '{name(cert)}' has expired: valid until {utc(not_after)}")
    if not_before > now:
        raise Refused(f"the certificate '{name(cert)}' is not valid yet: valid from {utc(not_before)}")


def pem_bytes(certs):
    return b"".join(c.public_bytes(serialization.Encoding.PEM) for c in certs)


def write_outputs(out_dir, chain):
    with open(os.path.join(out_dir, "chain.pem"), "wb") as f:
        f.write(pem_bytes(chain))
    with open(os.path.join(out_dir, "roots.pem"), "wb") as f:
        f.write(pem_bytes([c for c in chain if is_self_signed(c)]))
    with open(os.path.join(out_dir, "subject"), "w", encoding="utf-8") as f:
        f.write(name(chain[0]) + "\n")


def command_pkcs12(path, secret_file, out_dir):
    with open(secret_file, "rb") as f:
        secret = f.read()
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
    leaf = next((c for c in certs if public_key_bytes(c.public_key()) == key_bytes), None)
    if leaf is None:
        raise Refused(f"the certificate does not match the key: no certificate in {path} is for its private key")
    check_signing_certificate(leaf)
    write_outputs(out_dir, ordered_chain(leaf, [c for c in certs if c is not leaf]))


def command_chain(path, out_dir):
    certs = read_certificate_file(path)
    if not certs:
        raise Refused(f"no certificate in {path}")
    # The signing certificate is the one that issued none of the others.
    ends = [c for c in certs if not any(o is not c and signed_by(o, c) for o in certs)]
    if len(ends) != 1:
        raise Refused(f"{path} does not hold one chain: {len(ends)} certificates issue none of the others "
                      f"({', '.join(repr(name(c)) for c in ends)})")
    check_signing_certificate(ends[0])
    write_outputs(out_dir, ordered_chain(ends[0], [c for c in certs if c is not ends[0]]))


def command_roots(out, paths):
    certs = []
    for path in paths:
        found = read_certificate_file(path)
        if not found:
            raise Refused(f"{path} holds no certificate")
        certs += found
    with open(out, "wb") as f:
        f.write(pem_bytes(certs))


# --- the certificates inside a signed program file -----------------------------

def pe_signature(path):
    """The PKCS#7 signature of a PE file: its security directory's first entry."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        (pe,) = struct.unpack_from("<I", data, 0x3C)
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError
        optional = pe + 24
        (magic,) = struct.unpack_from("<H", data, optional)
        directories = optional + {0x10B: 96, 0x20B: 112}[magic]
        offset, size = struct.unpack_from("<II", data, directories + 4 * 8)
        if size < 8 or offset + size > len(data):
            raise ValueError
        (length,) = struct.unpack_from("<I", data, offset)
        return data[offset + 8:offset + min(length, size)]
    except (struct.error, KeyError, ValueError):
        raise Refused(f"{path} carries no signature") from None


def der_elements(data, start=0, end=None):
    """(tag, content start, content end, element start) of each DER element."""
    end = len(data) if end is None else end
    i = start
    while i + 2 <= end:
        tag, first = data[i], data[i + 1]
        j = i + 2
        if first & 0x80:
            count = first & 0x7F
            if count == 0 or count > 4 or j + count > end:
                return
            length = int.from_bytes(data[j:j + count], "big")
            j += count
        else:
            length = first
        if j + length > end:
            return
        yield tag, j, j + length, i
        i = j + length


def embedded_certificates(data):
    """Every certificate anywhere in a DER structure: the signer's chain and
    those of the time stamps nested in its unsigned attributes."""
    found = []

    def walk(start, end, depth):
        for tag, inner, stop, at in der_elements(data, start, end):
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


def has_usage(cert, usage):
    try:
        return usage in cert.extensions.get_extension_for_class(x509.ExtendedKeyUsage).value
    except x509.ExtensionNotFound:
        return False


def untrusted_link(leaf, certs, roots):
    """None when leaf chains to one of roots, else the certificate whose
    issuer is not trusted."""
    current, seen = leaf, []
    while True:
        if any(signed_by(current, r) for r in roots) or current in roots:
            return None
        seen.append(current)
        issuer = next((c for c in certs if c not in seen and signed_by(current, c)), None)
        if issuer is None:
            return current
        current = issuer


def command_untrusted(program, root_files):
    roots = []
    for path in root_files:
        with open(path, "rb") as f:
            roots += pem_certificates(f.read())
    certs = embedded_certificates(pe_signature(program))
    for what, usage in (("signature", ExtendedKeyUsageOID.CODE_SIGNING),
                        ("time stamp", ExtendedKeyUsageOID.TIME_STAMPING)):
        for leaf in (c for c in certs if has_usage(c, usage)):
            link = untrusted_link(leaf, certs, roots)
            if link is not None:
                issuer = "itself, a root" if is_self_signed(link) else f"'{link.issuer.rfc4514_string()}'"
                print(f"the {what}'s certificate '{name(link)}' was issued by {issuer}, which is not a trusted "
                      f"root: give that root with --ca FILE (PEM)")


def main(argv):
    commands = {"pkcs12": (command_pkcs12, 3), "chain": (command_chain, 2), "roots": (command_roots, None),
                "untrusted": (command_untrusted, None)}
    if len(argv) < 2 or argv[1] not in commands:
        print(__doc__, file=sys.stderr)
        return 2
    function, count = commands[argv[1]]
    args = argv[2:]
    try:
        if count is None:
            if len(args) < 2:
                print(__doc__, file=sys.stderr)
                return 2
            function(args[0], args[1:])
        else:
            if len(args) != count:
                print(__doc__, file=sys.stderr)
                return 2
            function(*args)
    except Refused as e:
        print(e, file=sys.stderr)
        return 1
    except OSError as e:
        print(f"{e.filename}: {e.strerror}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
