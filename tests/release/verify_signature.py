#!/usr/bin/python3
"""Prints what releasing.signature.verify() concludes, for the revocation
tests: "outcome: ...", "message: ...", and one "unchecked: SUBJECT URL" line
per certificate whose list was not given.

    verify_signature.py PROGRAM.exe [--root PEM]... [--crl FILE]... [--no-revocation]
"""
import os
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from releasing import signature  # noqa: E402

program, rest = sys.argv[1], sys.argv[2:]
roots, crls, check = [], [], True
while rest:
    option = rest.pop(0)
    if option == "--no-revocation":
        check = False
    elif option == "--root":
        roots.append(rest.pop(0))
    elif option == "--crl":
        crls.append(rest.pop(0))
    else:
        sys.exit(f"verify_signature.py: unknown option {option}")
with tempfile.TemporaryDirectory() as work:
    result = signature.verify(program, roots, crls, check, work)
print(f"outcome: {result.outcome}")
print(f"message: {result.message}")
for subject, url in result.unchecked:
    print(f"unchecked: {subject} {url}")
