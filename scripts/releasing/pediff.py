"""Where two PE files differ: the first differing byte named as a reader of
the file format sees it (a header field, the section table, a section and
the offset inside it, a resource by type, name and language, the signature,
data after the last section), so that a rebuild that does not match says
what to look at. A small reader of its own: the DOS header, the file header,
the optional header with its data directories, the section table and the
resource directory tree; nothing is run, no tool's text is read."""
import struct

RESOURCE_TYPES = {
    1: "RT_CURSOR", 2: "RT_BITMAP", 3: "RT_ICON", 4: "RT_MENU", 5: "RT_DIALOG", 6: "RT_STRING",
    7: "RT_FONTDIR", 8: "RT_FONT", 9: "RT_ACCELERATOR", 10: "RT_RCDATA", 11: "RT_MESSAGETABLE",
    12: "RT_GROUP_CURSOR", 14: "RT_GROUP_ICON", 16: "RT_VERSION", 17: "RT_DLGINCLUDE",
    19: "RT_PLUGPLAY", 20: "RT_VXD", 21: "RT_ANICURSOR", 22: "RT_ANIICON", 23: "RT_HTML",
    24: "RT_MANIFEST",
}

DIRECTORY_NAMES = ["export table", "import table", "resource table", "exception table",
                   "certificate table (the signature)", "base relocation table", "debug data",
                   "architecture", "global pointer", "TLS table", "load config table",
                   "bound import", "import address table", "delay import descriptor",
                   "CLR runtime header", "reserved"]

# The optional header's fields up to the data directories: (name, size) for
# PE32 and PE32+ (where the image base and the four stack and heap sizes
# take 8 bytes and there is no BaseOfData).
_OPTIONAL_FIELDS = [
    ("Magic", 2, 2), ("MajorLinkerVersion", 1, 1), ("MinorLinkerVersion", 1, 1),
    ("SizeOfCode", 4, 4), ("SizeOfInitializedData", 4, 4), ("SizeOfUninitializedData", 4, 4),
    ("AddressOfEntryPoint", 4, 4), ("BaseOfCode", 4, 4), ("BaseOfData", 4, 0),
    ("ImageBase", 4, 8), ("SectionAlignment", 4, 4), ("FileAlignment", 4, 4),
    ("MajorOperatingSystemVersion", 2, 2), ("MinorOperatingSystemVersion", 2, 2),
    ("MajorImageVersion", 2, 2), ("MinorImageVersion", 2, 2),
    ("MajorSubsystemVersion", 2, 2), ("MinorSubsystemVersion", 2, 2),
    ("Win32VersionValue", 4, 4), ("SizeOfImage", 4, 4), ("SizeOfHeaders", 4, 4),
    ("CheckSum", 4, 4), ("Subsystem", 2, 2), ("DllCharacteristics", 2, 2),
    ("SizeOfStackReserve", 4, 8), ("SizeOfStackCommit", 4, 8),
    ("SizeOfHeapReserve", 4, 8), ("SizeOfHeapCommit", 4, 8),
    ("LoaderFlags", 4, 4), ("NumberOfRvaAndSizes", 4, 4),
]
_FILE_HEADER_FIELDS = [("Machine", 2), ("NumberOfSections", 2), ("TimeDateStamp", 4),
                       ("PointerToSymbolTable", 4), ("NumberOfSymbols", 4),
                       ("SizeOfOptionalHeader", 2), ("Characteristics", 2)]
_SECTION_FIELDS = [("Name", 8), ("VirtualSize", 4), ("VirtualAddress", 4), ("SizeOfRawData", 4),
                   ("PointerToRawData", 4), ("PointerToRelocations", 4), ("PointerToLinenumbers", 4),
                   ("NumberOfRelocations", 2), ("NumberOfLinenumbers", 2), ("Characteristics", 4)]


class NotPE(Exception):
    pass


def _fields_at(fields, start, offset):
    """The name of the field of a packed header at start that holds offset."""
    at = start
    for name, size in fields:
        if at <= offset < at + size:
            return name, offset - at
        at += size
    return None, None


class Section:
    def __init__(self, name, virtual_size, rva, raw_size, raw_offset, header_offset):
        self.name, self.virtual_size, self.rva = name, virtual_size, rva
        self.raw_size, self.raw_offset, self.header_offset = raw_size, raw_offset, header_offset


class PEFile:
    """The layout of one PE file, read from its bytes."""

    def __init__(self, data):
        self.data = data
        if len(data) < 64 or data[:2] != b"MZ":
            raise NotPE("no MZ header")
        self.pe_offset = struct.unpack_from("<I", data, 0x3C)[0]
        if self.pe_offset + 24 > len(data) or data[self.pe_offset:self.pe_offset + 4] != b"PE\0\0":
            raise NotPE("no PE signature at the offset the DOS header names")
        self.file_header = self.pe_offset + 4
        (_, count, _, _, _, optional_size, _) = struct.unpack_from("<HHIIIHH", data, self.file_header)
        self.optional_header = self.file_header + 20
        self.optional_size = optional_size
        if self.optional_header + optional_size > len(data) or optional_size < 2:
            raise NotPE("the optional header runs past the end of the file")
        magic = struct.unpack_from("<H", data, self.optional_header)[0]
        if magic not in (0x10B, 0x20B):
            raise NotPE("optional header magic 0x%x" % magic)
        self.plus = magic == 0x20B
        column = 1 if self.plus else 0
        self.optional_fields = [(name, sizes[column]) for name, *sizes in _OPTIONAL_FIELDS if sizes[column]]
        fixed = sum(size for _, size in self.optional_fields)
        self.directories_offset = self.optional_header + fixed
        count_dirs = (optional_size - fixed) // 8
        self.directories = []
        for index in range(max(0, min(count_dirs, 16))):
            rva, size = struct.unpack_from("<II", data, self.directories_offset + 8 * index)
            self.directories.append((rva, size))
        self.section_table = self.optional_header + optional_size
        self.sections = []
        for index in range(count):
            at = self.section_table + 40 * index
            if at + 40 > len(data):
                raise NotPE("the section table runs past the end of the file")
            name = data[at:at + 8].rstrip(b"\0").decode("latin-1")
            vsize, rva, raw_size, raw_offset = struct.unpack_from("<IIII", data, at + 8)
            self.sections.append(Section(name, vsize, rva, raw_size, raw_offset, at))

    def rva_to_offset(self, rva):
        for section in self.sections:
            if section.rva <= rva < section.rva + max(section.virtual_size, section.raw_size):
                delta = rva - section.rva
                if delta < section.raw_size:
                    return section.raw_offset + delta
        return None

    def resources(self):
        """Every resource as (type, name, language, file offset, size), and
        the file ranges of the directory tree itself."""
        if len(self.directories) <= 2 or not self.directories[2][0]:
            return [], []
        base_rva = self.directories[2][0]
        base = self.rva_to_offset(base_rva)
        if base is None:
            return [], []
        found, tree = [], []

        def name_of(entry_name):
            if entry_name & 0x80000000:
                at = base + (entry_name & 0x7FFFFFFF)
                length = struct.unpack_from("<H", self.data, at)[0]
                return self.data[at + 2:at + 2 + 2 * length].decode("utf-16-le", "replace")
            return entry_name

        def walk(offset, path, depth):
            if depth > 3 or offset + 16 > len(self.data):
                return
            named, ids = struct.unpack_from("<HH", self.data, offset + 12)
            tree.append((offset, 16 + 8 * (named + ids)))
            for index in range(named + ids):
                entry_name, target = struct.unpack_from("<II", self.data, offset + 16 + 8 * index)
                key = path + [name_of(entry_name)]
                if target & 0x80000000:
                    walk(base + (target & 0x7FFFFFFF), key, depth + 1)
                else:
                    entry = base + target
                    if entry + 16 > len(self.data):
                        continue
                    tree.append((entry, 16))
                    rva, size = struct.unpack_from("<II", self.data, entry)
                    at = self.rva_to_offset(rva)
                    if at is not None:
                        key += [None] * (3 - len(key))
                        found.append((key[0], key[1], key[2], at, size))

        walk(base, [], 0)
        return found, tree

    def where(self, offset):
        """What holds the byte at offset, as a dict: "region" (a phrase),
        and where it applies "section", "offset_in_section", "field",
        "resource" ({"type", "name", "language"}), "offset_in_resource"."""
        if offset < 64:
            return {"region": "the DOS header"}
        if offset < self.pe_offset:
            return {"region": "the DOS stub"}
        if offset < self.file_header:
            return {"region": "the PE signature"}
        if offset < self.optional_header:
            name, _ = _fields_at(_FILE_HEADER_FIELDS, self.file_header, offset)
            return {"region": "the file header (%s)" % name, "field": name}
        if offset < self.directories_offset:
            name, _ = _fields_at(self.optional_fields, self.optional_header, offset)
            return {"region": "the optional header (%s)" % name, "field": name}
        if offset < self.section_table:
            index = (offset - self.directories_offset) // 8
            what = DIRECTORY_NAMES[index] if index < len(DIRECTORY_NAMES) else "#%d" % index
            part = "address" if (offset - self.directories_offset) % 8 < 4 else "size"
            return {"region": "the data directory of the %s (its %s)" % (what, part),
                    "field": "DataDirectory[%d]" % index}
        table_end = self.section_table + 40 * len(self.sections)
        if offset < table_end:
            section = self.sections[(offset - self.section_table) // 40]
            name, _ = _fields_at(_SECTION_FIELDS, section.header_offset, offset)
            return {"region": "the section table (%s of %s)" % (name, section.name),
                    "section": section.name, "field": name}
        if len(self.directories) > 4 and self.directories[4][1]:
            start, size = self.directories[4]  # a file offset, not an address
            if start <= offset < start + size:
                return {"region": "the signature (certificate table) at +0x%x" % (offset - start)}
        for section in self.sections:
            if section.raw_offset <= offset < section.raw_offset + section.raw_size:
                inside = offset - section.raw_offset
                result = {"region": "section %s at +0x%x" % (section.name, inside),
                          "section": section.name, "offset_in_section": inside}
                resources, tree = self.resources()
                for type_, name, language, at, size in resources:
                    if at <= offset < at + size:
                        shown_type = RESOURCE_TYPES.get(type_, type_) if isinstance(type_, int) else type_
                        result["resource"] = {"type": shown_type, "name": name, "language": language}
                        result["offset_in_resource"] = offset - at
                        result["region"] = "resource %s %s (language %s) at +0x%x, in section %s" % (
                            shown_type, name, language, offset - at, section.name)
                        return result
                for at, size in tree:
                    if at <= offset < at + size:
                        result["region"] = "the resource directory, in section %s at +0x%x" % (
                            section.name, inside)
                        return result
                if offset >= section.raw_offset + section.virtual_size:
                    result["region"] += " (padding after its %d bytes)" % section.virtual_size
                return result
        if offset < (self.sections[0].raw_offset if self.sections else len(self.data)):
            return {"region": "the padding after the headers"}
        return {"region": "data after the last section"}


def first_difference(a, b):
    """The first offset at which the byte strings differ, or None."""
    step = 4096
    for start in range(0, min(len(a), len(b)), step):
        if a[start:start + step] != b[start:start + step]:
            for offset in range(start, min(start + step, len(a), len(b))):
                if a[offset] != b[offset]:
                    return offset
    if len(a) != len(b):
        return min(len(a), len(b))
    return None


def differing_ranges(a, b, limit=8):
    """Up to limit (start, end) ranges, end exclusive, where a and b differ
    over their common length."""
    ranges = []
    offset = first_difference(a, b)
    common = min(len(a), len(b))
    while offset is not None and offset < common and len(ranges) < limit:
        end = offset
        while end < common and a[end] != b[end]:
            end += 1
        ranges.append((offset, end))
        rest = first_difference(a[end:common], b[end:common])
        offset = None if rest is None else end + rest
    return ranges


def _first_not_derived(release, rebuild, offset):
    """The first differing offset that is not the optional header's
    CheckSum when anything else differs too: the checksum follows from the
    other bytes, so a changed byte of code is named, not the sum."""
    try:
        pe = PEFile(release)
    except (NotPE, struct.error):
        return offset
    start = pe.optional_header + 64
    if not start <= offset < start + 4:
        return offset
    rest = first_difference(release[start + 4:], rebuild[start + 4:])
    return offset if rest is None else start + 4 + rest


def describe(release, rebuild):
    """Where release (bytes) and rebuild (bytes) differ, as a dict for the
    report: "offset" (the first difference that does not follow from the
    others: not the CheckSum when more differs), "where" (the region in the release's layout), the
    sizes, the first differing ranges, and "rebuild_where" when the
    rebuild's layout names the offset otherwise; None when equal."""
    offset = first_difference(release, rebuild)
    if offset is None:
        return None
    offset = _first_not_derived(release, rebuild, offset)
    result = {"offset": offset, "release_size": len(release), "rebuild_size": len(rebuild),
              "ranges": [[start, end] for start, end in differing_ranges(release, rebuild)]}
    for label, data in (("where", release), ("rebuild_where", rebuild)):
        if offset >= len(data):
            result[label] = {"region": "past the end of the file (%d bytes)" % len(data)}
            continue
        try:
            result[label] = PEFile(data).where(offset)
        except (NotPE, struct.error) as error:
            result[label] = {"region": "an unreadable PE file (%s)" % error}
    if result["rebuild_where"] == result["where"]:
        del result["rebuild_where"]
    return result


def summary(difference):
    """One line for the user: byte and region."""
    text = "first at byte %d (0x%x): %s" % (difference["offset"], difference["offset"],
                                           difference["where"]["region"])
    if "rebuild_where" in difference:
        text += " (in the rebuild: %s)" % difference["rebuild_where"]["region"]
    if difference["release_size"] != difference["rebuild_size"]:
        text += "; %d bytes against %d" % (difference["release_size"], difference["rebuild_size"])
    return text
