"""The release's records: the build record (build-record.txt, written by the
build beside the program; its digest is in the program's BuildRecord value),
BUILDINFO (written by the release), and what the program file says of its
build (its version information and pictures, read back by pecheck).

Both records are "Name: value" lines, UTF-8, each ended by LF. They are read
strictly: a line without ": ", a name that is not letters, digits and "-",
a second line of a name that is given once, a carriage return or a byte that
is not UTF-8 is refused with the file and the line's number."""
import collections
import hashlib
import os
import re
import shutil

from releasing import common
from releasing.common import Refused, shown as _shown

BUILD_RECORD_FORMAT = "quorvane-launcher-build 1"
BUILDINFO_FORMAT = "quorvane-launcher-release 2"
# BUILDINFO's names, in the order they are written; Value-NAME lines (the
# program's version information) follow the pictures' digests.
BUILDINFO_FIELDS = ("Format", "Program", "Source-Commit", "Source-Date-Epoch", "Signed", "Disc-Volume",
                    "Banner-SHA256", "Icon-SHA256", "Release-Tool")
COMMIT = re.compile(r"[0-9a-f]{40}")
SHA256 = re.compile(r"[0-9a-f]{64}")
# The names that may be given on several lines; every other name once.
REPEATED = frozenset({"Toolchain", "Extra-Flags", "Release-Tool"})
DIGEST_HEX = 32  # the program's BuildRecord value: so many hex digits of the SHA-256

_NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9-]*\Z")

BuildRecord = collections.namedtuple("BuildRecord", "fields toolchain extra_flags digest")
ProgramInfo = collections.namedtuple("ProgramInfo", "values banner icon")


def parse_fields(data, where, repeated=REPEATED):
    """[(name, value)] of the bytes data, in their order (where names the
    source in messages)."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise Refused("%s: not UTF-8 (byte %d)" % (where, error.start)) from None
    if text and not text.endswith("\n"):
        raise Refused("%s: the last line has no line end" % where)
    fields, seen = [], set()
    for number, line in enumerate(text.split("\n")[:-1], 1):
        if "\r" in line:
            raise Refused("%s:%d: a carriage return (the lines end in LF alone)" % (where, number))
        name, colon, value = line.partition(": ")
        if not colon or not _NAME.match(name):
            raise Refused("%s:%d: not a 'Name: value' line: %r" % (where, number, line))
        if name in seen and name not in repeated:
            raise Refused("%s:%d: %s is given twice" % (where, number, name))
        seen.add(name)
        fields.append((name, value))
    return fields


def read_fields(path, repeated=REPEATED, shown=None):
    """[(name, value)] of the file at path, strictly (see the module);
    refusals name the file shown (default: path)."""
    where = shown or _shown(path)
    try:
        with open(path, "rb") as source:
            data = source.read()
    except OSError as error:
        raise Refused("cannot read %s: %s" % (where, error.strerror)) from None
    return parse_fields(data, where, repeated)


class Fields:
    """Name: value lines read strictly (read_fields): single values by name,
    repeated ones (Value-*, Toolchain, Release-Tool, Extra-Flags) in order;
    what names the record in refusals."""

    def __init__(self, pairs, what):
        self.pairs, self.what = pairs, what

    def one(self, name, required=True):
        found = self.all(name)
        if len(found) > 1:
            raise Refused("%s has %s twice" % (self.what, name))
        if not found:
            if required:
                raise Refused("%s has no %s" % (self.what, name))
            return None
        return found[0]

    def all(self, name):
        return [value for field, value in self.pairs if field == name]

    def prefixed(self, prefix):
        return [(field[len(prefix):], value) for field, value in self.pairs if field.startswith(prefix)]


def record_digest(path):
    """The first DIGEST_HEX lowercase hex digits of the file's SHA-256, as
    the program carries them in its BuildRecord value."""
    return sha256_file(path)[:DIGEST_HEX]


def read_build_record(path, shown=None):
    """The build record at path: BuildRecord(fields, toolchain [(package,
    version)], extra_flags [text], digest (DIGEST_HEX hex digits)). Refused
    when it is not one: no Format line first, another format, a toolchain
    line that is not "package version", a name the format does not have
    (naming the file shown, default path)."""
    where = shown or _shown(path)
    fields = read_fields(path, shown=where)
    if not fields or fields[0] != ("Format", BUILD_RECORD_FORMAT):
        raise Refused("%s is not a build record: its first line must be 'Format: %s'" % (where, BUILD_RECORD_FORMAT))
    toolchain, extra = [], []
    for name, value in fields[1:]:
        if name == "Toolchain":
            package, blank, version = value.partition(" ")
            if not blank or not package or not version or " " in version:
                raise Refused("%s: Toolchain must be 'package version', found %r" % (where, value))
            toolchain.append((package, version))
        elif name == "Extra-Flags":
            extra.append(value)
        else:
            raise Refused("%s: a build record has no %s line" % (where, name))
    return BuildRecord(fields, toolchain, extra, record_digest(path))


def refuse_extra_flags(built, program=None):
    """A build made with settings of its own (its record's Extra-Flags
    lines) is one nobody who rebuilds its commit could repeat: release.sh
    makes no release of it (program: the program file it was asked to
    release), and a release that holds its record is refused by the check
    (program None: the record is the release's BUILDRECORD)."""
    if not built.extra_flags:
        return
    if program is None:
        raise Refused("BUILDRECORD records a build with settings of its own (%s): release.sh makes no "
                      "release of such a build, since nobody could rebuild it" % "; ".join(built.extra_flags))
    raise Refused("%s was built with extra flags (%s): nobody could rebuild it; configure without them, "
                  "build again and release that" % (_shown(program), ", ".join(built.extra_flags)))


def write_buildinfo(path, *, program, commit, epoch, signed, volume, banner_sha256, icon_sha256, values, tools):
    """BUILDINFO (format 2): what a check needs besides the program file:
    values [(name, value)] are the version information's strings as the
    program holds them (BuildRecord among them); tools [(package, version)]
    the release tools (volume None without a disc)."""
    lines = [("Format", BUILDINFO_FORMAT), ("Program", program), ("Source-Commit", commit),
             ("Source-Date-Epoch", str(int(epoch))), ("Signed", "yes" if signed else "no")]
    if volume is not None:
        lines.append(("Disc-Volume", volume))
    lines += [("Banner-SHA256", banner_sha256), ("Icon-SHA256", icon_sha256)]
    lines += [("Value-" + name, value) for name, value in values]
    lines += [("Release-Tool", "%s %s" % tool) for tool in tools]
    text = "".join("%s: %s\n" % line for line in lines)
    for name, value in lines:
        if "\n" in value or "\r" in value:
            raise Refused("BUILDINFO: the value of %s holds a line break" % name)
    # What this writes, the reader takes: the same strict rules both ways.
    parse_fields(text.encode("utf-8"), "BUILDINFO")
    with open(path, "w", encoding="utf-8", newline="\n") as out:
        out.write(text)


def read_buildinfo(path, shown=None):
    """A release's BUILDINFO as the check takes it (Fields): the format
    write_buildinfo writes, every name one it writes, a program file name
    ending in .exe, a commit, a date, Signed yes or no, the pictures'
    digests and the program's values. Refused says what is not so (a line
    that is none names the file shown, default path)."""
    info = Fields(read_fields(path, shown=shown), "BUILDINFO")
    for field, _ in info.pairs:
        if field not in BUILDINFO_FIELDS and not field.startswith("Value-"):
            raise Refused("BUILDINFO has a field this check does not know: %s" % field)
    if info.one("Format") != BUILDINFO_FORMAT:
        raise Refused("BUILDINFO is not a record this check reads (Format: %s; expected %s)" % (
            info.one("Format"), BUILDINFO_FORMAT))
    program = info.one("Program")
    if not program.endswith(".exe") or "/" in program or "\\" in program or program.startswith("."):
        raise Refused("BUILDINFO names the program %r, not a file name ending in .exe" % program)
    if not COMMIT.fullmatch(info.one("Source-Commit")):
        raise Refused("BUILDINFO names no commit (Source-Commit: %r)" % info.one("Source-Commit"))
    if not re.fullmatch(r"[0-9]{1,12}", info.one("Source-Date-Epoch")):
        raise Refused("BUILDINFO has no date (Source-Date-Epoch: %r)" % info.one("Source-Date-Epoch"))
    if info.one("Signed") not in ("yes", "no"):
        raise Refused("BUILDINFO says Signed: %r; expected yes or no" % info.one("Signed"))
    for picture in ("Banner", "Icon"):
        if not SHA256.fullmatch(info.one(picture + "-SHA256")):
            raise Refused("BUILDINFO has no %s-SHA256 digest" % picture)
    if not info.prefixed("Value-"):
        raise Refused("BUILDINFO holds no Value- line")
    return info


# --- what the program file says of its build --------------------------------------

def find_pecheck(root, work):
    """A pecheck (tools/pecheck, the program file's reader) for this machine:
    the win32 or host build's of root when there is one, else one built from
    root's sources into work."""
    for candidate in ("build/win32/formc-host/pecheck/pecheck", "build/host/tools/pecheck/pecheck"):
        path = os.path.join(root, candidate)
        if os.access(path, os.X_OK):
            return path
    build = os.path.join(work, "host-tools")
    for argv in ([common.CMAKE, "-S", os.path.join(root, "tools", "host"), "-B", build, "-DCMAKE_BUILD_TYPE=Release"],
                 [common.CMAKE, "--build", build, "--target", "pecheck", "-j2"]):
        result = common.run(argv)
        if result.returncode != 0:
            raise common.CannotConclude("cannot build pecheck from %s here: %s" %
                          (os.path.join(root, "tools", "host"), " / ".join(result.stdout.splitlines()[-5:])))
    return os.path.join(build, "pecheck", "pecheck")


def read_program(program, pecheck, work, shown=None):
    """ProgramInfo(values [(name, value)] sorted by name, banner path, icon
    path) read back from the program file by pecheck --extract; refusals
    name the program shown (default: its path)."""
    shown = shown or _shown(program)
    out = os.path.join(work, "program-extract")
    if os.path.exists(out):
        shutil.rmtree(out)
    os.mkdir(out)
    result = common.run([pecheck, "--extract", out, program])
    # pecheck's words name the file it was given: the program as shown.
    said = result.stdout.strip().replace(program, shown)
    if result.returncode != 0 and common.own_trouble(result.stdout):
        raise common.CannotConclude("cannot read %s back here: %s" % (shown, said))
    if result.returncode != 0:
        raise Refused("cannot read the version information and pictures back from %s: %s" % (shown, said))
    values = []
    with open(os.path.join(out, "version-info.txt"), "rb") as source:
        try:
            text = source.read().decode("utf-8")
        except UnicodeDecodeError:
            raise Refused("%s: its version information is not UTF-8 when read back" % shown) from None
    for line in text.splitlines():
        name, equals, value = line.partition("=")
        if not equals:
            raise Refused("%s: pecheck gave a version line without '=': %r" % (shown, line))
        values.append((name, value))
    return ProgramInfo(values, os.path.join(out, "banner.bmp"), os.path.join(out, "icon.ico"))


def sha256_file(path):
    digest = hashlib.sha256()
    with open(path, "rb") as source:
        for block in iter(lambda: source.read(1 << 16), b""):
            digest.update(block)
    return digest.hexdigest()


SUMS = "SHA256SUMS"
SUMS_SIGNATURE = "SHA256SUMS.p7s"   # SHA256SUMS's detached signature: not listed in it


def write_sums(folder):
    """folder/SHA256SUMS in sha256sum's format: every other file of folder
    by name, in the names' byte order, but its signature."""
    names = sorted((n for n in os.listdir(folder) if n not in (SUMS, SUMS_SIGNATURE)
                    and os.path.isfile(os.path.join(folder, n))), key=os.fsencode)
    with open(os.path.join(folder, SUMS), "w", encoding="utf-8", newline="\n") as out:
        for name in names:
            out.write("%s  %s\n" % (sha256_file(os.path.join(folder, name)), name))
