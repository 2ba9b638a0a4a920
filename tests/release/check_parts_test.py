"""The release check's own parts, without a release: the folder copied once
(scripts/releasing/folder.py) and what it refuses; the rebuild's environment
and values (rebuild.py) against a table of hostile variables and values, through
real git and cmake; where two program files differ (pediff.py) on the shipped
program with one byte changed in each kind of place; the report's JSON;
SHA256SUMS.p7s copied beside the sums without being listed; --signer's
fingerprint as people copy it.
  /usr/bin/python3 -I check_parts_test.py SCRIPTS_DIR PROGRAM.exe"""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.abspath(sys.argv.pop(1)))
PROGRAM = os.path.abspath(sys.argv.pop(1))
from releasing import check, folder, pediff, rebuild  # noqa: E402
from releasing.common import Refused, UsageError  # noqa: E402
from releasing.report import Report  # noqa: E402


class Work(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="check-parts.")
        self.addCleanup(shutil.rmtree, self.work)

    def path(self, *parts):
        return os.path.join(self.work, *parts)


def write(path, data):
    with open(path, "wb") as out:
        out.write(data)


def sums_line(data, name):
    return "%s  %s\n" % (hashlib.sha256(data).hexdigest(), name)


class ReleaseFolder(Work):
    FILES = {"Setup.exe": b"MZ program", "autorun.inf": b"[autorun]\r\n", "BUILDINFO": b"Format: x\n"}

    def make(self, name="release"):
        root = self.path(name)
        os.mkdir(root)
        for file, data in self.FILES.items():
            write(os.path.join(root, file), data)
        write(os.path.join(root, "SHA256SUMS"),
              "".join(sums_line(data, file) for file, data in sorted(self.FILES.items())).encode())
        return root

    def test_a_good_folder_is_copied_with_its_digests(self):
        copy = folder.copy_release(self.make(), self.path("copy"))
        self.assertEqual(copy.mismatches(), [])
        for file, data in self.FILES.items():
            with open(copy.path(file), "rb") as copied:
                self.assertEqual(copied.read(), data)
        self.assertEqual(sorted(os.listdir(self.path("copy"))), sorted(list(self.FILES) + ["SHA256SUMS"]))

    def test_the_sums_signature_is_copied_unlisted(self):
        root = self.make()
        write(os.path.join(root, "SHA256SUMS.p7s"), b"signature")
        copy = folder.copy_release(root, self.path("copy"))
        self.assertEqual(copy.mismatches(), [])
        self.assertNotIn("SHA256SUMS.p7s", dict(copy.listed))
        with open(copy.sums_signature, "rb") as copied:
            self.assertEqual(copied.read(), b"signature")
        self.assertIsNone(folder.copy_release(self.make("unsigned"), self.path("copy2")).sums_signature)

    def test_a_changed_file_is_found_in_the_copy(self):
        root = self.make()
        write(os.path.join(root, "autorun.inf"), b"[autorun]\r\nopen=Other.exe\r\n")
        self.assertEqual(folder.copy_release(root, self.path("copy")).mismatches(), ["autorun.inf"])

    def test_refusals(self):
        def sums_naming(name):
            def spoil(root):
                with open(os.path.join(root, "SHA256SUMS"), "a") as sums:
                    sums.write(sums_line(b"x", name))
            return spoil

        def symlink_listed(root):
            os.remove(os.path.join(root, "BUILDINFO"))
            write(self.path("elsewhere"), self.FILES["BUILDINFO"])
            os.symlink(self.path("elsewhere"), os.path.join(root, "BUILDINFO"))

        def sums_replaced(text):
            return lambda root: write(os.path.join(root, "SHA256SUMS"), text)

        # name | how the folder is spoiled | what the refusal says
        cases = [
            ("name-with-dot-dot", sums_naming("../x"), "'../x', which has a folder part or '..'"),
            ("name-with-folder", sums_naming("sub/x"), "'sub/x', which has a folder part"),
            ("name-dot-dot", sums_naming(".."), "has a folder part or '..'"),
            ("name-with-backslash", sums_naming("a\\b"), "backslash or a control character"),
            ("listed-twice", sums_naming("Setup.exe"), "lists Setup.exe twice"),
            ("listed-missing", sums_naming("disc.iso"), "lists .*disc.iso, which is not in the release folder"),
            ("unlisted-file", lambda root: write(os.path.join(root, "extra.txt"), b"x"),
             "extra.txt is not in SHA256SUMS"),
            ("symlink-listed", symlink_listed, "BUILDINFO is a symbolic link"),
            ("symlink-unlisted", lambda root: os.symlink("/etc/passwd", os.path.join(root, "link")),
             "link is a symbolic link"),
            ("pipe", lambda root: os.mkfifo(os.path.join(root, "pipe")), "pipe is a pipe"),
            ("folder", lambda root: os.mkdir(os.path.join(root, "sub")), "sub is a folder"),
            ("sums-symlink", lambda root: (os.rename(os.path.join(root, "SHA256SUMS"), self.path("sums")),
                                           os.symlink(self.path("sums"), os.path.join(root, "SHA256SUMS"))),
             "SHA256SUMS is a symbolic link"),
            ("no-sums", lambda root: os.remove(os.path.join(root, "SHA256SUMS")), "has no SHA256SUMS"),
            ("sums-not-a-sums-line", sums_replaced(b"not a line\n"), "line 1 is not"),
            ("sums-uppercase-digest", sums_replaced(sums_line(b"x", "Setup.exe").upper().encode()), "line 1 is not"),
            ("sums-without-line-end", sums_replaced(sums_line(b"x", "Setup.exe").rstrip("\n").encode()),
             "does not end with a line break"),
            ("sums-lists-itself", sums_naming("SHA256SUMS"), "lists SHA256SUMS itself"),
            ("sums-not-utf8", sums_replaced(b"\xff\n"), "not UTF-8"),
        ]
        if os.geteuid() == 0:
            cases.append(("device", lambda root: os.mknod(os.path.join(root, "null"), 0o600 | 0o020000,
                                                          os.makedev(1, 3)), "null is a device"))
        for name, spoil, expected in cases:
            with self.subTest(name):
                root = self.make(name)
                spoil(root)
                with self.assertRaises(Refused) as refusal:
                    folder.copy_release(root, self.path(name + "-copy"))
                self.assertRegex(str(refusal.exception), expected)
                print("%s: refused: %s" % (name, refusal.exception))


HOSTILE = [
    ("CFLAGS", "-O0 -g"), ("CXXFLAGS", "-g"), ("CPPFLAGS", "-DEVIL=1"), ("LDFLAGS", "-Wl,--no-insert-timestamp"),
    ("RCFLAGS", "-DEVIL"), ("MAKEFLAGS", "-j1 -k"), ("CMAKE_BUILD_TYPE", "Debug"),
    ("CMAKE_GENERATOR", "Ninja"), ("CMAKE_TOOLCHAIN_FILE", "/nonexistent.cmake"), ("LC_ALL", "C"),
    ("LANG", "C"), ("TZ", "America/New_York"), ("GIT_DIR", "/nonexistent"), ("GIT_WORK_TREE", "/nonexistent"),
    ("GIT_CONFIG_PARAMETERS", "'core.autocrlf'='true'"), ("GIT_CONFIG_COUNT", "1"),
    ("GIT_CONFIG_KEY_0", "core.autocrlf"), ("GIT_CONFIG_VALUE_0", "true"),
    ("SOURCE_DATE_EPOCH", "1"), ("SIGN_PASSWORD", "secret"), ("SIGN_PIN", "1234"),
]


class RebuildEnvironment(Work):
    def setUp(self):
        super().setUp()
        self.saved = dict(os.environ)
        self.addCleanup(self.restore)
        # A checker whose own git configuration converts line ends.
        hostile_home = self.path("checker-home")
        os.mkdir(hostile_home)
        write(os.path.join(hostile_home, ".gitconfig"), b"[core]\n\tautocrlf = true\n\teol = crlf\n")
        os.environ.update(dict(HOSTILE, HOME=hostile_home,
                               GIT_CONFIG_GLOBAL=os.path.join(hostile_home, ".gitconfig")))
        self.home = self.path("home")
        os.mkdir(self.home)

    def restore(self):
        os.environ.clear()
        os.environ.update(self.saved)

    def test_no_hostile_variable_reaches_a_child(self):
        env = rebuild.environment(self.home)
        seen = subprocess.run(["env", "-0"], env=env, stdout=subprocess.PIPE, check=True).stdout
        children = dict(item.split("=", 1) for item in seen.decode().split("\0") if item)
        for name, value in HOSTILE:
            with self.subTest(name):
                self.assertNotEqual(children.get(name), value)
        self.assertEqual(children["LC_ALL"], "C.UTF-8")
        self.assertEqual(children["TZ"], "UTC")
        self.assertEqual(children["HOME"], self.home)
        self.assertEqual(children["GIT_CONFIG_GLOBAL"], "/dev/null")
        self.assertEqual(children["GIT_CONFIG_NOSYSTEM"], "1")

    def test_the_checkout_has_the_committed_line_ends(self):
        origin = self.path("origin")
        clean = dict(rebuild.environment(self.home), GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@example.invalid",
                     GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@example.invalid")
        subprocess.run(["git", "init", "--quiet", origin], env=clean, check=True)
        write(os.path.join(origin, "lines.txt"), b"one\ntwo\n")
        subprocess.run(["git", "-C", origin, "add", "lines.txt"], env=clean, check=True)
        subprocess.run(["git", "-C", origin, "commit", "--quiet", "-m", "x"], env=clean, check=True)
        commit = subprocess.run(["git", "-C", origin, "rev-parse", "HEAD"], env=clean, check=True,
                                stdout=subprocess.PIPE, text=True).stdout.strip()
        # The checker's git, as it is configured, would write CRLF.
        checker = {"PATH": os.environ["PATH"], "HOME": os.environ["HOME"]}
        subprocess.run(["git", "clone", "--quiet", origin, self.path("checker-clone")], env=checker, check=True)
        with open(self.path("checker-clone", "lines.txt"), "rb") as checked_out:
            self.assertEqual(checked_out.read(), b"one\r\ntwo\r\n", "the hostile configuration is not in effect")
        rebuild.checkout(origin, commit, self.path("source"), rebuild.environment(self.home), self.path("log"))
        with open(self.path("source", "lines.txt"), "rb") as checked_out:
            self.assertEqual(checked_out.read(), b"one\ntwo\n")


class CacheValues(Work):
    VALUES = ["Acme [EU]", "a]]b", "]", "]=]", "x]==", "[[", "[=[ ]=]", 'say "hi"', "$HOME ${X} $ENV{PATH}",
              "back\\slash\\", "semi;colon", "Société générale", "日本語", "emoji \U0001F600", "  blanks  ", "#not"]

    def test_every_value_reaches_cmake_as_it_is(self):
        for value in self.VALUES:
            with self.subTest(value=value):
                values = {name: value for _, name in rebuild.CACHE_VALUES}
                text = rebuild.initial_cache(values, self.path("b]anner.bmp"), "/icon $x;.ico")
                cache = self.path("values.cmake")
                with open(cache, "w", encoding="utf-8") as out:
                    out.write(text)
                out = self.path("out.txt")
                script = self.path("print.cmake")
                with open(script, "w", encoding="utf-8") as out_script:
                    out_script.write("include([[%s]])\nfile(WRITE [[%s]] \"${LAUNCHER_COMPANY_NAME}|"
                                     "${LAUNCHER_BANNER}|${LAUNCHER_ICON}\")\n" % (cache, out))
                subprocess.run(["cmake", "-P", script], check=True, env=rebuild.environment(self.work))
                with open(out, encoding="utf-8") as result:
                    self.assertEqual(result.read(), "%s|%s|%s" % (value, self.path("b]anner.bmp"), "/icon $x;.ico"))

    def test_a_value_starting_with_a_line_break_is_refused(self):
        with self.assertRaises(ValueError):
            rebuild.bracket("\nx")


class Toolchain(unittest.TestCase):
    """toolchain_differences on this machine's packages: libstdc++6 is
    installed for both the build machine's and the i386 architecture here
    (dpkg lists it twice); the record names packages without architecture."""

    @staticmethod
    def installed(package):
        out = subprocess.run(["dpkg-query", "-W", "-f=${Version}\n", "--", package], stdout=subprocess.PIPE,
                             check=True, text=True).stdout.split()
        return out[0]

    def test_recorded_versions_against_this_machine(self):
        cmake, libstdcxx = self.installed("cmake"), self.installed("libstdc++6")
        # recorded (package, version) | the difference found, or None
        for recorded, difference in [
                (("cmake", cmake), None),
                (("libstdc++6", libstdcxx), None),
                (("cmake", "0"), ("cmake", "0", cmake)),
                (("libstdc++6", libstdcxx + "+other"), ("libstdc++6", libstdcxx + "+other", libstdcxx)),
                (("quorvane-no-such-package", "1"), ("quorvane-no-such-package", "1", None))]:
            with self.subTest(recorded):
                self.assertEqual(rebuild.toolchain_differences([recorded]), [difference] if difference else [])


class WhereBytesDiffer(Work):
    def setUp(self):
        super().setUp()
        with open(PROGRAM, "rb") as program:
            self.data = program.read()
        self.pe = pediff.PEFile(self.data)

    def changed(self, offset):
        data = bytearray(self.data)
        data[offset] ^= 0x55
        return bytes(data)

    def resource(self, type_id, name=None):
        for type_, res_name, _, at, size in self.pe.resources()[0]:
            if type_ == type_id and (name is None or res_name == name):
                return at, size
        self.fail("no resource %s %s" % (type_id, name))

    def test_each_kind_of_place_is_named(self):
        text = next(s for s in self.pe.sections if s.name == ".text")
        rcdata_at, _ = self.resource(10, "TFORM1")
        version_at, _ = self.resource(16)
        icon_at, _ = self.resource(3)
        # name | offset changed | what the summary says
        cases = [
            ("code", text.raw_offset + 16, r"section \.text at \+0x10$"),
            ("layout-resource", rcdata_at + 100, r"resource RT_RCDATA TFORM1 \(language \d+\) at \+0x64, in section \.rsrc"),
            ("version-resource", version_at + 2, r"resource RT_VERSION 1 \(language \d+\) at \+0x2"),
            ("icon-resource", icon_at + 40, r"resource RT_ICON \d+ \(language \d+\) at \+0x28"),
            ("checksum", self.pe.optional_header + 64, r"the optional header \(CheckSum\)"),
            ("time-stamp", self.pe.file_header + 4, r"the file header \(TimeDateStamp\)"),
            ("section-table", self.pe.section_table + 16, r"the section table \(SizeOfRawData of \.text\)"),
            ("dos-stub", 0x40, r"the DOS stub"),
        ]
        for name, offset, expected in cases:
            with self.subTest(name):
                difference = pediff.describe(self.data, self.changed(offset))
                self.assertEqual(difference["offset"], offset)
                self.assertRegex(pediff.summary(difference), r"^first at byte %d \(0x%x\): %s" % (
                    offset, offset, expected))
                self.assertEqual(difference["ranges"], [[offset, offset + 1]])
                print("%s: %s" % (name, pediff.summary(difference)))

    def test_equal_files_and_a_shorter_one(self):
        self.assertIsNone(pediff.describe(self.data, self.data))
        difference = pediff.describe(self.data, self.data[:-10])
        self.assertEqual(difference["offset"], len(self.data) - 10)
        self.assertIn("%d bytes against %d" % (len(self.data), len(self.data) - 10), pediff.summary(difference))

    def test_not_a_program(self):
        difference = pediff.describe(b"MZ" + b"\0" * 100, b"MZ" + b"\1" * 100)
        self.assertIn("unreadable PE file", difference["where"]["region"])


class JsonReport(Work):
    def test_written_for_each_status(self):
        # status | verdict
        for status, verdict in [(0, "this-source"), (1, "not-this-source"), (3, "cannot-conclude"),
                                (130, "cannot-conclude")]:
            with self.subTest(status):
                path = self.path("report-%d.json" % status)
                report = Report("test", path)
                report.commit, report.program, report.signed = "a" * 40, "Setup.exe", False
                report.step("files", "ok", "copied")
                report.step("rebuild", "failed", "differs")
                report.difference = {"offset": 5}
                report.write(status)
                with open(path, encoding="utf-8") as written:
                    data = json.load(written)
                self.assertEqual(data["verdict"], verdict)
                self.assertEqual(data["steps"][1], {"name": "rebuild", "result": "failed", "message": "differs"})
                self.assertEqual(data["difference"], {"offset": 5})
                self.assertEqual(data["refs"], [])
                self.assertEqual(os.listdir(self.work).count("report-%d.json" % status), 1)


class SignerOption(unittest.TestCase):
    DIGITS = "294df9ba9bdc4c95f33a46584eb643ed07322bf2b09e5430cb910ae26a0bf5e4"

    def test_forms_people_copy_are_taken(self):
        shown = ":".join(self.DIGITS[i:i + 2] for i in range(0, 64, 2))
        for text in (self.DIGITS, self.DIGITS.upper(), shown, shown.upper(), " ".join(shown.split(":"))):
            with self.subTest(text=text):
                self.assertEqual(check.signer_fingerprint(text), self.DIGITS)

    def test_what_is_no_sha256_fingerprint_is_a_usage_error(self):
        for text in ("", self.DIGITS[:40], self.DIGITS + "00", self.DIGITS[:-1] + "g", "sha256:" + self.DIGITS):
            with self.subTest(text=text):
                with self.assertRaises(UsageError) as raised:
                    check.signer_fingerprint(text)
                self.assertIn("is not a SHA-256 fingerprint", str(raised.exception))


if __name__ == "__main__":
    result = unittest.main(exit=False, verbosity=2).result
    if result.wasSuccessful():
        print("check_parts_test: all cases passed")
    sys.exit(0 if result.wasSuccessful() else 1)
