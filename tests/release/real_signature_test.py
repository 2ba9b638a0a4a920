"""The signature reader (scripts/releasing/signature.py) on the signed PE
files of an unpacked shim-signed package: each certificate-table entry is one
SignerInfo whose digest is the file's Authenticode digest and whose signature
the embedded certificate's key made, over a time stamp that holds; what stops
it is the Microsoft root it is not given, named. One byte changed in the
file's code, or in the signature's value, is found.
  /usr/bin/python3 -I real_signature_test.py SCRIPTS_DIR UNPACKED_DIR"""
import os
import re
import sys
import unittest

sys.path.insert(0, os.path.abspath(sys.argv.pop(1)))
UNPACKED = os.path.abspath(sys.argv.pop(1))
from asn1crypto import cms, parser  # noqa: E402
from cryptography.x509.oid import ExtendedKeyUsageOID  # noqa: E402

from releasing import certs, signature  # noqa: E402


def signed_files():
    found = []
    for parent, _, files in os.walk(UNPACKED):
        found += [os.path.join(parent, name) for name in files if name.endswith(".signed")]
    return sorted(found)


def entries(data):
    """(layout, [the DER of each table entry])."""
    layout = signature.pe_layout(data)
    ders = []
    for at, length, _, _ in signature.table_entries(data, layout):
        blob = data[at + 8:at + length]
        _, _, _, header, contents, _ = parser.parse(blob)
        ders.append(blob[:len(header) + len(contents)])
    return layout, ders


ROOT_MISSING = re.compile(r"the signature's certificate '[^']*Microsoft[^']*' was issued by '(CN=Microsoft [^']*Root[^']*)', "
                          r"which is not a trusted root")


class MicrosoftSigned(unittest.TestCase):
    def setUp(self):
        self.files = signed_files()
        self.assertTrue(self.files, "no *.signed file in the package")

    def test_each_entry_holds_but_for_the_root(self):
        for path in self.files:
            with open(path, "rb") as f:
                data = f.read()
            layout, ders = entries(data)
            self.assertTrue(ders)
            for index, der in enumerate(ders):
                with self.subTest(file=os.path.basename(path), entry=index):
                    signed = signature.content_info(der, "the entry")
                    self.assertEqual(len(signed["signer_infos"]), 1)
                    indirect = signature.SpcContentInfo.load(signed["encap_content_info"].dump())["content"]
                    digest_info = indirect["message_digest"]
                    self.assertEqual(digest_info["digest"].native, signature.authenticode_digest(
                        data, layout, digest_info["digest_algorithm"]["algorithm"].native))
                    _, leaf, _ = signature.check_signer_info(signed, indirect.contents, signature.SPC_INDIRECT_DATA,
                                                             "the entry", ExtendedKeyUsageOID.CODE_SIGNING)
                    self.assertIn("Microsoft", certs.name(leaf))
                    # Everything else holds: the chain stops at the root not given.
                    with self.assertRaises(signature.Bad) as raised:
                        signature.read_authenticode(data, layout, der, [])
                    found = ROOT_MISSING.search(str(raised.exception))
                    self.assertIsNotNone(found, str(raised.exception))
                    print("%s entry %d: signed by '%s'; %s" % (os.path.basename(path), index, certs.name(leaf),
                                                               raised.exception))

    def test_the_whole_file_is_decided_on_its_table(self):
        for path in self.files:
            with open(path, "rb") as f:
                data = f.read()
            _, ders = entries(data)
            result = signature.verify(path, [], [], False)
            self.assertEqual(result.outcome, "bad")
            if len(ders) > 1:
                self.assertIn("the certificate table holds %d entries" % len(ders), result.message)
            else:
                self.assertRegex(result.message, ROOT_MISSING)

    def test_one_byte_changed_is_found(self):
        path = self.files[0]
        with open(path, "rb") as f:
            data = f.read()
        layout, ders = entries(data)
        der = ders[0]
        code = bytearray(data)
        code[layout.checksum + 200] ^= 0x01
        value = cms.ContentInfo.load(der)["content"]["signer_infos"][0]["signature"].native
        spoiled = bytearray(der)
        spoiled[der.index(value) + 10] ^= 0x01
        for name, file_data, signature_der, said in (
                ("code", bytes(code), der, "the program's digest differs from the signed one"),
                ("signature value", data, bytes(spoiled), "was not made by the key of its certificate")):
            with self.subTest(changed=name):
                with self.assertRaises(signature.Bad) as raised:
                    signature.read_authenticode(file_data, layout, signature_der, [])
                self.assertIn(said, str(raised.exception))


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    if result.wasSuccessful():
        print("real_signature_test.py: all cases passed")
    sys.exit(0 if result.wasSuccessful() else 1)
