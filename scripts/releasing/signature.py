"""A program file's Authenticode signature: whether it has one, taking it
off and putting it on another file, and checking it: the signature and its
time stamp against given roots (osslsigncode), and revocation decided here
from given lists only. Nothing is ever fetched from the network: a
certificate that names a revocation list nobody gave is reported, not
looked up.

    is_signed(program) -> bool
    verify(program, roots, crls, check_revocation, work) -> Verification
    extract_signature(program, out_path, work)
    attach_signature(signature_path, unsigned_program, out_path, work)
"""
import dataclasses
import datetime
import os
import tempfile

from cryptography import x509

from releasing import certs
from releasing.common import Refused, run

OID_SIGNED_DATA = "1.2.840.113549.1.7.2"
OID_RFC3161_TIME_STAMP = "1.3.6.1.4.1.311.3.3.1"   # Authenticode's RFC 3161 counter-signature
OID_COUNTER_SIGNATURE = "1.2.840.113549.1.9.6"     # the older Authenticode time stamp
OID_SIGNING_TIME = "1.2.840.113549.1.9.5"
OID_TST_INFO = "1.2.840.113549.1.9.16.1.4"

OUTCOMES = ("ok", "bad", "revoked", "revocation-unknown")


@dataclasses.dataclass
class Verification:
    outcome: str                      # one of OUTCOMES
    message: str                      # one line for the user
    signer: str = None                # subject of the signing certificate
    timestamp: datetime.datetime = None  # the time stamp's time (UTC, naive), None without one
    unchecked: list = dataclasses.field(default_factory=list)  # (certificate subject, CRL URL)


def is_signed(program):
    """Whether the program file's security directory holds a signature."""
    return certs.pe_signature(program) is not None


# --- reading the signature --------------------------------------------------------

@dataclasses.dataclass
class SignatureParts:
    certificates: list       # every certificate in the signature, time stamps' included
    signer: object           # the signing certificate, or None when not found
    tsa: object              # the time stamp's signing certificate, or None
    timestamp: object        # the time stamp's time, or None


def signed_data(data, start, end):
    """The fields of the SignedData inside the ContentInfo at data[start:end]."""
    info = certs.der_children(data, start, end)
    if len(info) < 2 or certs.der_oid(data, info[0][1], info[0][2]) != OID_SIGNED_DATA or info[1][0] != 0xA0:
        raise ValueError("not a PKCS#7 SignedData")
    (body,) = certs.der_children(data, info[1][1], info[1][2])
    return certs.der_children(data, body[1], body[2])


def certificates_of(data, fields):
    found = []
    for tag, start, end, _ in fields:
        if tag == 0xA0:
            for _, _, stop, at in certs.der_children(data, start, end):
                try:
                    found.append(x509.load_der_x509_certificate(data[at:stop]))
                except ValueError:
                    pass
    return found


def signer_infos(data, fields):
    """Each SignerInfo as its list of fields."""
    if fields[-1][0] != 0x31:
        raise ValueError("no signer infos")
    return [certs.der_children(data, s, e) for _, s, e, _ in certs.der_children(data, fields[-1][1], fields[-1][2])]


def signer_certificate(data, info, pool):
    """The certificate a SignerInfo names by issuer and serial number."""
    tag, start, end, _ = info[1]
    if tag != 0x30:
        return None  # named by key identifier: not used by Authenticode
    issuer, serial = certs.der_children(data, start, end)
    issuer_der = data[issuer[3]:issuer[2]]
    number = certs.der_integer(data, serial[1], serial[2])
    for cert in pool:
        if cert.serial_number == number and cert.issuer.public_bytes() == issuer_der:
            return cert
    return None


def attributes(data, info, tag_wanted):
    """{OID: [(tag, start, end)] of the values} of a SignerInfo's signed
    (0xA0) or unsigned (0xA1) attributes."""
    found = {}
    for tag, start, end, _ in info:
        if tag != tag_wanted:
            continue
        for _, astart, aend, _ in certs.der_children(data, start, end):
            oid_item, values = certs.der_children(data, astart, aend)[:2]
            oid = certs.der_oid(data, oid_item[1], oid_item[2])
            found.setdefault(oid, []).extend(
                (t, s, e, a) for t, s, e, a in certs.der_children(data, values[1], values[2]))
    return found


def tst_time(data, fields):
    """The genTime of a time-stamp token's TSTInfo."""
    content = fields[2]
    parts = certs.der_children(data, content[1], content[2])
    if certs.der_oid(data, parts[0][1], parts[0][2]) != OID_TST_INFO:
        raise ValueError("not a time-stamp token")
    (octets,) = certs.der_children(data, parts[1][1], parts[1][2])
    _, start, end = certs.der_item(data, octets[1])
    for tag, s, e, _ in certs.der_children(data, start, end):
        if tag == 0x18:
            return certs.der_time(tag, data, s, e)
    raise ValueError("a TSTInfo without genTime")


def read_signature(signature):
    """The parts of an Authenticode signature (DER PKCS#7) this module uses."""
    pool = certs.embedded_certificates(signature)
    parts = SignatureParts(pool, None, None, None)
    try:
        _, start, end = certs.der_item(signature, 0)
        fields = signed_data(signature, start, end)
        infos = signer_infos(signature, fields)
        if not infos:
            return parts
        info = infos[0]
        parts.signer = signer_certificate(signature, info, pool)
        unsigned = attributes(signature, info, 0xA1)
        for _, s, e, _ in unsigned.get(OID_RFC3161_TIME_STAMP, [])[:1]:
            token = signed_data(signature, s, e)
            token_infos = signer_infos(signature, token)
            parts.tsa = signer_certificate(signature, token_infos[0], certificates_of(signature, token) + pool)
            parts.timestamp = tst_time(signature, token)
        for _, s, e, _ in unsigned.get(OID_COUNTER_SIGNATURE, [])[:1]:
            counter = certs.der_children(signature, s, e)
            parts.tsa = signer_certificate(signature, counter, pool)
            for tag, ts, te, _ in attributes(signature, counter, 0xA0).get(OID_SIGNING_TIME, [])[:1]:
                parts.timestamp = certs.der_time(tag, signature, ts, te)
    except (ValueError, IndexError):
        pass  # what could not be read stays None; osslsigncode's check decides
    return parts


# --- osslsigncode -----------------------------------------------------------------

def fresh_path(work, name):
    """A name in work that nothing uses (osslsigncode writes no -out that exists)."""
    handle, path = tempfile.mkstemp(prefix=name + ".", dir=work)
    os.close(handle)
    os.unlink(path)
    return path


def first_failure(log):
    for line in log.splitlines():
        if any(word in line for word in ("failed", "Failed", "error", "MISMATCH", "mismatch")) and \
                not line.startswith(("Failed", "Succeeded")):
            return line.strip()
    return "osslsigncode: " + (log.strip().splitlines() or ["no output"])[-1]


def extract_signature(program, out_path, work):
    """The program file's signature (DER PKCS#7) into out_path."""
    if not is_signed(program):
        raise Refused(f"{program} carries no signature")
    temporary = fresh_path(work, "signature")
    result = run(["osslsigncode", "extract-signature", "-in", program, "-out", temporary])
    if result.returncode != 0 or not os.path.isfile(temporary):
        raise Refused(f"cannot take the signature off {program}: {first_failure(result.stdout)}")
    os.replace(temporary, out_path)


def attach_signature(signature_path, unsigned_program, out_path, work):
    """unsigned_program with the signature of signature_path attached, into
    out_path, whether or not that signature is for it: comparing the bytes
    (or verify()) decides that."""
    if is_signed(unsigned_program):
        raise Refused(f"{unsigned_program} is signed: give the program file as the build writes it")
    temporary = fresh_path(work, "attached")
    # attach-signature also checks the signature (and would fetch revocation
    # lists for it): its verdict is not used, only the file it writes.
    result = run(["osslsigncode", "attach-signature", "-sigin", signature_path, "-in", unsigned_program,
                  "-out", temporary])
    if not os.path.isfile(temporary) or os.path.getsize(temporary) == 0:
        raise Refused(f"cannot attach the signature to {unsigned_program}: {first_failure(result.stdout)}")
    os.replace(temporary, out_path)


# --- verification -----------------------------------------------------------------

def concatenated(paths, work, name):
    path = fresh_path(work, name)
    with open(path, "wb") as out:
        for source in paths:
            with open(source, "rb") as f:
                data = f.read()
            out.write(data if data.endswith(b"\n") or not data else data + b"\n")
    return path


def read_crls(paths):
    lists = []
    for path in paths:
        lists += certs.read_crl_file(path)
    return lists


def revocation(chains, lists, timestamp):
    """(revoked: [sentence], unchecked: [(subject, URL)], notes: [sentence]) for
    the certificates of chains (each a leaf and its issuers), by lists."""
    now = certs.utc_now()
    revoked, unchecked, notes, seen = [], [], [], []
    for chain in chains:
        for index, cert in enumerate(chain):
            if cert in seen or certs.is_self_signed(cert):
                continue
            seen.append(cert)
            issuer = chain[index + 1] if index + 1 < len(chain) else None
            usable = []
            for crl in lists:
                if issuer is None or not certs.crl_signed_by(crl, issuer):
                    continue
                last, following = certs.crl_dates(crl)
                if following is not None and following < now:
                    notes.append(f"the list of '{crl.issuer.rfc4514_string()}' given is past its next update "
                                 f"({certs.utc(following)}) and counts as none")
                    continue
                usable.append(crl)
            if not usable:
                unchecked += [(certs.name(cert), url) for url in certs.crl_urls(cert)]
                continue
            for crl in usable:
                entry = crl.get_revoked_certificate_by_serial_number(cert.serial_number)
                if entry is None:
                    continue
                when = certs.revocation_date(entry)
                if timestamp is None:
                    revoked.append(f"the certificate '{certs.name(cert)}' is revoked (since {certs.utc(when)}) "
                                   f"and the signature has no time stamp")
                elif when <= timestamp:
                    revoked.append(f"the certificate '{certs.name(cert)}' was revoked on {certs.utc(when)}, "
                                   f"at or before the time stamp ({certs.utc(timestamp)})")
                break
    return revoked, unchecked, notes


def verify(program, roots, crls, check_revocation, work):
    """Checks program's signature, and its time stamp when it has one,
    against the roots (PEM files); with check_revocation, every certificate
    of the signer's and the time stamp's chains against the revocation lists
    crls (files, PEM or DER). Outcomes: "ok"; "bad" (no signature, not for
    this program, or not chaining to a root); "revoked" (revoked at or before
    the time stamp's time, or at all without one); "revocation-unknown" (a
    certificate names a list and none usable was given: unchecked says which
    and where). A list past its next update counts as none given. Unreadable
    list files are refused (Refused)."""
    lists = read_crls(crls)
    signature = certs.pe_signature(program)
    if signature is None:
        return Verification("bad", f"{program} carries no signature")
    parts = read_signature(signature)
    signer = certs.name(parts.signer) if parts.signer is not None else None
    roots_file = concatenated(roots, work, "roots.pem")
    try:
        result = run(["osslsigncode", "verify", "-ignore-crl", "-CAfile", roots_file, "-TSA-CAfile", roots_file,
                      "-in", program])
    finally:
        os.unlink(roots_file)
    log = result.stdout
    verified = result.returncode == 0 and "\nSignature verification: ok" in "\n" + log
    if parts.tsa is not None and "\nTimestamp Server Signature verification: ok" not in "\n" + log:
        verified = False
    if not verified:
        if "MISMATCH" in log:
            message = "the signature is not for this program: the program's digest differs from the signed one"
        else:
            reasons = certs.untrusted_reasons(signature, certs.read_roots(roots))
            message = reasons[0] if reasons else first_failure(log)
        return Verification("bad", message, signer, None)
    if parts.signer is None:
        return Verification("bad", "the signing certificate is not in the signature", None, None)
    timestamp = parts.timestamp if parts.tsa is not None else None
    if not check_revocation:
        return Verification("ok", f"signed by '{signer}'", signer, timestamp)
    pool = parts.certificates + certs.read_roots(roots)
    chains = [certs.issuer_chain(parts.signer, pool)]
    if parts.tsa is not None:
        chains.append(certs.issuer_chain(parts.tsa, pool))
    revoked, unchecked, notes = revocation(chains, lists, timestamp)
    if revoked:
        return Verification("revoked", revoked[0], signer, timestamp)
    if unchecked:
        subject, url = unchecked[0]
        more = f" (and {len(unchecked) - 1} more)" if len(unchecked) > 1 else ""
        why = f"; {notes[0]}" if notes else ""
        return Verification("revocation-unknown",
                            f"revocation was not checked: the certificate '{subject}' names the list {url}{more}, "
                            f"which was not given (--crl FILE) and is not fetched{why}",
                            signer, timestamp, unchecked)
    return Verification("ok", f"signed by '{signer}'", signer, timestamp)
