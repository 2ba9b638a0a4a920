"""The disc's and the records' rules (scripts/releasing/disc.py, record.py)
on small trees and files made here: names Windows and Joliet take exactly,
the refusals with their paths, the disc and the zip made twice and read back
under LC_ALL=C, and the records' strict reading.
  /usr/bin/python3 -I release_rules_test.py SCRIPTS_DIR"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile
import zlib

sys.path.insert(0, os.path.abspath(sys.argv.pop(1)))
from releasing import disc, names, record  # noqa: E402
from releasing.common import Refused  # noqa: E402

EPOCH = 1767225600  # 2026-01-01
HERE = os.path.dirname(os.path.abspath(__file__))


def windows_names_table():
    """[(verdict, name, kind)] of windows_names.tsv (its header says the format)."""
    rows = []
    with open(os.path.join(HERE, "windows_names.tsv"), encoding="utf-8", newline="\n") as table:
        for line in table:
            if line.startswith("#") or line == "\n":
                continue
            verdict, name, kind = line.rstrip("\n").split("\t")
            assert verdict in ("refuse", "accept"), line
            rows.append((verdict, name, kind))
    return rows


def make_tree(root, files):
    """files: relative paths; a name ending in / is a folder."""
    for path in files:
        full = os.path.join(root, path)
        if path.endswith("/"):
            os.makedirs(full, exist_ok=True)
        else:
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as out:
                out.write(("content of %s\n" % path).encode("utf-8"))


class Work(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="release-rules.")
        self.addCleanup(shutil.rmtree, self.work)

    def path(self, *parts):
        return os.path.join(self.work, *parts)


class Names(Work):
    def test_windows_compares_names_as_simple_uppercase(self):
        # name a | name b | the same name to Windows
        for a, b, same in [
                ("Readme.txt", "README.TXT", True), ("é.txt", "É.TXT", True), ("straße", "STRASSE", False),
                ("ǆ", "Ǆ", True), ("σ", "Σ", True), ("ς", "Σ", True),
                ("\U00010428", "\U00010400", False),  # beyond the BMP: Windows' table has no case for it
                ("e\u0301", "é", False),              # no normalisation
                # simple uppercase, one character to one, where Python's
                # full uppercase makes two
                ("\u1fb3.txt", "\u1fbc.txt", True), ("\u0149", "\u02bcN", False), ("ß", "\u1e9e", False),
                ("\u01c5", "\u01c4", True), ("\u0131", "I", True), ("\u017f", "S", True), ("\ufb00", "FF", False)]:
            with self.subTest(a=a, b=b):
                self.assertEqual(disc.windows_key(a) == disc.windows_key(b), same)

    def test_names_a_disc_holds_exactly(self):
        emoji = "\U0001F600"
        accepted = ["Lisez-moi é.txt", emoji * 32, "x" * 64, "a[b]", "it's", "日本語.txt", "a b.c"]
        for name in accepted:
            with self.subTest(name=name):
                disc.check_name(name, name)
        # name | what the refusal says
        refused = [("x" * 65, "65 UTF-16 units"), ("y" * 63 + emoji, "65 UTF-16 units"),
                   ("a*b", "'\\*'"), ("a:b", "':'"), ("a;b", "';'"), ("a?b", "'\\?'"),
                   ("a\\b", "'\\\\\\\\'"), ("a\tb", "'\\\\t'"), ("a\x7fb", "'\\\\x7f'"), ('a"b', "'\"'"),
                   ("a<b", "'<'"), ("a|b", "'\\|'")]
        for name, says in refused:
            with self.subTest(name=name):
                with self.assertRaisesRegex(Refused, says):
                    disc.check_name(name, "Drivers/" + name)

    def test_names_windows_does_not_keep(self):
        table = windows_names_table()
        self.assertTrue({kind for verdict, _, kind in table if verdict == "refuse"} ==
                        {"trailing-dot", "trailing-blank", "device", "alias-8.3"}, "the table covers every kind")
        for verdict, name, kind in table:
            with self.subTest(name=name):
                found = names.problem(name)
                if verdict == "accept":
                    self.assertIsNone(found)
                    disc.check_name(name, "Drivers/" + name)
                    continue
                self.assertEqual(found and found[0], kind)
                with self.assertRaises(Refused) as refusal:
                    disc.check_name(name, "Drivers/" + name)
                self.assertTrue(str(refusal.exception).startswith("Drivers/" + name + ": "), refusal.exception)
        for name, says in [("Start.Exe.", "strips a trailing dot and opens 'Start.Exe'"),
                           ("Start.Exe ", "strips a trailing blank and opens 'Start.Exe'"),
                           ("aux.txt", "aux is a device name"), ("SETUP~1.EXE", "short \\(8.3\\) name")]:
            with self.subTest(name=name), self.assertRaisesRegex(Refused, says):
                disc.check_name(name, name)

    def test_program_name(self):
        disc.check_program_name("AcmeSetup.exe")
        for name in ["Setup é.exe", "a;b.exe", "with blank.exe", "Setup.com", "x/Setup.exe", "x" * 61 + ".exe",
                     "CON.exe", "SETUP~1.exe", "lpt1.EXE"]:
            with self.subTest(name=name), self.assertRaises(Refused):
                disc.check_program_name(name)

    def test_autorun_text(self):
        self.assertEqual(disc.autorun_text("AcmeSetup.exe"),
                         b"[autorun]\r\nopen=AcmeSetup.exe\r\nicon=AcmeSetup.exe,0\r\n")

    def test_volume(self):
        for name in ["SETUP", "QUORVANE_DRIVER", "A" * 32, "2026"]:
            disc.check_volume(name)
        for name in ["", "disc-1", "setup", "A" * 33, "ÉTÉ", "A B"]:
            with self.subTest(name=name), self.assertRaisesRegex(Refused, "1 to 32 of A-Z"):
                disc.check_volume(name)


class Trees(Work):
    def test_refused_trees_name_the_path(self):
        # files | what the refusal says
        cases = [
            (["Readme.txt", "README.TXT"], "README.TXT and Readme.txt differ only in letter case"),
            (["Docs/é.txt", "Docs/É.txt"], "Docs/É.txt and Docs/é.txt differ only in letter case"),
            (["Drivers/", "DRIVERS"], "DRIVERS and Drivers differ only in letter case"),
            (["Docs/\u1fb3.txt", "Docs/\u1fbc.txt"], "Docs/\u1fb3.txt and Docs/\u1fbc.txt differ only in letter case"),
            (["Start.Exe."], "Start.Exe.: Windows strips a trailing dot"),
            (["Drivers/Start.Exe "], "Drivers/Start.Exe : Windows strips a trailing blank"),
            (["Drivers/aux.txt"], "Drivers/aux.txt: aux is a device name"),
            (["CON/"], "CON: CON is a device name"),
            (["SETUP~1.EXE"], "SETUP~1.EXE: it has the shape of a short \\(8.3\\) name"),
            (["Sub/" + "x" * 65], "Sub/x{65}: the name is 65 UTF-16 units"),
            (["Sub/a:b.txt"], "Sub/a:b.txt: the name holds ':'"),
            (["d" * 60 + "/" + "e" * 59], "the path is 241 bytes in Joliet"),
        ]
        for number, (files, says) in enumerate(cases):
            root = self.path("tree-%d" % number)
            make_tree(root, files)
            with self.subTest(files=files), self.assertRaisesRegex(Refused, "^the setup folder: .*" + says):
                disc.check_tree(root, "the setup folder")
        make_tree(self.path("longest"), ["d" * 60 + "/" + "e" * 58])
        disc.check_tree(self.path("longest"), "the setup folder")

    def test_links_and_special_files_refused(self):
        make_tree(self.path("link"), ["Start.Exe"])
        os.symlink("Start.Exe", self.path("link", "Other.exe"))
        with self.assertRaisesRegex(Refused, "Other.exe is a symbolic link"):
            disc.check_tree(self.path("link"), "the setup folder")
        make_tree(self.path("fifo"), ["Start.Exe", "Sub/"])
        os.mkfifo(self.path("fifo", "Sub", "pipe"))
        with self.assertRaisesRegex(Refused, "Sub/pipe is not a file or folder"):
            disc.check_tree(self.path("fifo"), "the setup folder")

    def test_setup_folder_root(self):
        make_tree(self.path("program"), ["start.exe", "acmesetup.EXE"])
        make_tree(self.path("autorun"), ["Start.Exe", "AUTORUN.INF"])
        make_tree(self.path("nostart"), ["Setup.Exe.txt", "Sub/Start.Exe"])
        for folder, says in [("program", "holds acmesetup.EXE, which the release puts at the disc's root"),
                             ("autorun", "holds AUTORUN.INF, which the release puts"),
                             ("nostart", "holds no Start.Exe"), ("missing", "setup folder not found")]:
            with self.subTest(folder=folder), self.assertRaisesRegex(Refused, says):
                disc.check_setup(self.path(folder), "AcmeSetup.exe")


class DiscAndZip(Work):
    FILES = ["Start.Exe", "Lisez-moi é.txt", "\U0001F600 notes.txt", "x" * 64, "Drivers/Win10 x64/Q.INF",
             "Drivers/Win10 x64/q.sys", "Empty/", "it's [1].txt"]

    def release_inputs(self, name):
        setup = self.path(name, "setup")
        make_tree(setup, self.FILES)
        program = self.path(name, "AcmeSetup.exe")
        with open(program, "wb") as out:
            out.write(b"MZ" + bytes(range(256)) * 10)
        autorun = self.path(name, "autorun.inf")
        with open(autorun, "wb") as out:
            out.write(disc.autorun_text("AcmeSetup.exe"))
        os.mkdir(self.path(name, "work"))
        return setup, program, autorun

    def make(self, name):
        setup, program, autorun = self.release_inputs(name)
        work = self.path(name, "work")
        content = disc.make_disc(setup, program, autorun, "ACME", EPOCH, self.path(name, "disc.iso"), work)
        disc.make_zip(content, EPOCH, self.path(name, "disc.zip"))
        return content

    def test_disc_and_zip_hold_the_names_exactly_and_are_reproducible(self):
        os.environ["LC_ALL"] = "C"  # the caller's locale plays no part
        content = self.make("one")
        expected = sorted(self.FILES + ["AcmeSetup.exe", "autorun.inf"])
        found = []
        for folder, dirs, files in os.walk(content):
            relative = os.path.relpath(folder, content)
            for name in dirs:
                found.append(os.path.normpath(os.path.join(relative, name)) + "/")
            for name in files:
                found.append(os.path.normpath(os.path.join(relative, name)))
        self.assertEqual(sorted(f for f in found if f + "/" not in ("Drivers/", "Drivers/Win10 x64/")
                                and f not in ("Drivers/", "Drivers/Win10 x64/")), expected)
        back = disc.read_disc(self.path("one", "disc.iso"), self.path("one", "iso-back"), self.path("one", "work"))
        disc.compare_trees(content, back, "the disc")
        unzipped = disc.read_zip(self.path("one", "disc.zip"), self.path("one", "zip-back"))
        disc.compare_trees(content, unzipped, "the zip")
        # The same inputs later, with other file times: the same bytes.
        os.utime(self.path("one", "setup", "Start.Exe"), (EPOCH + 99999, EPOCH + 99999))
        self.make("two")
        for name in ("disc.iso", "disc.zip"):
            with open(self.path("one", name), "rb") as a, open(self.path("two", name), "rb") as b:
                self.assertTrue(a.read() == b.read(), name + " differs between two makes")

    def test_zip_entries(self):
        content = self.make("entries")
        with zipfile.ZipFile(self.path("entries", "disc.zip")) as archive:
            infos = archive.infolist()
        names = [i.filename for i in infos]
        self.assertEqual(names, sorted(names, key=lambda n: n.rstrip("/").encode()))
        self.assertIn("Empty/", names)
        for info in infos:
            with self.subTest(name=info.filename):
                self.assertEqual(info.compress_type, zipfile.ZIP_STORED)
                self.assertTrue(info.flag_bits & 0x800)
                self.assertEqual(info.extra, b"")
                self.assertEqual(info.date_time, (2026, 1, 1, 0, 0, 0))
                mode = 0o40755 if info.filename.endswith("/") else 0o100644
                self.assertEqual(info.external_attr >> 16, mode)
        self.assertTrue(os.path.isdir(content))

    def test_read_zip_refuses(self):
        # entries | what the refusal says
        cases = [(["../x"], "not a plain relative name"), (["/abs"], "not a plain relative name"),
                 (["a\\b"], "not a plain relative name"), (["a/./b"], "not a plain relative name"),
                 (["C:x"], "not a plain relative name"), (["a", "a"], "there twice"),
                 (["a", "a/b"], "a folder of 'a/b' is a file too")]
        for number, (entries, says) in enumerate(cases):
            path = self.path("bad-%d.zip" % number)
            with zipfile.ZipFile(path, "w") as archive:
                for entry in entries:
                    archive.writestr(zipfile.ZipInfo(entry), b"x")
            with self.subTest(entries=entries), self.assertRaisesRegex(Refused, says):
                disc.read_zip(path, self.path("out-%d" % number))

    def test_disc_image_structure(self):
        # An honest image passes; each forged one is refused for what it
        # hides, whatever made it.
        content = self.make("image")
        disc.check_image(self.path("image", "disc.iso"))

        def xorriso(name, *extra):
            path = self.path(name + ".iso")
            subprocess.run(["xorriso", "-no_rc", "-report_about", "SORRY", "-outdev", path, "-volid", "ACME",
                            "-compliance", "joliet_utf16", "-joliet", "on", "-rockridge", "off", "-map", content,
                            "/"] + list(extra), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            return path

        def appended(name):
            path = self.path(name + ".iso")
            shutil.copyfile(self.path("image", "disc.iso"), path)
            with open(path, "ab") as out, open(self.path("image", "disc.iso"), "rb") as second:
                out.write(second.read())
            return path
        # name | the image | what the refusal says
        for name, make, says in [
                ("hidden-from-joliet", lambda n: xorriso(n, "-hide", "joliet", "/Drivers/Win10 x64/q.sys"),
                 "DRIVERS/WIN10_X64/Q.SYS;1 is hidden from its Joliet tree \\(which Windows reads\\)"),
                ("hidden-from-iso9660", lambda n: xorriso(n, "-hide", "iso_rr", "/Start.Exe"),
                 "Start.Exe is hidden from its ISO 9660 tree"),
                ("boot-record", lambda n: xorriso(n, "-boot_image", "any", "bin_path=/Start.Exe",
                                                  "-boot_image", "any", "emul_type=no_emulation"),
                 "holds a boot record"),
                ("second-image-appended", appended, "holds data after its volume's last block")]:
            with self.subTest(name), self.assertRaisesRegex(Refused, says):
                disc.check_image(make(name))

    def stored_zip(self, path, entries, **options):
        """A zip of entries [(name, data)] as make_zip writes one (stored,
        names flagged UTF-8); options set on every ZipInfo (extra, say)."""
        with open(path, "wb") as raw, zipfile.ZipFile(raw, "w", zipfile.ZIP_STORED) as archive:
            for name, data in entries:
                info = disc._Utf8Name(name, date_time=(2026, 1, 1, 0, 0, 0))
                for key, value in options.items():
                    setattr(info, key, value)
                archive.writestr(info, data)
        return path

    def test_read_zip_refuses_what_windows_or_the_structure_does_not_keep(self):
        start = [("Start.Exe", b"MZ setup")]

        def patched(offset_of, replacement):
            def spoil(path):
                with open(path, "rb") as old:
                    data = bytearray(old.read())
                at = offset_of(bytes(data))
                data[at:at + len(replacement)] = replacement
                with open(path, "wb") as new:
                    new.write(bytes(data))
            return spoil

        def deflated(path):
            with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
                archive.writestr("Start.Exe", b"MZ" * 1000)

        def commented(path):
            with zipfile.ZipFile(path, "a") as archive:
                archive.comment = b"note"

        def appended(path):
            with open(path, "ab") as out:
                out.write(b"second image")

        local_name = lambda data: data.index(b"Start.Exe")           # noqa: E731 the local header's copy
        local_flags = lambda data: data.index(b"PK\x03\x04") + 6      # noqa: E731
        central_flags = lambda data: data.index(b"PK\x01\x02") + 8    # noqa: E731
        stored_data = lambda data: data.index(b"MZ setup")            # noqa: E731
        # name | entries | how the zip is spoiled | what the refusal says
        cases = [
            ("trailing-dot", [("Start.Exe.", b"x")], None, "the entry Start.Exe.: Windows strips a trailing dot"),
            ("trailing-blank", [("Drivers/", b""), ("Drivers/Acme.inf ", b"x")], None,
             "the entry Drivers/Acme.inf : Windows strips a trailing blank"),
            ("device-in-folder-name", [("aux/Acme.inf", b"x")], None, "aux is a device name"),
            ("device-with-extension", [("nul.txt", b"x")], None, "nul is a device name"),
            ("alias", [("SETUP~1.EXE", b"x")], None, "short \\(8.3\\) name"),
            ("simple-uppercase", [("\u1fb3.txt", b"x"), ("\u1fbc.txt", b"y")], None,
             "\u1fb3.txt and \u1fbc.txt differ only in letter case"),
            ("folders-in-two-cases", [("Drivers/a", b"x"), ("DRIVERS/b", b"y")], None,
             "Drivers and DRIVERS differ only in letter case"),
            ("deflated", [], deflated, "the entry 'Start.Exe' is not stored \\(compression method 8\\): "
                                       "refused before anything is inflated"),
            ("extra-field", None, None, "has an extra field"),
            ("data-descriptor-flag", start,
             lambda path: (patched(local_flags, b"\x08\x08")(path), patched(central_flags, b"\x08\x08")(path)),
             "has flags 0x0808"),
            ("headers-disagree", start, patched(local_name, b"START.EXE"),
             "the central directory and the local header of the entry 'Start.Exe' disagree"),
            ("comment", start, commented, "not the zip's end record \\(a comment or data after it\\)"),
            ("appended", start, appended, "not the zip's end record"),
            ("crc", start, patched(stored_data, b"MZ SETUP"), "the entry 'Start.Exe' does not match its CRC"),
        ]
        for name, entries, spoil, says in cases:
            path = self.path(name + ".zip")
            if name == "extra-field":
                self.stored_zip(path, start, extra=struct.pack("<HH", 0x9999, 0))
            elif entries:
                self.stored_zip(path, entries)
            if spoil is not None:
                spoil(path)
            with self.subTest(name), self.assertRaisesRegex(Refused, says):
                disc.read_zip(path, self.path(name))

    def test_a_deflated_zip_is_refused_before_inflating(self):
        # One entry of 1 GiB of zeros (a 1 MB file), read under a 512 MiB
        # address-space limit and a 64 MiB file-size limit: refused before
        # a byte is inflated or written.
        path = self.path("gigabyte.zip")
        with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED, compresslevel=1) as archive:
            with archive.open("zeros.bin", "w", force_zip64=True) as entry:
                chunk = bytes(1 << 20)
                for _ in range(1024):
                    entry.write(chunk)
        self.assertLess(os.path.getsize(path), 8 << 20)
        script = ("import sys; sys.path.insert(0, sys.argv[1]); from releasing import disc\n"
                  "from releasing.common import Refused\n"
                  "try:\n    disc.read_zip(sys.argv[2], sys.argv[3])\n"
                  "except Refused as error:\n    print('refused:', error)\n")
        out = self.path("gigabyte")
        result = subprocess.run(
            ["bash", "-c", 'ulimit -v 524288 -f 65536; exec /usr/bin/python3 -I -c "$@"', "-", script,
             sys.path[0], path, out], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=120)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertRegex(result.stdout, "^refused: .*gigabyte.zip: the entry 'zeros.bin' is not stored")
        self.assertEqual(os.listdir(out), [])

    def test_disc_content_refuses_a_bad_setup_folder(self):
        setup, program, autorun = self.release_inputs("bad")
        make_tree(setup, ["Readme.txt", "README.TXT"])
        with self.assertRaisesRegex(Refused, "README.TXT and Readme.txt differ only in letter case"):
            disc.make_disc(setup, program, autorun, "ACME", EPOCH, self.path("bad", "disc.iso"),
                           self.path("bad", "work"))
        self.assertFalse(os.path.exists(self.path("bad", "disc.iso")))


class TreeDifferences(Work):
    """One comparison of two trees (disc.tree_differences), worded by the
    disc's read-back (compare_trees) and by the check's zip step."""

    BASE = ["Start.Exe", "Drivers/Acme.inf", "Drivers/x64/Acme.sys", "Empty/"]

    def test_each_kind_of_difference(self):
        def changed(root):
            with open(os.path.join(root, "Drivers/x64/Acme.sys"), "ab") as out:
                out.write(b"x")

        def folder_for_file(root):
            os.remove(os.path.join(root, "Start.Exe"))
            os.mkdir(os.path.join(root, "Start.Exe"))
        # name | what the second tree has otherwise | the differences | what compare_trees says
        cases = [
            ("same", lambda root: None, [], None),
            ("file-missing", lambda root: os.remove(os.path.join(root, "Drivers/Acme.inf")),
             [("Drivers/Acme.inf", "only-first")], r"does not hold its content exactly: missing \['Drivers/Acme.inf'\], "
                                                  r"unexpected \[\]"),
            ("folder-missing", lambda root: shutil.rmtree(os.path.join(root, "Drivers")),
             [("Drivers", "only-first")], r"does not hold its content exactly: missing \['Drivers'\], unexpected \[\]"),
            ("files-added", lambda root: make_tree(root, ["Extra.txt", "Drivers/x64/Other.sys", "A.txt"]),
             [("A.txt", "only-second"), ("Extra.txt", "only-second"), ("Drivers/x64/Other.sys", "only-second")],
             r"does not hold its content exactly: missing \[\], unexpected \['A.txt', 'Extra.txt'\]"),
            ("bytes", changed, [("Drivers/x64/Acme.sys", "bytes")], r"Drivers/x64/Acme.sys differs from its content"),
            ("folder-for-file", folder_for_file, [("Start.Exe", "kind")], r"Start.Exe is a folder on one side only"),
        ]
        for name, spoil, differences, says in cases:
            with self.subTest(name):
                first, second = self.path(name, "first"), self.path(name, "second")
                make_tree(first, self.BASE)
                make_tree(second, self.BASE)
                spoil(second)
                self.assertEqual(disc.tree_differences(first, second), differences)
                if says is None:
                    disc.compare_trees(first, second, "the disc image")
                else:
                    with self.assertRaisesRegex(Refused, "^the disc image:? " + says):
                        disc.compare_trees(first, second, "the disc image")
                # The other way round: the same places, each side's names swapped.
                swapped = {"only-first": "only-second", "only-second": "only-first"}
                self.assertEqual(sorted(disc.tree_differences(second, first)),
                                 sorted((path, swapped.get(kind, kind)) for path, kind in differences))


class Records(Work):
    def write(self, name, data):
        path = self.path(name)
        with open(path, "wb") as out:
            out.write(data)
        return path

    def test_fields_read_strictly(self):
        self.assertEqual(record.read_fields(self.write("ok", "A: 1\nValue-X: a ]: \"é\"\nToolchain: p 1\nToolchain: q 2\n"
                                                       .encode())),
                         [("A", "1"), ("Value-X", "a ]: \"é\""), ("Toolchain", "p 1"), ("Toolchain", "q 2")])
        # content | what the refusal says
        cases = [(b"A: 1\nA: 2\n", "A is given twice"), (b"A 1\n", "not a 'Name: value' line"),
                 (b"A:1\n", "not a 'Name: value' line"), (b": x\n", "not a 'Name: value' line"),
                 (b"A: \xff\n", "not UTF-8"), (b"A: 1\r\n", "carriage return"), (b"A: 1", "no line end"),
                 (b"A: 1\n\n", "not a 'Name: value' line")]
        for number, (data, says) in enumerate(cases):
            with self.subTest(data=data), self.assertRaisesRegex(Refused, says):
                record.read_fields(self.write("bad-%d" % number, data))

    def test_build_record(self):
        text = b"Format: quorvane-launcher-build 1\nToolchain: cmake 3.25.1-1\nToolchain: g++ 4:12.2.0-3\n"
        path = self.write("build-record.txt", text)
        built = record.read_build_record(path)
        self.assertEqual(built.toolchain, [("cmake", "3.25.1-1"), ("g++", "4:12.2.0-3")])
        self.assertEqual(built.extra_flags, [])
        import hashlib
        self.assertEqual(built.digest, hashlib.sha256(text).hexdigest()[:32])
        flags = record.read_build_record(self.write("flags.txt", text + b"Extra-Flags: CMAKE_CXX_FLAGS=-g\n"))
        self.assertEqual(flags.extra_flags, ["CMAKE_CXX_FLAGS=-g"])
        for name, data, says in [
                ("no-format", b"Toolchain: cmake 1\n", "not a build record"),
                ("other-format", b"Format: quorvane-launcher-build 2\n", "not a build record"),
                ("bad-toolchain", b"Format: quorvane-launcher-build 1\nToolchain: cmake\n", "package version"),
                ("unknown-name", b"Format: quorvane-launcher-build 1\nBuilt-At: now\n", "has no Built-At line")]:
            with self.subTest(name=name), self.assertRaisesRegex(Refused, says):
                record.read_build_record(self.write(name, data))

    def test_buildinfo_refusals(self):
        good = ("Format: quorvane-launcher-release 2\nProgram: Setup.exe\nSource-Commit: %s\nSource-Date-Epoch: 1\n"
                "Signed: no\nBanner-SHA256: %s\nIcon-SHA256: %s\nValue-X: y\n" % ("a" * 40, "b" * 64, "c" * 64))
        self.assertEqual(record.read_buildinfo(self.write("good", good.encode())).one("Program"), "Setup.exe")
        # name | BUILDINFO made of the good one | what the refusal says
        cases = [
            ("other-format", good.replace("release 2", "release 1"), "not a record this check reads"),
            ("unknown-field", good + "Built-By: x\n", "a field this check does not know: Built-By"),
            ("program-path", good.replace("Program: Setup.exe", "Program: ../Setup.exe"), "not a file name"),
            ("no-commit", good.replace("a" * 40, "a" * 39), "names no commit"),
            ("signed-maybe", good.replace("Signed: no", "Signed: maybe"), "expected yes or no"),
            ("no-banner", good.replace("b" * 64, "B" * 64), "no Banner-SHA256 digest"),
            ("no-values", good.replace("Value-X: y\n", ""), "holds no Value- line"),
            ("program-twice", good + "Program: Other.exe\n", "Program is given twice"),
            ("no-program", good.replace("Program: Setup.exe\n", ""), "BUILDINFO has no Program"),
        ]
        for name, text, says in cases:
            with self.subTest(name), self.assertRaisesRegex(Refused, says):
                record.read_buildinfo(self.write(name, text.encode()))

    def test_a_build_with_extra_flags_is_refused_for_each_reader(self):
        text = b"Format: quorvane-launcher-build 1\nToolchain: cmake 3.25.1-1\n"
        record.refuse_extra_flags(record.read_build_record(self.write("plain", text)))
        flags = record.read_build_record(self.write("flags", text + b"Extra-Flags: A=1\nExtra-Flags: B=2\n"))
        # who asks (the program release.sh was given, or None: the check) | what the refusal says
        for program, says in [(None, r"^BUILDRECORD records a build with settings of its own \(A=1; B=2\): "
                                     r"release.sh makes no release of such a build"),
                              ("/b/Setup.exe", r"^/b/Setup.exe was built with extra flags \(A=1, B=2\): nobody could "
                                               r"rebuild it")]:
            with self.subTest(program=program), self.assertRaisesRegex(Refused, says):
                record.refuse_extra_flags(flags, program)

    def test_buildinfo_written_as_read(self):
        values = [("BuildRecord", "0" * 32), ("CompanyName", "Acme [EU] \"quoted\" é ]"), ("FileVersion", "1.0.0.0")]
        tools = [("xorriso", "1.5.4-4")]
        path = self.path("BUILDINFO")
        record.write_buildinfo(path, program="Setup.exe", commit="a" * 40, epoch=EPOCH, signed=False, volume="SETUP",
                               banner_sha256="b" * 64, icon_sha256="c" * 64, values=values, tools=tools)
        info = record.read_buildinfo(path)  # as the check reads it
        self.assertEqual(info.pairs[0], ("Format", "quorvane-launcher-release 2"))
        self.assertEqual(info.one("Signed"), "no")
        self.assertEqual(info.one("Value-CompanyName"), "Acme [EU] \"quoted\" é ]")
        self.assertEqual(info.all("Release-Tool"), ["xorriso 1.5.4-4"])
        self.assertEqual(info.prefixed("Value-"), values)
        self.assertEqual(info.one("Disc-Volume"), "SETUP")
        with self.assertRaisesRegex(Refused, "line break"):
            record.write_buildinfo(path, program="Setup.exe", commit="a" * 40, epoch=EPOCH, signed=True, volume=None,
                                   banner_sha256="b" * 64, icon_sha256="c" * 64, values=[("X", "a\nb")], tools=[])


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    if result.wasSuccessful():
        print("release_rules_test: all cases passed")
    sys.exit(0 if result.wasSuccessful() else 1)
