"""Signatures read from their structures, as Windows reads them: a program
file's Authenticode signature, and the detached CMS signature of a release's
SHA256SUMS. No verdict comes from a tool's printed text: the certificate
table and its PKCS#7 SignedData are read with asn1crypto, the public-key
operations done by python3-cryptography, the chains checked here.

A program's signature holds when the file has one certificate-table entry,
of the PKCS#7 kind, at its end (then only the table's 8-byte alignment);
its SignedData has one SignerInfo and no nested signature; the file's
Authenticode digest (everything but the checksum, the table's directory
entry and the table) is the signed one; the messageDigest attribute (over
the SpcIndirectDataContent value without its outer tag and length) and the
signature verify with the signer's key; the signer has the code-signing
purpose; its chain reaches a given root, each link checked by its own
algorithm, and every certificate of it was valid at the time stamp's time
(at the check's time without one; the signingTime attribute never counts).
An RFC 3161 time stamp is checked the same way: its imprint is over the
SignerInfo's signature value, its signature and chain hold, its signer has
the time-stamping purpose. Revocation is decided here from given lists
only: nothing is ever fetched; a certificate that names a list nobody gave
is reported, not looked up.

    is_signed(program) -> bool
    verify(program, roots, crls, check_revocation, work) -> Verification
    verify_detached(data_path, signature_path, roots, crls, check_revocation) -> Verification
    extract_signature(program, out_path, work)
    attach_signature(signature_path, unsigned_program, out_path, work)
"""
import dataclasses
import datetime
import hashlib
import os
import struct
import tempfile

from asn1crypto import algos, cms, core, parser, tsp  # noqa: F401 - tsp declares the TSTInfo content
from cryptography import x509
from cryptography.x509.oid import ExtendedKeyUsageOID

from releasing import certs
from releasing.common import Refused, run

OUTCOMES = ("ok", "bad", "revoked", "revocation-unknown")
# The system's trusted roots (Debian's ca-certificates), which signing and
# the check always take.
SYSTEM_ROOTS = "/etc/ssl/certs/ca-certificates.crt"

SPC_INDIRECT_DATA = "1.3.6.1.4.1.311.2.1.4"
SPC_PE_IMAGE_DATA = "1.3.6.1.4.1.311.2.1.15"
WIN_CERT_REVISION_2 = 0x0200
WIN_CERT_TYPE_PKCS_SIGNED_DATA = 0x0002
DIGESTS = {"sha1": hashlib.sha1, "sha224": hashlib.sha224, "sha256": hashlib.sha256, "sha384": hashlib.sha384,
           "sha512": hashlib.sha512}


class SpcAttributeTypeAndOptionalValue(core.Sequence):
    _fields = [("type", core.ObjectIdentifier), ("value", core.Any, {"optional": True})]


class SpcIndirectDataContent(core.Sequence):
    """What an Authenticode signature signs: the kind of file, and its digest."""
    _fields = [("data", SpcAttributeTypeAndOptionalValue), ("message_digest", algos.DigestInfo)]


class SpcContentInfo(core.Sequence):
    """A SignedData's content as Authenticode puts it: not in an OCTET STRING
    as CMS would, so read with this declaration of its own (asn1crypto knows
    CMS, the time-stamp token and Microsoft's attributes, not this)."""
    _fields = [("content_type", core.ObjectIdentifier), ("content", SpcIndirectDataContent, {"explicit": 0})]


class Bad(Exception):
    """A signature that does not hold: the sentence says why."""


@dataclasses.dataclass
class Verification:
    outcome: str                      # one of OUTCOMES
    message: str                      # one line for the user
    signer: str = None                # subject of the signing certificate
    timestamp: datetime.datetime = None  # the time stamp's time (UTC, naive), None without one
    unchecked: list = dataclasses.field(default_factory=list)  # (certificate subject, CRL URL)
    certificate: object = None        # the signing certificate (cryptography), when it was found

    @property
    def fingerprint(self):
        return certs.fingerprint(self.certificate) if self.certificate is not None else None


# --- the program file's certificate table ---------------------------------------------

@dataclasses.dataclass
class Layout:
    checksum: int       # offset of the optional header's CheckSum
    entry: int          # offset of the certificate table's directory entry, None without one
    table: int          # the table's offset (0: none)
    size: int           # and its size


def pe_layout(data):
    """Where a PE file keeps what its Authenticode digest leaves out; None
    for a file that is not a PE file."""
    try:
        (pe,) = struct.unpack_from("<I", data, 0x3C)
        if data[:2] != b"MZ" or data[pe:pe + 4] != b"PE\0\0":
            return None
        (optional_size,) = struct.unpack_from("<H", data, pe + 20)
        optional = pe + 24
        (magic,) = struct.unpack_from("<H", data, optional)
        directories = optional + {0x10B: 96, 0x20B: 112}[magic]
        (count,) = struct.unpack_from("<I", data, directories - 4)
        if count <= 4 or directories + 5 * 8 > optional + optional_size:
            return Layout(optional + 64, None, 0, 0)
        offset, size = struct.unpack_from("<II", data, directories + 4 * 8)
        return Layout(optional + 64, directories + 4 * 8, offset, size)
    except (struct.error, KeyError):
        return None


def is_signed(program):
    """Whether the program file's security directory holds anything."""
    with open(program, "rb") as f:
        layout = pe_layout(f.read())
    return layout is not None and (layout.table != 0 or layout.size != 0)


def table_entries(data, layout):
    """[(offset, length, revision, type)] of the certificate table's entries,
    each at an 8-byte boundary after the last; Bad for a table that is not
    whole inside the file."""
    if layout.table + layout.size > len(data) or layout.size < 8 or layout.table < layout.entry:
        raise Bad("the certificate table lies outside the file")
    entries, at, end = [], layout.table, layout.table + layout.size
    while at + 8 <= end:
        length, revision, kind = struct.unpack_from("<IHH", data, at)
        if length < 8 or at + length > end:
            break
        entries.append((at, length, revision, kind))
        at += (length + 7) & ~7
    return entries


def authenticode_digest(data, layout, name):
    """The file's Authenticode digest by the hash named (asn1crypto's name):
    all bytes but the checksum, the table's directory entry and the table."""
    digest = DIGESTS[name]()
    digest.update(data[:layout.checksum])
    digest.update(data[layout.checksum + 4:layout.entry])
    digest.update(data[layout.entry + 8:layout.table])
    return digest.digest()


def read_table(data):
    """(layout, the PKCS#7 DER of the one entry); Bad for what Windows would
    not take as one signature: a second entry, another kind of entry, bytes
    after the table, or padding that is not its 8-byte alignment."""
    layout = pe_layout(data)
    if layout is None:
        raise Bad("not a Windows program file")
    if layout.table == 0 and layout.size == 0:
        raise Bad("the program carries no signature")
    entries = table_entries(data, layout)
    if not entries:
        raise Bad("the certificate table holds no entry")
    if len(entries) > 1:
        raise Bad("the certificate table holds %d entries: one signature is expected" % len(entries))
    at, length, revision, kind = entries[0]
    if revision != WIN_CERT_REVISION_2 or kind != WIN_CERT_TYPE_PKCS_SIGNED_DATA:
        raise Bad("the certificate table's entry is not a PKCS#7 signature (revision 0x%04x, type 0x%04x)" % (
            revision, kind))
    blob = data[at + 8:at + length]
    try:
        _, _, _, header, contents, trailer = parser.parse(blob)
    except ValueError:
        raise Bad("the certificate table's entry is not DER") from None
    end = at + 8 + len(header) + len(contents) + len(trailer)
    table_end = layout.table + layout.size
    if table_end != len(data):
        raise Bad("the file has %d bytes after its certificate table" % (len(data) - table_end))
    if table_end != (end + 7) & ~7 or any(data[end:table_end]):
        raise Bad("the certificate table holds bytes after its signature beyond its 8-byte alignment")
    return layout, blob[:end - at - 8]


# --- SignedData ----------------------------------------------------------------------

def content_info(der, what):
    """The SignedData of a DER ContentInfo; Bad when it is none."""
    try:
        info = cms.ContentInfo.load(der, strict=True)
        if info["content_type"].native != "signed_data":
            raise Bad("%s is not a PKCS#7 SignedData" % what)
        signed = info["content"]
        # Every part parsed now, so that a malformed one is refused here; the
        # content is read by the caller, which knows its kind.
        for field in ("version", "digest_algorithms", "certificates"):
            signed[field].native
        for info in signed["signer_infos"]:
            for field in ("version", "sid", "digest_algorithm", "signature_algorithm", "signature"):
                info[field].native
            # An attribute's value is read where it is used: others (a
            # publisher's description, say) are only signed bytes.
            for attribute in list(info["signed_attrs"] or []) + list(info["unsigned_attrs"] or []):
                attribute["type"].native
        return signed
    except (ValueError, TypeError, KeyError) as error:
        raise Bad("%s cannot be read: %s" % (what, error)) from None


def certificates_in(signed):
    """The X.509 certificates a SignedData carries (one that cannot be read
    is left out: nothing chains through it)."""
    found = []
    for choice in signed["certificates"] or []:
        if choice.name == "certificate":
            try:
                found.append(x509.load_der_x509_certificate(choice.chosen.dump()))
            except ValueError:
                pass
    return found


def the_signer_info(signed, what):
    infos = signed["signer_infos"]
    if len(infos) != 1:
        raise Bad("%s has %d signers: one is expected" % (what, len(infos)))
    return infos[0]


def signer_certificate(info, pool, what):
    sid = info["sid"]
    if sid.name == "issuer_and_serial_number":
        issuer = sid.chosen["issuer"].dump()
        serial = sid.chosen["serial_number"].native
        found = [c for c in pool if c.serial_number == serial and c.issuer.public_bytes() == issuer]
    else:
        key_id = sid.chosen.native
        found = [c for c in pool if getattr(certs.extension(c, x509.SubjectKeyIdentifier), "digest", None) == key_id]
    if not found:
        raise Bad("the signing certificate of %s is not in it" % what)
    return found[0]


def attribute_values(attributes, name):
    """The values of the attributes of that type (asn1crypto's name or the
    dotted OID), every occurrence together."""
    values = []
    for attribute in attributes or []:
        if name in (attribute["type"].native, attribute["type"].dotted):
            try:
                values += list(attribute["values"])
            except (ValueError, TypeError) as error:
                raise Bad("the attribute %s cannot be read: %s" % (name, error)) from None
    return values


def has_attribute(attributes, name):
    return any(name in (a["type"].native, a["type"].dotted) for a in attributes or [])


def check_signer_info(signed, content, content_type, what, purpose):
    """The one SignerInfo of signed: its signed attributes name content_type
    and content's digest, and the signing certificate's key made its
    signature. Returns (SignerInfo, signing certificate, pool)."""
    info = the_signer_info(signed, what)
    pool = certificates_in(signed)
    leaf = signer_certificate(info, pool, what)
    digest_name = info["digest_algorithm"]["algorithm"].native
    if digest_name not in DIGESTS:
        raise Bad("%s uses the digest %s, not one accepted here" % (what, digest_name))
    attributes = info["signed_attrs"]
    if not attributes:
        raise Bad("%s has no signed attributes" % what)
    kinds = attribute_values(attributes, "content_type")
    if len(kinds) != 1 or kinds[0].dotted != content_type:
        raise Bad("%s's content-type attribute does not name its content" % what)
    digests = attribute_values(attributes, "message_digest")
    if len(digests) != 1 or digests[0].native != DIGESTS[digest_name](content).digest():
        raise Bad("%s's messageDigest is not the digest of what it signs" % what)
    # The signature is over the attributes encoded as a SET, not as [0].
    encoded = b"\x31" + attributes.dump()[1:]
    if not certs.made_with(info["signature_algorithm"], digest_name, leaf.public_key(), info["signature"].native,
                           encoded, what, "the certificate '%s'" % certs.name(leaf)):
        raise Bad("%s was not made by the key of its certificate '%s'" % (what, certs.name(leaf)))
    if not certs.has_usage(leaf, purpose):
        raise Bad("%s's certificate '%s' is not for %s" % (what, certs.name(leaf), PURPOSES[purpose]))
    return info, leaf, pool


PURPOSES = {ExtendedKeyUsageOID.CODE_SIGNING: "code signing", ExtendedKeyUsageOID.TIME_STAMPING: "time stamping"}


def trusted_chain(leaf, pool, roots, when, what):
    """leaf and its issuers up to one of roots, each link made by its
    issuer's key (checked by the certificate's own algorithm), each issuer
    a CA, every certificate valid at when. Bad names the certificate whose
    issuer is no trusted root, or the one not valid then."""
    chain = [leaf]
    while True:
        current = chain[-1]
        not_before, not_after = certs.validity(current)
        if not not_before <= when <= not_after:
            raise Bad("the %s's certificate '%s' was not valid at %s (valid from %s until %s)" % (
                what, certs.name(current), certs.utc(when), certs.utc(not_before), certs.utc(not_after)))
        if current in roots:
            return chain
        root = next((r for r in roots if certs.signed_by(current, r)), None)
        issuer = root or next((c for c in pool if c not in chain and certs.signed_by(current, c)), None)
        if issuer is None or certs.is_self_signed(current):
            if certs.is_self_signed(current):
                by = "itself, a root"
            else:
                by = "'%s'" % current.issuer.rfc4514_string()
            raise Bad("the %s's certificate '%s' was issued by %s, which is not a trusted root: give that root "
                      "with --ca FILE (PEM)" % (what, certs.name(current), by))
        if not certs.is_ca(issuer):
            raise Bad("the %s's certificate '%s' was issued by '%s', which is not a certificate authority" % (
                what, certs.name(current), certs.name(issuer)))
        chain.append(issuer)


@dataclasses.dataclass
class TimeStamp:
    time: datetime.datetime
    certificate: object
    pool: list


def check_time_stamp(token_der_or_info, signature_value, what):
    """An RFC 3161 token (a ContentInfo) over signature_value: one SignerInfo
    over its TSTInfo by a time-stamping certificate, and the imprint the
    digest of signature_value. Returns TimeStamp; the chain is checked by the
    caller, at the token's time."""
    info = token_der_or_info
    if isinstance(info, bytes):
        signed = content_info(info, "the time stamp of %s" % what)
    else:
        if info["content_type"].native != "signed_data":
            raise Bad("the time stamp of %s is not a PKCS#7 SignedData" % what)
        signed = info["content"]
    encapsulated = signed["encap_content_info"]
    if encapsulated["content_type"].native != "tst_info":
        raise Bad("the time stamp of %s holds no TSTInfo" % what)
    tst = encapsulated["content"].parsed
    _, tsa, pool = check_signer_info(signed, encapsulated["content"].contents, "1.2.840.113549.1.9.16.1.4", "the time stamp of %s" % what,
                                     ExtendedKeyUsageOID.TIME_STAMPING)
    imprint = tst["message_imprint"]
    name = imprint["hash_algorithm"]["algorithm"].native
    if name not in DIGESTS or imprint["hashed_message"].native != DIGESTS[name](signature_value).digest():
        raise Bad("the time stamp of %s is not over its signature: its imprint is the digest of other bytes" % what)
    moment = tst["gen_time"].native.astimezone(datetime.timezone.utc).replace(tzinfo=None)
    return TimeStamp(moment, tsa, pool)


def check_signature(signed, info, leaf, pool, roots, time_stamp_attribute, what):
    """The chains of a checked SignerInfo and of its time stamp (the unsigned
    attribute time_stamp_attribute, at most one): returns (signer chain,
    time stamp chain or None, TimeStamp or None)."""
    tokens = attribute_values(info["unsigned_attrs"], time_stamp_attribute)
    if len(tokens) > 1:
        raise Bad("%s carries %d time stamps: one at most is expected" % (what, len(tokens)))
    stamp = None
    if tokens:
        stamp = check_time_stamp(tokens[0], info["signature"].native, what)
    when = stamp.time if stamp is not None else certs.utc_now()
    chain = trusted_chain(leaf, pool, roots, when, "signature")
    tsa_chain = None
    if stamp is not None:
        tsa_chain = trusted_chain(stamp.certificate, stamp.pool + pool, roots, stamp.time, "time stamp")
    return chain, tsa_chain, stamp


def read_program_signature(data, roots):
    """The checked parts of a program file's signature: (signing certificate,
    signer chain, time stamp chain, TimeStamp or None). Bad says why it
    does not hold."""
    layout, der = read_table(data)
    return read_authenticode(data, layout, der, roots)


def read_authenticode(data, layout, der, roots):
    """read_program_signature's checks of the SignedData der, a signature of
    the PE file data (laid out as layout)."""
    signed = content_info(der, "the program's signature")
    try:
        encapsulated = SpcContentInfo.load(signed["encap_content_info"].dump(), strict=True)
        # (The data's value, SpcPeImageData, is not read: it says nothing
        # the digest does not cover.)
        encapsulated["content"]["data"]["type"].native
        encapsulated["content"]["message_digest"].native
    except (ValueError, TypeError, KeyError):
        raise Bad("the program's signature signs no Authenticode content (SpcIndirectDataContent)") from None
    if encapsulated["content_type"].dotted != SPC_INDIRECT_DATA:
        raise Bad("the program's signature signs no Authenticode content (SpcIndirectDataContent)")
    indirect = encapsulated["content"]
    if indirect["data"]["type"].dotted != SPC_PE_IMAGE_DATA:
        raise Bad("the program's signature is not over a PE file's content")
    info, leaf, pool = check_signer_info(signed, indirect.contents, SPC_INDIRECT_DATA, "the program's signature",
                                         ExtendedKeyUsageOID.CODE_SIGNING)
    if has_attribute(info["unsigned_attrs"], "microsoft_nested_signature"):
        raise Bad("the program carries a nested signature beside its own: one signature is expected")
    digest_info = indirect["message_digest"]
    name = digest_info["digest_algorithm"]["algorithm"].native
    if name not in DIGESTS:
        raise Bad("the program's signature uses the digest %s, not one accepted here" % name)
    if digest_info["digest"].native != authenticode_digest(data, layout, name):
        raise Bad("the signature is not for this program: the program's digest differs from the signed one")
    chain, tsa_chain, stamp = check_signature(signed, info, leaf, pool, roots, "microsoft_time_stamp_token",
                                              "the program's signature")
    return leaf, chain, tsa_chain, stamp


def signing_certificate(program):
    """The certificate a program file's signature names as its signer, read
    without any check (the one who signed a release just made)."""
    with open(program, "rb") as f:
        data = f.read()
    _, der = read_table(data)
    signed = content_info(der, "the program's signature")
    return signer_certificate(the_signer_info(signed, "the program's signature"), certificates_in(signed),
                              "the program's signature")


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


def extract_signature(program, out_path, work, shown=None):
    """The program file's signature (DER PKCS#7) into out_path; refusals
    name the program shown (default: its path)."""
    shown = shown or program
    if not is_signed(program):
        raise Refused(f"{shown} carries no signature")
    temporary = fresh_path(work, "signature")
    result = run(["osslsigncode", "extract-signature", "-in", program, "-out", temporary])
    if result.returncode != 0 or not os.path.isfile(temporary):
        raise Refused(f"cannot take the signature off {shown}: {first_failure(result.stdout)}")
    os.replace(temporary, out_path)


def attach_signature(signature_path, unsigned_program, out_path, work, shown=None):
    """unsigned_program with the signature of signature_path attached, into
    out_path, whether or not that signature is for it: comparing the bytes
    (or verify()) decides that. Refusals name the program shown (default:
    its path)."""
    shown = shown or unsigned_program
    if is_signed(unsigned_program):
        raise Refused(f"{shown} is signed: give the program file as the build writes it")
    temporary = fresh_path(work, "attached")
    # attach-signature also checks the signature (and would fetch revocation
    # lists for it): its verdict is not used, only the file it writes.
    result = run(["osslsigncode", "attach-signature", "-sigin", signature_path, "-in", unsigned_program,
                  "-out", temporary])
    if not os.path.isfile(temporary) or os.path.getsize(temporary) == 0:
        raise Refused(f"cannot attach the signature to {shown}: {first_failure(result.stdout)}")
    os.replace(temporary, out_path)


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


def decide(check, roots, crls, check_revocation):
    """The Verification of check(roots) -> (leaf, chain, time stamp chain,
    TimeStamp or None): "bad" for Bad, then revocation by the lists."""
    lists = read_crls(crls)
    trusted = certs.read_roots(roots)
    try:
        leaf, chain, tsa_chain, stamp = check(trusted)
    except Bad as error:
        return Verification("bad", str(error))
    except Refused as error:
        return Verification("bad", str(error))
    signer = certs.name(leaf)
    timestamp = stamp.time if stamp is not None else None
    if not check_revocation:
        return Verification("ok", f"signed by '{signer}'", signer, timestamp, certificate=leaf)
    chains = [chain] + ([tsa_chain] if tsa_chain else [])
    revoked, unchecked, notes = revocation(chains, lists, timestamp)
    if revoked:
        return Verification("revoked", revoked[0], signer, timestamp, certificate=leaf)
    if unchecked:
        subject, url = unchecked[0]
        more = f" (and {len(unchecked) - 1} more)" if len(unchecked) > 1 else ""
        why = f"; {notes[0]}" if notes else ""
        return Verification("revocation-unknown",
                            f"revocation was not checked: the certificate '{subject}' names the list {url}{more}, "
                            f"which was not given (--crl FILE) and is not fetched{why}",
                            signer, timestamp, unchecked, certificate=leaf)
    return Verification("ok", f"signed by '{signer}'", signer, timestamp, certificate=leaf)


def verify(program, roots, crls, check_revocation, work=None):
    """Checks program's signature, and its time stamp when it has one, as the
    module's comment says, against the roots (PEM files); with
    check_revocation, every certificate of the signer's and the time stamp's
    chains against the revocation lists crls (files, PEM or DER). Outcomes:
    "ok"; "bad" (no signature, not for this program, not one signature, not
    chaining to a root, not valid at the time); "revoked" (revoked at or
    before the time stamp's time, or at all without one);
    "revocation-unknown" (a certificate names a list and none usable was
    given: unchecked says which and where). A list past its next update
    counts as none given. Unreadable list files are refused (Refused)."""
    with open(program, "rb") as f:
        data = f.read()
    if not is_signed(program):
        read_crls(crls)
        return Verification("bad", f"{program} carries no signature")
    return decide(lambda trusted: read_program_signature(data, trusted), roots, crls, check_revocation)


def read_detached_signature(content, der, roots, what):
    """The checked parts of a detached CMS signature der of content."""
    signed = content_info(der, what)
    encapsulated = signed["encap_content_info"]
    if encapsulated["content_type"].native != "data" or encapsulated["content"].native is not None:
        raise Bad("%s is not a detached signature of data" % what)
    info, leaf, pool = check_signer_info(signed, content, "1.2.840.113549.1.7.1", what,
                                         ExtendedKeyUsageOID.CODE_SIGNING)
    chain, tsa_chain, stamp = check_signature(signed, info, leaf, pool, roots, "signature_time_stamp_token", what)
    return leaf, chain, tsa_chain, stamp


def verify_detached(data_path, signature_path, roots, crls, check_revocation):
    """Checks the detached CMS signature (DER) in signature_path of the file
    data_path, and its time stamp (id-aa-timeStampToken), as verify()
    checks a program's; the same outcomes."""
    with open(data_path, "rb") as f:
        content = f.read()
    with open(signature_path, "rb") as f:
        der = f.read()
    what = os.path.basename(signature_path)
    return decide(lambda trusted: read_detached_signature(content, der, trusted, what), roots, crls,
                  check_revocation)
