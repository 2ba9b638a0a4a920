#!/usr/bin/python3
"""Signed program files spoiled the way a forger would, for the check's
tests: each writes OUT with the PE checksum made right again, so that only
the signature tells.

    forge_signature.py flip-signature IN OUT       one byte of the primary signature's value changed
    forge_signature.py append IN OUT               8 bytes after the certificate table
    forge_signature.py second-entry IN OUT         the entry again as a second entry of the table
    forge_signature.py move-time-stamp IN FROM OUT IN's signature with FROM's time stamp (over FROM's signature)
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from asn1crypto import cms  # noqa: E402

from releasing import signature  # noqa: E402


def pe_checksum(data, checksum_at):
    """The PE checksum as the image loader computes it (the field taken as 0)."""
    total = 0
    padded = data + b"\0" * (len(data) % 2)
    for (word,) in struct.iter_unpack("<H", padded):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    (current,) = struct.unpack_from("<I", data, checksum_at)
    for word in (current & 0xFFFF, current >> 16):  # take the field's own words out again
        total -= word
        if total < 0:
            total += 0xFFFF
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def write(path, data, layout):
    data = bytearray(data)
    struct.pack_into("<I", data, layout.checksum, 0)
    struct.pack_into("<I", data, layout.checksum, pe_checksum(bytes(data), layout.checksum))
    with open(path, "wb") as f:
        f.write(data)


def with_table(data, layout, der, extra=b""):
    """data with its certificate table replaced by one entry holding der
    (then extra inside the table)."""
    length = 8 + len(der)
    entry = struct.pack("<IHH", length, 0x0200, 0x0002) + der + b"\0" * (-length % 8) + extra
    out = bytearray(data[:layout.table]) + entry
    struct.pack_into("<II", out, layout.entry, layout.table, len(entry))
    return bytes(out)


def main(command, *paths):
    with open(paths[0], "rb") as f:
        data = f.read()
    layout, der = signature.read_table(data)
    out = paths[-1]
    if command == "flip-signature":
        info = cms.ContentInfo.load(der)["content"]["signer_infos"][0]
        value = info["signature"].native
        at = der.index(value) + len(value) // 2
        spoiled = bytearray(der)
        spoiled[at] ^= 0x01
        write(out, with_table(data, layout, bytes(spoiled)), layout)
    elif command == "append":
        write(out, data + b"appended", layout)
    elif command == "second-entry":
        length = 8 + len(der)
        entry = struct.pack("<IHH", length, 0x0200, 0x0002) + der + b"\0" * (-length % 8)
        write(out, with_table(data, layout, der, entry), layout)
    elif command == "move-time-stamp":
        with open(paths[1], "rb") as f:
            _, other = signature.read_table(f.read())
        token = [a for a in cms.ContentInfo.load(other)["content"]["signer_infos"][0]["unsigned_attrs"]
                 if a["type"].native == "microsoft_time_stamp_token"]
        info = cms.ContentInfo.load(der)
        signer_info = info["content"]["signer_infos"][0]
        signer_info["unsigned_attrs"] = cms.CMSAttributes(token)
        write(out, with_table(data, layout, info.dump()), layout)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(*sys.argv[1:])
