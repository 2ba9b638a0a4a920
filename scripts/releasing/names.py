"""File names as Windows treats them, for the disc, the zip and the release
folder.

Letter case: Windows compares names after mapping each UTF-16 unit of the
Basic Multilingual Plane to its simple uppercase (the file systems' upcase
table: one unit to one unit); units outside it, and surrogates, compare as
they are. The mapping here is the Simple_Uppercase_Mapping field of
Unicode's UnicodeData.txt as Debian's unicode-data package installs it
(/usr/share/unicode/UnicodeData.txt, Unicode 15.0 in Debian 12). Python's
str.upper() is the full mapping (ß to SS, ᾳ to ΑΙ), which Windows does not
use: ᾳ.txt and ᾼ.txt are one file there.

Names Windows does not keep as written, refused wherever a name reaches
Windows (the kinds of tests/release/windows_names.tsv):
  trailing-dot, trailing-blank  Windows strips them: "Start.Exe." opens
                                Start.Exe.
  device                        CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9
                                and COM/LPT with ¹ ² ³, in any letter case,
                                alone or with an extension ("aux.txt",
                                "nul.tar.gz", "con .txt"): they open the
                                device, not a file.
  alias-8.3                     the shape of a short (8.3) alias: at most 8
                                characters before the last dot, ending in
                                "~" and digits, and at most 3 after it
                                ("SETUP~1.EXE"): Windows may give that name
                                to another file of the folder."""
import re

from .common import CannotConclude

UNICODE_DATA = "/usr/share/unicode/UnicodeData.txt"
DEVICES = {"CON", "PRN", "AUX", "NUL"} | {"%s%s" % (port, digit) for port in ("COM", "LPT")
                                          for digit in "0123456789\u00b9\u00b2\u00b3"}
_ALIAS = re.compile(r"([^.]+~[0-9]+)(\.[^.]*)?")

_upper = None


def _simple_uppercase():
    """{code point: code point} of the BMP from UnicodeData.txt's field 12
    (Simple_Uppercase_Mapping), both ends in the BMP."""
    global _upper
    if _upper is None:
        table = {}
        try:
            with open(UNICODE_DATA, encoding="ascii") as data:
                for line in data:
                    fields = line.split(";")
                    if len(fields) < 13 or not fields[12]:
                        continue
                    code, upper = int(fields[0], 16), int(fields[12], 16)
                    if code <= 0xFFFF and upper <= 0xFFFF:
                        table[code] = upper
        except OSError as error:
            raise CannotConclude("cannot read Unicode's case table %s (%s): install Debian's unicode-data" % (
                UNICODE_DATA, error.strerror)) from None
        if not table:
            raise CannotConclude("%s holds no uppercase mapping: reinstall Debian's unicode-data" % UNICODE_DATA)
        _upper = table
    return _upper


def windows_key(name):
    """The form in which Windows compares a name: each character of the
    BMP mapped to its simple uppercase."""
    return name.translate(_simple_uppercase())


def problem(name):
    """(kind, words) for a name Windows does not keep as written (the
    module's list), or None."""
    if name.endswith("."):
        return "trailing-dot", "Windows strips a trailing dot and opens %r instead" % name.rstrip(". ")
    if name.endswith(" "):
        return "trailing-blank", "Windows strips a trailing blank and opens %r instead" % name.rstrip(". ")
    base = name.split(".")[0].rstrip(" ")
    if base.upper() in DEVICES:
        return "device", "%s is a device name on Windows, with or without an extension" % base
    alias = _ALIAS.fullmatch(name)
    if alias and len(alias.group(1)) <= 8 and len(alias.group(2) or "") <= 4:
        return "alias-8.3", "it has the shape of a short (8.3) name, which Windows may give to another file"
    return None
