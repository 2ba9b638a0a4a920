"""The disc's rules, in one place for the release and the check: the
autorun.inf text, the volume name, the names at the disc's root, the names
Windows and Joliet take exactly, and how the disc image and the download zip
are made and read back.

Windows looks names up without regard to letter case, and strips or
aliases some names (names.py: the table Windows' letter case is taken from,
and the names refused: trailing dot or blank, device names, the 8.3 alias
shape). Joliet (as xorriso writes it with joliet_utf16) holds a name of at
most 64 UTF-16 units, a path of at most 240 bytes, and rewrites * / : ; ? \\
and control characters; Windows itself cannot open a name with " < > |.
A name the disc cannot hold exactly is refused with its path, never cut or
changed."""
import filecmp
import os
import shutil
import stat
import struct
import zipfile
import zlib

from releasing import common, names
from releasing.common import Refused, shown as _shown

AUTORUN = "autorun.inf"
START = "Start.Exe"
JOLIET_NAME_UNITS = 64
JOLIET_PATH_BYTES = 240
# Characters Joliet rewrites to "_" (xorriso 1.5), and those Windows cannot
# open; control characters too (below).
REWRITTEN = set('*/:;?\\')
WINDOWS_FORBIDDEN = set('"<>|')


def autorun_text(program_name):
    """autorun.inf for the disc and the release folder: AutoPlay (where it is
    allowed) opens the program from the disc's root, and Explorer shows the
    program's first icon for the drive. ANSI: the name is plain ASCII."""
    check_program_name(program_name)
    return ("[autorun]\r\nopen=%s\r\nicon=%s,0\r\n" % (program_name, program_name)).encode("ascii")


def check_program_name(name):
    """The program's file name as autorun.inf and the disc carry it: plain
    printable ASCII without blanks or ';' (autorun.inf would cut it there),
    a name Joliet holds, ending in .exe."""
    if not name or "/" in name or not name.lower().endswith(".exe"):
        raise Refused("the program's file name %r is not a file name ending in .exe" % name)
    if not all(0x21 <= ord(c) <= 0x7E for c in name) or ";" in name:
        raise Refused("the program's file name %r must be printable ASCII without blanks or ';': "
                      "autorun.inf is read in the system's ANSI code page" % name)
    check_name(name, name)


def check_volume(name):
    """The disc's volume name: 1 to 32 of A-Z, 0-9 and _ (ISO 9660 d-characters)."""
    if not (1 <= len(name) <= 32) or any(c not in "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_" for c in name):
        raise Refused("the volume name must be 1 to 32 of A-Z, 0-9 and _, found %r" % name)


def windows_key(name):
    """The form in which Windows compares a name (names.windows_key)."""
    return names.windows_key(name)


def utf16_units(text):
    return len(text.encode("utf-16-le")) // 2


def check_name(name, path):
    """One name as Joliet and Windows hold it exactly; Refused names path."""
    try:
        name.encode("utf-8")
    except UnicodeEncodeError:
        raise Refused("%s: the name is not valid UTF-8" % _shown(path)) from None
    bad = sorted({c for c in name if c in REWRITTEN or c in WINDOWS_FORBIDDEN or ord(c) < 0x20 or ord(c) == 0x7F})
    if bad:
        raise Refused("%s: the name holds %s, which a disc or Windows cannot hold" %
                      (_shown(path), " ".join(repr(c) for c in bad)))
    kept = names.problem(name)
    if kept is not None:
        raise Refused("%s: %s" % (_shown(path), kept[1]))
    units = utf16_units(name)
    if units > JOLIET_NAME_UNITS:
        raise Refused("%s: the name is %d UTF-16 units long; a disc's Joliet names hold at most %d" %
                      (_shown(path), units, JOLIET_NAME_UNITS))


def _entries(folder):
    """The names in folder, sorted by their UTF-8 bytes."""
    return sorted(os.listdir(folder), key=lambda n: os.fsencode(n))


def check_tree(root, what):
    """Everything under root goes on a disc as it is: regular files and
    folders only, every name held exactly by Joliet and Windows, no two
    names in one folder that Windows takes for the same, no path over
    Joliet's limit. Refused names the path (what names the tree in the
    message, "the setup folder" say)."""
    def walk(folder, relative, path_bytes):
        seen = {}
        for name in _entries(folder):
            full = os.path.join(folder, name)
            shown_path = os.path.join(relative, name) if relative else name
            decoded = os.fsdecode(name)
            if any(0xDC80 <= ord(c) <= 0xDCFF for c in decoded):
                raise Refused("%s: %s: the name is not valid UTF-8" % (what, _shown(shown_path)))
            info = os.lstat(full)
            if stat.S_ISLNK(info.st_mode):
                raise Refused("%s: %s is a symbolic link: give the file itself" % (what, _shown(shown_path)))
            if not (stat.S_ISREG(info.st_mode) or stat.S_ISDIR(info.st_mode)):
                raise Refused("%s: %s is not a file or folder" % (what, _shown(shown_path)))
            try:
                check_name(decoded, shown_path)
            except Refused as error:
                raise Refused("%s: %s" % (what, error)) from None
            key = windows_key(decoded)
            if key in seen:
                raise Refused("%s: %s and %s differ only in letter case, which Windows does not tell apart" %
                              (what, _shown(os.path.join(relative, seen[key]) if relative else seen[key]),
                               _shown(shown_path)))
            seen[key] = decoded
            length = path_bytes + 1 + 2 * utf16_units(decoded)
            if length > JOLIET_PATH_BYTES:
                raise Refused("%s: %s: the path is %d bytes in Joliet; a disc holds at most %d" %
                              (what, _shown(shown_path), length, JOLIET_PATH_BYTES))
            if stat.S_ISDIR(info.st_mode):
                walk(full, shown_path, length)
    info = os.lstat(root)
    if not stat.S_ISDIR(info.st_mode):
        raise Refused("%s: %s is not a folder" % (what, _shown(root)))
    # libisofs counts the root as one byte, each name as a separator and its
    # UTF-16 units.
    walk(root, "", 1)


def find_start(setup_dir, shown=None):
    """The setup folder's Start.Exe, the program the launcher's Next starts
    from the disc's root (Windows finds it whatever its letter case).
    Refused names the folder as shown (default: "the setup folder PATH")."""
    for name in _entries(setup_dir):
        if windows_key(name) == windows_key(START):
            path = os.path.join(setup_dir, name)
            if not stat.S_ISREG(os.lstat(path).st_mode):
                raise Refused("%s is not a file: Start.Exe must be the setup program" % (
                    _shown(path) if shown is None else "%s: %s" % (shown, _shown(name))))
            return path
    raise Refused("%s holds no Start.Exe, the program the launcher's Next starts" %
                  (shown or "the setup folder %s" % _shown(setup_dir)))


def check_setup(setup_dir, program_name, shown=None):
    """The setup folder as the disc's content: a Start.Exe at its root, no
    name there that Windows takes for the program's or autorun.inf, and
    check_tree (shown: as find_start)."""
    if not os.path.isdir(setup_dir):
        raise Refused("setup folder not found: %s" % _shown(setup_dir))
    check_tree(setup_dir, "the setup folder")
    find_start(setup_dir, shown)
    taken = {windows_key(program_name), windows_key(AUTORUN)}
    for name in _entries(setup_dir):
        if windows_key(name) in taken:
            raise Refused("the setup folder holds %s, which the release puts at the disc's root" % _shown(name))


def disc_content(setup_dir, program_path, autorun_path, out_dir, shown=None):
    """The disc's root as a folder tree in out_dir (a new folder): the setup
    folder's content, the program under its own name and autorun.inf. What
    both the disc image and the zip hold (shown: as find_start)."""
    program_name = os.path.basename(program_path)
    check_program_name(program_name)
    check_setup(setup_dir, program_name, shown)
    shutil.copytree(setup_dir, out_dir, symlinks=True, copy_function=shutil.copyfile)
    shutil.copyfile(program_path, os.path.join(out_dir, program_name))
    shutil.copyfile(autorun_path, os.path.join(out_dir, AUTORUN))
    check_tree(out_dir, "the disc's content")
    return out_dir


def _xorriso(args, work, what, **env):
    """xorriso with names in UTF-8 both ways, whatever the caller's locale
    (its environment is common.child_environment(), LC_ALL=C.UTF-8)."""
    log = os.path.join(work, "xorriso.log")
    result = common.run([common.XORRISO, "-no_rc", "-local_charset", "UTF-8", "-report_about", "WARNING"] + args,
                        env=common.child_environment(**env))
    with open(log, "w", encoding="utf-8") as out:
        out.write(result.stdout)
    if result.returncode != 0:
        said = " / ".join(result.stdout.strip().splitlines()[-3:])
        if common.own_trouble(result.stdout):
            raise common.CannotConclude("xorriso could not %s here: %s" % (what, said))
        raise Refused("xorriso could not %s: %s" % (what, said))
    return result.stdout


def make_disc(setup_dir, program_path, autorun_path, volume, epoch, out_iso, work, shown=None):
    """The disc image out_iso: ISO 9660 with Joliet names in UTF-16 (letter
    case, long names and characters beyond the BMP kept for Windows; no Rock
    Ridge, which Windows ignores), the disc's content (disc_content) at its
    root. Every date in it is epoch, so the same inputs give the same bytes;
    files in the order of their names. Read back before it is taken: a name
    or a byte that did not reach the disc exactly is refused. shown names
    the setup content in refusals (as find_start)."""
    check_volume(volume)
    content = disc_content(setup_dir, program_path, autorun_path, os.path.join(work, "disc-content"), shown)
    _make_image(content, volume, epoch, out_iso, work)
    back = os.path.join(work, "disc-read-back")
    read_disc(out_iso, back, work)
    compare_trees(content, back, "the disc image")
    return content


def _make_image(content, volume, epoch, out_iso, work):
    env_epoch = str(int(epoch))
    argv = ["-outdev", out_iso, "-volid", volume, "-compliance", "joliet_utf16",
            "-joliet", "on", "-rockridge", "off",
            "-volume_date", "all_file_dates", "=" + env_epoch, "-iso_nowtime", "=" + env_epoch,
            "-map", content, "/"]
    _xorriso(argv, work, "make the disc image", SOURCE_DATE_EPOCH=env_epoch)


def read_disc(iso, out_dir, work, shown=None):
    """Extracts the disc's tree through its Joliet names into out_dir (a new
    folder), names exactly, whatever the caller's locale. Refused names
    the image shown (default: its path)."""
    _xorriso(["-osirrox", "on", "-indev", iso, "-joliet", "on", "-extract", "/", out_dir], work,
             "read the disc image %s" % (shown or _shown(iso)))
    # osirrox gives files and folders the disc's (read-only) modes.
    for folder, dirs, _files in os.walk(out_dir):
        os.chmod(folder, 0o755)
    return out_dir


_SECTOR = 2048
_JOLIET_ESCAPES = (b"%/@", b"%/C", b"%/E")


def _directory_tree(read, root_record, joliet, image_blocks, shown):
    """{path: (extent, size) for a file, None for a folder} of one directory
    tree of the image (ISO 9660's or Joliet's), from its root record; every
    extent checked against the image before it is read, each folder read
    once."""
    found, visited = {}, set()

    def record_fields(data, at):
        length = data[at]
        if length < 34 or at + length > len(data):
            raise Refused("%s: a directory record runs past its sector" % shown)
        extent, size, flags, name_length = (struct.unpack_from("<I", data, at + 2)[0],
                                            struct.unpack_from("<I", data, at + 10)[0], data[at + 25], data[at + 32])
        if 33 + name_length > length:
            raise Refused("%s: a directory record's name runs past it" % shown)
        return length, extent, size, flags, data[at + 33:at + 33 + name_length]

    def walk(extent, size, path, depth):
        if extent in visited or depth > 64:
            raise Refused("%s: its %s tree holds a folder twice or nests too deep" % (
                shown, "Joliet" if joliet else "ISO 9660"))
        visited.add(extent)
        if extent + (size + _SECTOR - 1) // _SECTOR > image_blocks:
            raise Refused("%s: a folder of %s lies outside the image" % (shown, path or "/"))
        data = read(extent * _SECTOR, size)
        at = 0
        while at < len(data):
            if data[at] == 0:  # the rest of this sector is unused
                at = (at // _SECTOR + 1) * _SECTOR
                continue
            length, child_extent, child_size, flags, raw = record_fields(data, at)
            at += length
            if raw in (b"\0", b"\1"):
                continue
            name = raw.decode("utf-16-be", "replace") if joliet else raw.decode("latin-1")
            child = path + "/" + name
            if flags & 0x02:
                found[child] = None
                walk(child_extent, child_size, child, depth + 1)
            else:
                if child_extent + (child_size + _SECTOR - 1) // _SECTOR > image_blocks:
                    raise Refused("%s: the data of %s lies outside the image" % (shown, child))
                found[child] = (child_extent, child_size)
    _, extent, size, flags, _ = record_fields(root_record, 0)
    walk(extent, size, "", 0)
    return found


def check_image(iso, shown=None):
    """The disc image's structure, which needs no remake: one primary and
    one Joliet volume descriptor and nothing else (no boot record, no other
    descriptor), the two directory trees holding the same files (the same
    data, the same number of files and folders: nothing hidden from the
    Joliet tree that Windows reads, nor from the other), and after the
    volume's last block nothing but zeros (no second image appended).
    Refused says what, naming the image shown (default: its path)."""
    shown = shown or _shown(iso)
    with open(iso, "rb") as handle:
        size = os.fstat(handle.fileno()).st_size

        def read(offset, length):
            data = _read_at(handle, offset, length)
            if data is None:
                raise Refused("%s ends inside its own structures" % shown)
            return data
        primary = joliet = None
        for block in range(16, 16 + 64):
            descriptor = read(block * _SECTOR, _SECTOR)
            kind = descriptor[0]
            if descriptor[1:6] != b"CD001":
                raise Refused("%s: block %d is not a volume descriptor" % (shown, block))
            if kind == 255:
                break
            if kind == 1 and primary is None:
                primary = descriptor
            elif kind == 2 and joliet is None and descriptor[88:91] in _JOLIET_ESCAPES:
                joliet = descriptor
            elif kind == 0:
                raise Refused("%s holds a boot record (El Torito): a release's disc has none" % shown)
            else:
                raise Refused("%s holds a volume descriptor of type %d that a release's disc has not" % (
                    shown, kind))
        else:
            raise Refused("%s: its volume descriptors have no end" % shown)
        if primary is None or joliet is None:
            raise Refused("%s lacks its %s volume descriptor" % (shown, "primary" if primary is None else "Joliet"))
        blocks = struct.unpack_from("<I", primary, 80)[0]
        if struct.unpack_from("<H", primary, 128)[0] != _SECTOR or blocks * _SECTOR > size:
            raise Refused("%s: its volume size does not fit the file" % shown)
        iso_tree = _directory_tree(read, primary[156:190], False, blocks, shown)
        joliet_tree = _directory_tree(read, joliet[156:190], True, blocks, shown)
        handle.seek(blocks * _SECTOR)
        while True:
            chunk = handle.read(1 << 20)
            if not chunk:
                break
            if chunk.count(0) != len(chunk):
                raise Refused("%s holds data after its volume's last block (a second image appended)" % shown)

    def files(tree):
        return sorted(value for value in tree.values() if value is not None)
    for tree, other, what in ((iso_tree, joliet_tree, "Joliet tree (which Windows reads)"),
                              (joliet_tree, iso_tree, "ISO 9660 tree")):
        missing = [path for path, value in sorted(tree.items())
                   if value is not None and value not in set(files(other))]
        if missing:
            raise Refused("%s: %s is hidden from its %s" % (shown, _shown(missing[0].lstrip("/")), what))
    if files(iso_tree) != files(joliet_tree) or len(iso_tree) != len(joliet_tree):
        raise Refused("%s: its ISO 9660 and Joliet trees do not hold the same files and folders" % shown)


def tree_differences(first, second):
    """[(relative path, kind)] of every place where the folder trees first
    and second differ, in the order a walk meets them: in each folder (its
    names in the order of their UTF-8 bytes) the names one side lacks, then
    what differs under the names both have. kind: "only-first",
    "only-second" (a name the other side lacks; not looked into), "kind" (a
    folder on one side, a file on the other), "bytes" (files of other
    content)."""
    differences = []

    def walk(a, b, relative):
        names_a, names_b = _entries(a), _entries(b)
        differences.extend((os.path.join(relative, name), "only-first") for name in names_a if name not in names_b)
        differences.extend((os.path.join(relative, name), "only-second") for name in names_b if name not in names_a)
        for name in (name for name in names_a if name in names_b):
            pa, pb = os.path.join(a, name), os.path.join(b, name)
            path = os.path.join(relative, name)
            if os.path.isdir(pa) != os.path.isdir(pb):
                differences.append((path, "kind"))
            elif os.path.isdir(pa):
                walk(pa, pb, path)
            elif not filecmp.cmp(pa, pb, shallow=False):
                differences.append((path, "bytes"))
    walk(first, second, "")
    return differences


def compare_trees(expected, found, what):
    """Refused unless found holds exactly expected's names and bytes: the
    first folder whose names differ, with what it misses and what it holds
    besides, or the first file or folder that differs."""
    differences = tree_differences(expected, found)
    if not differences:
        return
    path, kind = differences[0]
    if kind == "kind":
        raise Refused("%s: %s is a folder on one side only" % (what, _shown(path)))
    if kind == "bytes":
        raise Refused("%s: %s differs from its content" % (what, _shown(path)))
    folder = os.path.dirname(path)
    here = [(name, side) for name, side in differences if side.startswith("only-") and os.path.dirname(name) == folder]
    raise Refused("%s does not hold its content exactly: missing %s, unexpected %s" % (
        what, [name for name, side in here if side == "only-first"],
        [name for name, side in here if side == "only-second"]))


# --- the download zip ---------------------------------------------------------------

class _Utf8Name(zipfile.ZipInfo):
    """An entry whose name is flagged UTF-8 (general purpose bit 11) whatever
    its characters, so every unzipper reads the names alike."""
    def _encodeFilenameFlags(self):
        return self.filename.encode("utf-8"), self.flag_bits | 0x800


def _zip_time(epoch):
    import time
    t = time.gmtime(max(int(epoch), 315532800))  # a zip time starts in 1980
    return (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec - t.tm_sec % 2)


def _tree(root):
    """(relative path with "/", is folder) of everything under root, parents
    first, in the order of the names' UTF-8 bytes."""
    items = []

    def walk(folder, relative):
        for name in _entries(folder):
            full = os.path.join(folder, name)
            path = relative + name
            if os.path.isdir(full) and not os.path.islink(full):
                items.append((path, True))
                walk(full, path + "/")
            else:
                items.append((path, False))
    walk(root, "")
    return items


def make_zip(content_root, epoch, out_zip):
    """A zip of the folder tree content_root that only its content decides:
    entries stored (no compressor whose version matters), in the order of
    their names' bytes, folders before their content, names flagged UTF-8,
    every time epoch (UTC, in the zip's 2-second steps), Unix modes 0644 and
    0755 with the DOS directory attribute, no extra fields, no comment."""
    check_tree(content_root, "the zip's content")
    when = _zip_time(epoch)
    with open(out_zip, "wb") as raw, zipfile.ZipFile(raw, "w", zipfile.ZIP_STORED, allowZip64=True) as archive:
        for path, is_folder in _tree(content_root):
            info = _Utf8Name(path + "/" if is_folder else path, date_time=when)
            info.create_system = 3
            info.create_version = 20
            info.extract_version = 20
            info.compress_type = zipfile.ZIP_STORED
            if is_folder:
                info.external_attr = (stat.S_IFDIR | 0o755) << 16 | 0x10
                archive.writestr(info, b"")
                continue
            info.external_attr = (stat.S_IFREG | 0o644) << 16
            source = os.path.join(content_root, path)
            info.file_size = os.path.getsize(source)
            with open(source, "rb") as data, archive.open(info, "w") as entry:
                shutil.copyfileobj(data, entry, 1 << 20)


_EOCD = struct.Struct("<IHHHHIIH")
_CENTRAL = struct.Struct("<IHHHHHHIIIHHHHHII")
_LOCAL = struct.Struct("<IHHHHHIIIHH")


class _ZipEntry:
    def __init__(self, name, flags, method, crc, size, attributes, header_offset, data_offset):
        self.name, self.flags, self.method, self.crc = name, flags, method, crc
        self.size, self.attributes = size, attributes
        self.header_offset, self.data_offset = header_offset, data_offset


def _read_at(handle, offset, length):
    handle.seek(offset)
    data = handle.read(length)
    return data if len(data) == length else None


def zip_entries(handle, size, shown):
    """The entries of the zip open as handle (size bytes), read from its
    structures without inflating anything. Refused, before any entry's data
    is read: an end record that is not the file's last 22 bytes (a comment,
    data after it, a zip64 record), a central directory that is not exactly
    the bytes before it, an entry that is not stored, that is encrypted,
    has a data descriptor, an extra field, a comment or a name not flagged
    UTF-8 that is not ASCII, a local header that does not say what the
    central directory says, entries that do not follow each other from the
    file's first byte to the central directory. Every size is checked
    against the file before anything is read by it."""
    def bad(message):
        return Refused("%s: %s" % (shown, message))
    if size < _EOCD.size:
        raise bad("too short for a zip file")
    end = _read_at(handle, size - _EOCD.size, _EOCD.size)
    (signature, disk, central_disk, count_here, count, central_size, central_offset,
     comment) = _EOCD.unpack(end)
    if signature != 0x06054B50 or comment != 0:
        raise bad("its last 22 bytes are not the zip's end record (a comment or data after it)")
    if disk or central_disk or count_here != count or 0xFFFF in (count_here, count) or \
            0xFFFFFFFF in (central_size, central_offset):
        raise bad("the end record names several disks or a zip64 record, which a release's zip has not")
    if central_offset + central_size != size - _EOCD.size:
        raise bad("the central directory (%d bytes at %d) is not the bytes before the end record" % (
            central_size, central_offset))
    central = _read_at(handle, central_offset, central_size)
    entries, at, position = [], 0, 0
    for number in range(count):
        if at + _CENTRAL.size > len(central):
            raise bad("the central directory ends inside entry %d" % (number + 1))
        (signature, _made, _needed, flags, method, _time, _date, crc, packed, unpacked, name_length,
         extra_length, comment_length, entry_disk, _internal, attributes, offset) = \
            _CENTRAL.unpack_from(central, at)
        raw_name = central[at + _CENTRAL.size:at + _CENTRAL.size + name_length]
        at += _CENTRAL.size + name_length + extra_length + comment_length
        if signature != 0x02014B50 or at > len(central):
            raise bad("the central directory's entry %d is not one" % (number + 1))
        if flags & 0x800:
            try:
                name = raw_name.decode("utf-8")
            except UnicodeDecodeError:
                raise bad("entry %d's name is flagged UTF-8 but is not" % (number + 1)) from None
        elif all(byte < 0x80 for byte in raw_name):
            name = raw_name.decode("ascii")
        else:
            raise bad("entry %d's name is not flagged UTF-8: unzippers read it in different code pages"
                      % (number + 1))
        named = "the entry %r" % name
        if method != 0:
            raise bad("%s is not stored (compression method %d): refused before anything is inflated" % (
                named, method))
        if flags & ~0x800:
            raise bad("%s has flags 0x%04x (encryption, a data descriptor): a release's zip has none" % (
                named, flags))
        if extra_length or comment_length or entry_disk:
            raise bad("%s has an extra field, a comment or another disk: a release's zip has none" % named)
        if packed != unpacked:
            raise bad("%s is stored, but its sizes differ (%d, %d)" % (named, packed, unpacked))
        if offset != position:
            raise bad("%s's local header is at %d, not right after the entry before it (%d)" % (
                named, offset, position))
        local = _read_at(handle, offset, _LOCAL.size + name_length) \
            if offset + _LOCAL.size + name_length <= central_offset else None
        if local is None:
            raise bad("%s's local header is not before the central directory" % named)
        fields = _LOCAL.unpack_from(local)
        if (fields[0] != 0x04034B50 or (fields[2], fields[3], fields[6], fields[7], fields[8], fields[9])
                != (flags, method, crc, packed, unpacked, name_length) or fields[10] != 0
                or local[_LOCAL.size:] != raw_name):
            raise bad("the central directory and the local header of %s disagree (flags, method, CRC, "
                      "sizes, name or extra field)" % named)
        data_offset = offset + _LOCAL.size + name_length
        position = data_offset + packed
        if position > central_offset:
            raise bad("%s's %d bytes run into the central directory" % (named, packed))
        entries.append(_ZipEntry(name, flags, method, crc, packed, attributes, offset, data_offset))
    if at != len(central):
        raise bad("the central directory holds more than its %d entries" % count)
    if position != central_offset:
        raise bad("%d bytes between the last entry and the central directory belong to no entry" % (
            central_offset - position))
    return entries


def read_zip(zip_path, out_dir, shown=None):
    """Unpacks zip_path into out_dir (a new folder), its structure checked
    first (zip_entries). Refused: a name that is absolute, has a ".." or
    "." part, a backslash or an empty part, a name twice, two names Windows
    takes for one, a name Windows does not keep (names.py) or a disc cannot
    hold, an entry that is a link, a file and a folder of one name, data
    that does not match its CRC. Messages name the zip shown (default:
    its path)."""
    os.mkdir(out_dir, 0o755)
    shown_zip = shown or _shown(zip_path)
    try:
        handle = open(zip_path, "rb")
    except OSError as error:
        raise Refused("%s is not a zip file: %s" % (shown_zip, error.strerror)) from None
    with handle:
        size = os.fstat(handle.fileno()).st_size
        entries = zip_entries(handle, size, shown_zip)
        seen, keys, checked = set(), {}, []
        for info in entries:
            name = info.name
            shown = name.encode("utf-8", "backslashreplace").decode("utf-8")
            is_folder = name.endswith("/")
            parts = (name[:-1] if is_folder else name).split("/")
            if (name.startswith("/") or "\\" in name or any(p in ("", ".", "..") for p in parts)
                    or ":" in parts[0]):
                raise Refused("%s: the entry %r is not a plain relative name" % (shown_zip, shown))
            key = "/".join(parts)
            if key in seen:
                raise Refused("%s: the entry %r is there twice" % (shown_zip, shown))
            seen.add(key)
            for depth in range(1, len(parts) + 1):
                prefix = "/".join(parts[:depth])
                if depth == len(parts) or prefix not in keys.values():
                    check_name(parts[depth - 1], "%s: the entry %s" % (shown_zip, prefix))
                folded = windows_key(prefix)
                if keys.setdefault(folded, prefix) != prefix:
                    raise Refused("%s: %s and %s differ only in letter case, which Windows does not tell apart" %
                                  (shown_zip, _shown(keys[folded]), _shown(prefix)))
            if stat.S_ISLNK(info.attributes >> 16):
                raise Refused("%s: the entry %r is a link" % (shown_zip, shown))
            checked.append((info, shown, is_folder, parts))
        for info, shown, is_folder, parts in checked:
            target = os.path.join(out_dir, *parts)
            if is_folder:
                try:
                    os.makedirs(target, 0o755, exist_ok=True)
                except (FileExistsError, NotADirectoryError):
                    raise Refused("%s: %r is a file and a folder" % (shown_zip, shown)) from None
                continue
            parent = os.path.dirname(target)
            try:
                os.makedirs(parent, 0o755, exist_ok=True)
            except (FileExistsError, NotADirectoryError):
                raise Refused("%s: a folder of %r is a file too" % (shown_zip, shown)) from None
            if os.path.isdir(target):
                raise Refused("%s: %r is a file and a folder" % (shown_zip, shown))
            handle.seek(info.data_offset)
            left, crc = info.size, 0
            with open(target, "xb") as out:
                while left:
                    chunk = handle.read(min(left, 1 << 20))
                    if not chunk:
                        raise Refused("%s: the entry %r ends early" % (shown_zip, shown))
                    crc = zlib.crc32(chunk, crc)
                    out.write(chunk)
                    left -= len(chunk)
            if crc != info.crc:
                raise Refused("%s: the entry %r does not match its CRC" % (shown_zip, shown))
    return out_dir


# --- the tools whose versions make the disc's, zip's and signature's bytes -----------

RELEASE_TOOL_PATTERNS = ["xorriso", "libisoburn*", "libisofs*", "libburn*", "osslsigncode",
                         "python3-minimal", "python3.*-minimal", "libpython3.*-stdlib"]


def release_tools():
    """[(package, version)] sorted: the installed Debian packages that make
    the disc image (xorriso and its libraries), the zip (Python's zipfile)
    and attach a signature (osslsigncode), as dpkg knows them now."""
    return common.installed_packages(RELEASE_TOOL_PATTERNS)
