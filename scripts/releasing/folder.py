"""A release folder, read once: the files SHA256SUMS lists are copied into a
private folder and their digests taken while they are copied; everything
after reads only the copy, so a folder served by someone else (a share, a
mounted disc) cannot show each reader other bytes.

Refused: a SHA256SUMS line that is not "<64 lowercase hex>  NAME"; a name with
a folder part, "..", a backslash, a control character, or given twice; a file
of the folder that SHA256SUMS does not list (but SHA256SUMS.p7s, its
signature, copied beside it); a listed file that is missing; a symbolic
link, a device, a pipe or a folder where a file is expected; a name Windows
does not keep as written, or two that Windows takes for one (names.py).

Left out, not refused, when SHA256SUMS does not list them: the files that
copying a folder adds beside a release (COPY_ADDED: Windows' download mark
NAME:Zone.Identifier as WSL and Samba show it, a Mac's .DS_Store,
Explorer's Thumbs.db and desktop.ini). They are not copied; the Copy names
them, and the check's verdict says so."""
import hashlib
import os
import re
import stat

from . import names
from .common import Refused
from .record import SUMS, SUMS_SIGNATURE
_LINE = re.compile(r"([0-9a-f]{64}) ([ *])(.+)")
_CHUNK = 1 << 20
_MAX_SUMS = 1 << 20


def copy_added(name):
    """Whether name is one that copying a folder adds (the module's list):
    Thumbs.db and desktop.ini in any letter case, as Windows finds them."""
    if name.endswith(":Zone.Identifier") and len(name) > len(":Zone.Identifier"):
        return True
    return name == ".DS_Store" or name.lower() in ("thumbs.db", "desktop.ini")


def _check_name(name, line_number):
    where = "%s line %d" % (SUMS, line_number)
    if name in (".", "..") or ".." in name.split("/") or "/" in name:
        raise Refused("%s names %r, which has a folder part or '..': a release lists only files of "
                      "its own folder" % (where, name))
    if "\\" in name or any(ord(c) < 32 or ord(c) == 127 for c in name):
        raise Refused("%s names %r, with a backslash or a control character" % (where, name))
    if name == SUMS:
        raise Refused("%s lists %s itself" % (where, SUMS))
    kept = names.problem(name)
    if kept is not None:
        raise Refused("%s names %r: %s" % (where, name, kept[1]))


def parse_sums(data):
    """[(name, digest)] in the order of the lines; raises Refused."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        raise Refused("%s is not UTF-8 text" % SUMS) from None
    if not text.endswith("\n"):
        raise Refused("%s does not end with a line break" % SUMS)
    listed, seen, keys = [], set(), {}
    for number, line in enumerate(text[:-1].split("\n"), 1):
        match = _LINE.fullmatch(line)
        if not match:
            raise Refused("%s line %d is not '<sha256 in lowercase hex>  NAME': %r" % (SUMS, number, line))
        digest, _, name = match.groups()
        _check_name(name, number)
        if name in seen:
            raise Refused("%s lists %s twice" % (SUMS, name))
        seen.add(name)
        other = keys.setdefault(names.windows_key(name), name)
        if other != name:
            raise Refused("%s lists %s and %s, which differ only in letter case: Windows takes them for one "
                          "file" % (SUMS, other, name))
        listed.append((name, digest))
    if not listed:
        raise Refused("%s lists no file" % SUMS)
    return listed


def _kind(mode):
    if stat.S_ISLNK(mode):
        return "a symbolic link"
    if stat.S_ISDIR(mode):
        return "a folder"
    if stat.S_ISCHR(mode) or stat.S_ISBLK(mode):
        return "a device"
    if stat.S_ISFIFO(mode):
        return "a pipe"
    if stat.S_ISSOCK(mode):
        return "a socket"
    return "not a regular file"


def _open_regular(directory_fd, name, shown, missing):
    """A descriptor of the regular file name in the folder, never through a
    symbolic link and without blocking on a pipe."""
    try:
        fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY, dir_fd=directory_fd)
    except FileNotFoundError:
        raise Refused(missing) from None
    except OSError as error:
        if error.errno == 40:  # ELOOP: the name is a symbolic link
            raise Refused("%s is a symbolic link: a release folder holds only files" % shown) from None
        raise Refused("cannot read %s: %s" % (shown, error.strerror)) from None
    mode = os.fstat(fd).st_mode
    if not stat.S_ISREG(mode):
        os.close(fd)
        raise Refused("%s is %s: a release folder holds only files" % (shown, _kind(mode)))
    return fd


def _copy(fd, target):
    """Copies the descriptor's bytes to a new file target; returns their SHA-256."""
    digest = hashlib.sha256()
    out = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    try:
        while True:
            chunk = os.read(fd, _CHUNK)
            if not chunk:
                break
            digest.update(chunk)
            view = memoryview(chunk)
            while view:
                view = view[os.write(out, view):]
    finally:
        os.close(out)
    return digest.hexdigest()


class Copy:
    """The private copy: root (the folder), listed [(name, digest)] as
    SHA256SUMS says, found {name: digest of the copied bytes}, left_out
    [names] of the files copying added (not copied)."""

    def __init__(self, root, listed, found, left_out=()):
        self.root, self.listed, self.found = root, listed, found
        self.sums_signature = None  # the copy of SHA256SUMS.p7s, when the folder has one
        self.left_out = list(left_out)

    def path(self, name):
        return os.path.join(self.root, name)

    def has(self, name):
        return name in self.found

    def mismatches(self):
        return [name for name, digest in self.listed if self.found[name] != digest]


def copy_release(folder, into):
    """Copies the release folder's SHA256SUMS and the files it lists into the
    new folder into (which must not exist), each read once; returns a Copy.
    Raises Refused as the module's comment says."""
    try:
        directory = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
    except OSError as error:
        raise Refused("release folder %s: %s" % (folder, error.strerror)) from None
    try:
        os.mkdir(into, 0o700)
        # Every entry of the folder, as it is now: anything that is not a
        # plain file is refused whether listed or not.
        with os.scandir(directory) as entries:
            present = {}
            for entry in entries:
                mode = entry.stat(follow_symlinks=False).st_mode
                if not stat.S_ISREG(mode):
                    raise Refused("%s is %s: a release folder holds only files" % (
                        os.path.join(folder, entry.name), _kind(mode)))
                present[entry.name] = mode
        if SUMS not in present:
            raise Refused("%s has no %s: it is not a release folder as release.sh makes it" % (folder, SUMS))
        fd = _open_regular(directory, SUMS, os.path.join(folder, SUMS), "%s has no %s" % (folder, SUMS))
        try:
            data = os.read(fd, _MAX_SUMS + 1)
        finally:
            os.close(fd)
        if len(data) > _MAX_SUMS:
            raise Refused("%s is larger than %d bytes" % (SUMS, _MAX_SUMS))
        with open(os.path.join(into, SUMS), "xb") as out:
            out.write(data)
        listed = parse_sums(data)
        listed_names = {name for name, _ in listed}
        left_out = []
        for name in sorted(present):
            if name in (SUMS, SUMS_SIGNATURE) or name in listed_names:
                continue
            if copy_added(name):
                left_out.append(name)
            else:
                raise Refused("%s is not in %s: a release lists every file of its folder" % (
                    os.path.join(folder, name), SUMS))
        found = {}
        for name, _ in listed:
            shown = os.path.join(folder, name)
            fd = _open_regular(directory, name, shown,
                               "%s lists %s, which is not in the release folder" % (SUMS, shown))
            try:
                found[name] = _copy(fd, os.path.join(into, name))
            finally:
                os.close(fd)
        copy = Copy(into, listed, found, left_out)
        if SUMS_SIGNATURE in present and SUMS_SIGNATURE not in listed_names:
            fd = _open_regular(directory, SUMS_SIGNATURE, os.path.join(folder, SUMS_SIGNATURE), "")
            try:
                _copy(fd, os.path.join(into, SUMS_SIGNATURE))
            finally:
                os.close(fd)
            copy.sums_signature = os.path.join(into, SUMS_SIGNATURE)
        return copy
    finally:
        os.close(directory)


def copy_file(path, into, name):
    """One program file given by the caller (the two-file form), read once
    into into/name, never through a symbolic link; returns the copy's path."""
    parent, base = os.path.split(os.path.abspath(path))
    try:
        directory = os.open(parent, os.O_RDONLY | os.O_DIRECTORY)
    except OSError:
        raise Refused("file not found: %s" % path) from None
    try:
        fd = _open_regular(directory, base, path, "file not found: %s" % path)
        try:
            _copy(fd, os.path.join(into, name))
        finally:
            os.close(fd)
    finally:
        os.close(directory)
    return os.path.join(into, name)
