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
from releasing import check, common, disc, folder, pediff, rebuild  # noqa: E402
from releasing.common import CannotConclude, Refused, UsageError  # noqa: E402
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


class MessagesNameTheUsersFiles(Work):
    """The check reads a private copy of the release, but its refusals name
    the files of the release as the user gave them, never the copy in the
    check's temporary folder (TMPDIR, here one of the test's own)."""

    BUILDINFO = ("Format: quorvane-launcher-release 2\nProgram: Setup.exe\nSource-Commit: %s\n"
                 "Source-Date-Epoch: 1767225600\nSigned: no\nBanner-SHA256: %s\nIcon-SHA256: %s\n"
                 "Value-CompanyName: Acme\n" % ("a" * 40, "b" * 64, "c" * 64))
    RECORD = "Format: quorvane-launcher-build 1\nToolchain: cmake 3.25.1-1\n"

    def release(self, name, buildinfo, buildrecord):
        root = self.path(name)
        os.mkdir(root)
        files = {"Setup.exe": b"MZ program", "autorun.inf": disc.autorun_text("Setup.exe"),
                 "BUILDINFO": buildinfo.encode(), "BUILDRECORD": buildrecord.encode()}
        for file, data in files.items():
            write(os.path.join(root, file), data)
        write(os.path.join(root, "SHA256SUMS"),
              "".join(sums_line(data, file) for file, data in sorted(files.items())).encode())
        return root

    def test_the_refusal_names_the_release_folder_given(self):
        temporary = self.path("tmp")
        os.mkdir(temporary)
        run_py = os.path.join(sys.path[0], "releasing", "run.py")
        # name | BUILDINFO | BUILDRECORD | the file the refusal names, and what it says of it
        cases = [
            ("buildinfo-line", self.BUILDINFO.replace("Signed: no", "Signed no"), self.RECORD,
             "BUILDINFO:5: not a 'Name: value' line: 'Signed no'"),
            ("buildinfo-carriage-return", self.BUILDINFO.replace("\n", "\r\n", 1), self.RECORD,
             "BUILDINFO:1: a carriage return"),
            ("buildrecord-format", self.BUILDINFO, self.RECORD.replace("build 1", "build 9"),
             "BUILDRECORD is not a build record: its first line must be 'Format: quorvane-launcher-build 1'"),
            ("buildrecord-line", self.BUILDINFO, self.RECORD + "Built-At: today\n",
             "BUILDRECORD: a build record has no Built-At line"),
        ]
        for name, buildinfo, buildrecord, says in cases:
            with self.subTest(name):
                folder = self.release(name, buildinfo, buildrecord)
                result = subprocess.run(["/usr/bin/python3", "-I", run_py, "check", folder], stdout=subprocess.PIPE,
                                        stderr=subprocess.STDOUT, text=True, env=dict(os.environ, TMPDIR=temporary))
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn("check-release.sh: error: %s/%s" % (folder, says), result.stdout)
                self.assertNotIn(temporary, result.stdout)
                self.assertEqual(os.listdir(temporary), [], "the check left its private folder")


class WhatCopiesAdd(Work):
    FILES = ReleaseFolder.FILES
    make = ReleaseFolder.make

    def test_files_copying_adds_are_left_out_and_named(self):
        root = self.make()
        added = ["Setup.exe:Zone.Identifier", "BUILDINFO:Zone.Identifier", ".DS_Store", "Thumbs.db", "THUMBS.DB",
                 "desktop.ini", "Desktop.ini"]
        for name in added:
            write(os.path.join(root, name), b"[ZoneTransfer]\r\nZoneId=3\r\n")
        copy = folder.copy_release(root, self.path("copy"))
        self.assertEqual(copy.left_out, sorted(added))
        self.assertEqual(copy.mismatches(), [])
        self.assertEqual(sorted(os.listdir(self.path("copy"))), sorted(list(self.FILES) + ["SHA256SUMS"]))

    def test_names_like_them_stay_refused(self):
        for name in [":Zone.Identifier", "Setup.exe:Zone.Identifier.txt", "Setup.exe:evil", "Thumbs.db.exe",
                     ".DS_Store2", "desktop.ini.lnk", "._Setup.exe"]:
            with self.subTest(name):
                root = self.make(name.replace(":", "_"))
                write(os.path.join(root, name), b"x")
                with self.assertRaisesRegex(Refused, "is not in SHA256SUMS"):
                    folder.copy_release(root, self.path(name.replace(":", "_") + "-copy"))

    def test_names_windows_does_not_keep_are_refused_in_sha256sums(self):
        # SHA256SUMS names | what the refusal says
        for listed, says in [(["Setup.exe."], "names 'Setup.exe.': Windows strips a trailing dot"),
                             (["Setup.exe "], "names 'Setup.exe ': Windows strips a trailing blank"),
                             (["aux.txt"], "aux is a device name"), (["SETUP~1.EXE"], "short \\(8.3\\) name"),
                             (["Setup.exe", "SETUP.EXE"], "lists Setup.exe and SETUP.EXE, which differ only in letter case"),
                             (["\u1fb3.txt", "\u1fbc.txt"], "differ only in letter case")]:
            with self.subTest(listed):
                text = "".join(sums_line(b"x", name) for name in listed).encode()
                with self.assertRaisesRegex(Refused, says):
                    folder.parse_sums(text)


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


def fake_source(root, cmake_lists):
    """A git repository at root whose win32 preset runs cmake_lists; returns its commit."""
    env = dict(rebuild.environment(root + "-home"), GIT_AUTHOR_NAME="t", GIT_AUTHOR_EMAIL="t@example.invalid",
               GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@example.invalid")
    os.makedirs(root + "-home", exist_ok=True)
    subprocess.run(["git", "init", "--quiet", root], env=env, check=True)
    write(os.path.join(root, "CMakeLists.txt"), cmake_lists.encode())
    write(os.path.join(root, "CMakePresets.json"), json.dumps({
        "version": 3, "configurePresets": [{"name": "win32", "binaryDir": "${sourceDir}/build/win32"}],
        "buildPresets": [{"name": "win32", "configurePreset": "win32"}]}).encode())
    subprocess.run(["git", "-C", root, "add", "-A"], env=env, check=True)
    subprocess.run(["git", "-C", root, "commit", "--quiet", "-m", "x"], env=env, check=True)
    return subprocess.run(["git", "-C", root, "rev-parse", "HEAD"], env=env, check=True, stdout=subprocess.PIPE,
                          text=True).stdout.strip()


VALUES = {name: "x" for _, name in rebuild.CACHE_VALUES}
# A build that makes build/win32/src/launcher/X.exe, the way the launcher's does.
MAKES_PROGRAM = """cmake_minimum_required(VERSION 3.20)
project(fake NONE)
add_custom_target(launcher ALL COMMAND ${CMAKE_COMMAND} -E make_directory src/launcher
                  COMMAND ${CMAKE_COMMAND} -E echo MZ > src/launcher/X.exe)
"""


class RebuildHere(Work):
    def rebuild(self, name, cmake_lists):
        source = self.path(name)
        commit = fake_source(source, cmake_lists)
        os.mkdir(self.path(name + "-work"))
        return rebuild.rebuild(source, commit, "X.exe", VALUES, "/banner.bmp", "/icon.ico",
                               self.path(name + "-work"), rebuild.environment(self.path(name + "-home")))

    def test_a_rebuild_that_cannot_be_made_here_cannot_conclude(self):
        # name | CMakeLists.txt | what the verdict says
        for name, cmake_lists, says in [
                ("configure", "cmake_minimum_required(VERSION 3.20)\nproject(fake NONE)\n"
                              "message(FATAL_ERROR \"no compiler here\")\n",
                 "cannot be configured here: .*no compiler here"),
                ("build", "cmake_minimum_required(VERSION 3.20)\nproject(fake NONE)\n"
                          "add_custom_target(launcher COMMAND false)\n", "does not build here"),
                ("no-program", "cmake_minimum_required(VERSION 3.20)\nproject(fake NONE)\n"
                               "add_custom_target(launcher COMMAND true)\n", "made no X.exe")]:
            with self.subTest(name), self.assertRaisesRegex(CannotConclude, says):
                self.rebuild(name, cmake_lists)
        program, _ = self.rebuild("builds", MAKES_PROGRAM)
        self.assertTrue(os.path.isfile(program))

    def test_look_alike_tools_never_run(self):
        # cmake and xorriso that write a marker, in /usr/local/bin (bound
        # there in a mount namespace of the test's own) and first in the
        # caller's PATH: the rebuild and the disc run Debian's.
        looks = self.path("look-alikes")
        os.mkdir(looks)
        marker = self.path("marker")
        for tool in ("cmake", "xorriso", "git", "make", "dpkg-query"):
            write(os.path.join(looks, tool), ("#!/bin/sh\necho %s >>%s\nexit 1\n" % (tool, marker)).encode())
            os.chmod(os.path.join(looks, tool), 0o755)
        source = self.path("source")
        commit = fake_source(source, MAKES_PROGRAM)
        setup = self.path("setup")
        os.mkdir(setup)
        write(os.path.join(setup, "Start.Exe"), b"MZ")
        write(self.path("Setup.exe"), b"MZ program")
        write(self.path("autorun.inf"), disc.autorun_text("Setup.exe"))
        os.mkdir(self.path("rebuild"))
        os.mkdir(self.path("disc"))
        script = (
            "import sys; sys.path.insert(0, sys.argv[1]); w = sys.argv[2]\n"
            "from releasing import disc, rebuild\n"
            "env = rebuild.environment(w + '/source-home')\n"
            "program, _ = rebuild.rebuild(w + '/source', sys.argv[3], 'X.exe', dict.fromkeys(%r, 'x'), '/b', '/i',"
            " w + '/rebuild', env)\n"
            "disc.make_disc(w + '/setup', w + '/Setup.exe', w + '/autorun.inf', 'ACME', 1767225600, w + '/d.iso',"
            " w + '/disc')\n"
            "print('made', program, disc.release_tools()[0])\n" % [name for _, name in rebuild.CACHE_VALUES])
        unshare = shutil.which("unshare")
        if os.geteuid() != 0 or unshare is None:
            self.skipTest("needs root and unshare for a mount namespace")
        result = subprocess.run(
            [unshare, "--mount", "--propagation", "private", "sh", "-c",
             'mount --bind "$1" /usr/local/bin && shift && exec "$@"', "-", looks,
             "/usr/bin/python3", "-I", "-c", script, sys.path[0], self.work, commit],
            env=dict(os.environ, PATH=looks + ":" + os.environ["PATH"]), stdout=subprocess.PIPE,
            stderr=subprocess.STDOUT, text=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertIn("made ", result.stdout)
        self.assertFalse(os.path.exists(marker), "a look-alike ran: %s" % (
            open(marker).read() if os.path.exists(marker) else ""))


class PublishedCommit(Work):
    def test_the_commit_must_be_on_a_branch_or_tag_or_the_ref_given(self):
        from releasing import check
        from releasing.report import Report
        source = self.path("clone")
        published = fake_source(source, MAKES_PROGRAM)
        env = dict(rebuild.environment(self.path("clone-home")), GIT_AUTHOR_NAME="t",
                   GIT_AUTHOR_EMAIL="t@example.invalid", GIT_COMMITTER_NAME="t", GIT_COMMITTER_EMAIL="t@example.invalid")

        def git(*args):
            return subprocess.run([common.GIT, "-C", source] + list(args), env=env, check=True,
                                  stdout=subprocess.PIPE, text=True).stdout.strip()
        # A commit that exists here only as an object (git commit-tree, as a
        # pull request's fetched commit is once its ref is gone).
        loose = git("commit-tree", "-p", published, "-m", "not published", published + "^{tree}")
        git("tag", "v1", published)
        branch = git("symbolic-ref", "--short", "HEAD")
        # commit | --ref | the refs the report names, or what the message says
        cases = [(published, None, [branch, "v1"]),
                 (loose, None, "on no branch or tag of this clone .*fetch the vendor's published branch or tag"),
                 (loose, "refs/pull/1/head", "--ref refs/pull/1/head names no ref of this clone"),
                 (loose, loose, "names no ref of this clone"),
                 (loose, "v1", "is not on refs/tags/v1: fetch the vendor's published branch or tag"),
                 (published, "v1", ["refs/tags/v1", branch])]
        for commit, ref, expected in cases:
            with self.subTest(commit=commit, ref=ref):
                report = Report("t")
                report.refs = rebuild.refs_holding(source, commit, env)
                said = check.commit_published(source, commit, ref, report, env)
                if isinstance(expected, list):
                    self.assertIsNone(said)
                    self.assertEqual(report.refs, expected)
                else:
                    self.assertRegex(said or "", expected)
        git("update-ref", "refs/pull/1/head", loose)
        report = Report("t")
        report.refs = rebuild.refs_holding(source, loose, env)
        self.assertEqual(report.refs, [], "a pull request's ref is no branch or tag")
        self.assertIsNone(check.commit_published(source, loose, "refs/pull/1/head", report, env))
        self.assertEqual(report.refs, ["refs/pull/1/head"])


class TokenEnvironment(Work):
    def test_token_env_names(self):
        for name in ["AWS_REGION", "_x1", "CLOUD_SIGNER_CONFIG"]:
            self.assertEqual(common.token_variable(name), name)
        # name | what the refusal says
        for name, says in [("SIGN_PASSWORD", "never reaches a child"), ("SIGN_PIN", "never reaches a child"),
                           ("SIGN_PIN_FD", "never reaches a child"), ("A B", "name of an environment variable"),
                           ("1ST", "name of an environment variable"), ("", "name of an environment variable"),
                           ("X=1", "name of an environment variable")]:
            with self.subTest(name), self.assertRaisesRegex(common.UsageError, says):
                common.token_variable(name)

    def test_the_token_module_sees_the_one_list_and_the_names_given(self):
        from releasing import sign
        seen = {}

        def run(argv, env=None, **_options):
            seen.update(env)
            return subprocess.CompletedProcess(argv, 0, "", None)
        saved_run, saved_environ = sign.run, dict(os.environ)
        self.addCleanup(setattr, sign, "run", saved_run)
        self.addCleanup(lambda: (os.environ.clear(), os.environ.update(saved_environ)))
        sign.run = run
        os.environ.update(CLOUD_SIGNER_CONFIG="/etc/cloud.json", OTHER="x", SIGN_PIN="1234", HOME="/home/v",
                          SOFTHSM2_CONF="/etc/softhsm.conf", TMPDIR="/tmp/v", https_proxy="http://proxy:3128")
        args = sign.parse(["--pkcs11-engine", "/engine.so", "--pkcs11-module", "/module.so", "--pkcs11-key",
                           "pkcs11:x", "--token-env", "CLOUD_SIGNER_CONFIG", "in.exe", "out.exe"])
        sign.osslsigncode_sign(args, "pkcs11", b"1234", "in.exe", "out.exe", "chain.pem")
        for name, value in [("CLOUD_SIGNER_CONFIG", "/etc/cloud.json"), ("HOME", "/home/v"),
                            ("SOFTHSM2_CONF", "/etc/softhsm.conf"), ("TMPDIR", "/tmp/v")]:
            self.assertEqual(seen.get(name), value, name)
        for name in ("OTHER", "SIGN_PIN", "https_proxy"):
            self.assertNotIn(name, seen)


class SignCommandLine(unittest.TestCase):
    """sign.sh's command line (sign.parse, key_mode, secret_for) and what
    the command ends with for a bad one: status 2, the problem named, the
    help after it."""

    def test_command_lines_taken(self):
        from releasing import sign
        # arguments | what parse gives (the other options: their defaults)
        cases = [
            (["--pkcs12", "k.p12", "in.exe", "out.exe"], dict(pkcs12="k.p12", program="in.exe", out="out.exe")),
            (["in.exe", "--pkcs12", "k.p12", "out.exe", "--timestamp", "http://a/", "--timestamp", "http://b/"],
             dict(pkcs12="k.p12", program="in.exe", out="out.exe", timestamp=["http://a/", "http://b/"])),
            (["--pkcs12", "old.p12", "--pkcs12", "new.p12", "in.exe", "out"], dict(pkcs12="new.p12")),
            (["--ca", "a.pem", "--crl", "l.crl", "--ca", "b.pem", "--token-env", "CONF", "--token-env", "REGION",
              "in.exe", "out"], dict(ca=["a.pem", "b.pem"], crl=["l.crl"], token_env=["CONF", "REGION"])),
            (["--pkcs11-module", "m.so", "--pkcs11-key", "pkcs11:object=k", "--cert", "c.pem", "--pkcs11-engine",
              "e.so", "--secret-fd", "3", "in.exe", "out"],
             dict(pkcs11_module="m.so", pkcs11_key="pkcs11:object=k", cert="c.pem", pkcs11_engine="e.so",
                  secret_fd="3", pkcs12=None)),
            (["--detached", "--pkcs12", "k.p12", "--secret-file", "pw", "--timestamp-wait", "5", "SHA256SUMS",
              "SHA256SUMS.p7s"], dict(detached=True, secret_file="pw", timestamp_wait="5", program="SHA256SUMS")),
            (["--pkcs12", "k.p12", "--description", "Acme Setup", "--url", "https://example.com/", "in.exe", "out"],
             dict(description="Acme Setup", url="https://example.com/")),
            (["--pkcs12", "k.p12", "--", "-in.exe", "--out"], dict(program="-in.exe", out="--out")),
        ]
        defaults = dict(pkcs11_engine=sign.DEFAULT_ENGINE, timestamp_wait="60", timestamp=[], ca=[], crl=[],
                        token_env=[], detached=False, secret_fd=None, secret_file=None, description=None)
        for argv, expected in cases:
            with self.subTest(argv=argv):
                args = sign.parse(argv)
                for name, value in dict(defaults, **expected).items():
                    self.assertEqual(getattr(args, name), value, name)

    BAD = [
        # arguments | what the error says
        ([], "give the program file and the signed file to write"),
        (["--pkcs12", "k.p12", "in.exe"], "give the program file and the signed file to write"),
        (["--pkcs12", "k.p12", "in.exe", "out", "more"], "give the program file and the signed file to write"),
        (["--bogus", "in.exe", "out"], "unknown option --bogus"),
        (["in.exe", "out", "--pkcs12"], "argument --pkcs12: expected one argument"),
        (["--pk", "k.p12", "in.exe", "out"], "unknown option --pk"),
        (["--detached=yes", "--pkcs12", "k.p12", "in.exe", "out"], "argument --detached: ignored explicit argument"),
        (["--pkcs12", "k.p12", "in.exe", "--token=x", "out"], "unknown option --token\n"),
        # The secret itself is no option: only where to read it.
        (["--pkcs12", "k.p12", "--password", "hunter2", "in.exe", "out"], "unknown option --password\n"),
        (["--pkcs12", "k.p12", "--password=hunter2", "in.exe", "out"], "unknown option --password\n"),
        (["--pkcs11-module", "m.so", "--pkcs11-key", "pkcs11:x", "--cert", "c.pem", "--pin", "1234", "in.exe",
          "out"], "unknown option --pin\n"),
        (["in.exe", "out"], "no key: give --pkcs12, or --pkcs11-module with --pkcs11-key and --cert"),
    ]

    def test_bad_command_lines_are_usage_errors(self):
        from releasing import sign
        for argv, says in self.BAD:
            with self.subTest(argv=argv):
                with self.assertRaises(UsageError) as raised:
                    sign.key_mode(sign.parse(argv))
                message = str(raised.exception)
                self.assertIn(says, message.split("\n")[0] + "\n")
                self.assertTrue(message.endswith(sign.USAGE), "the help does not follow the error")

    def test_the_command_ends_with_status_2_naming_the_problem(self):
        run_py = os.path.join(sys.path[0], "releasing", "run.py")
        for argv, says in self.BAD:
            with self.subTest(argv=argv):
                result = subprocess.run(["/usr/bin/python3", "-I", run_py, "sign"] + argv, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, text=True, env=dict(os.environ, SIGN_PASSWORD=""))
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertTrue(result.stderr.startswith("sign.sh: error: "), result.stderr)
                self.assertIn(says, result.stderr.splitlines()[0] + "\n")
                self.assertNotIn("hunter2", result.stderr)
        result = subprocess.run(["/usr/bin/python3", "-I", run_py, "sign", "--help"], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True)
        self.assertEqual((result.returncode, result.stderr), (0, ""))
        self.assertIn("--secret-fd N", result.stdout)
        self.assertIn("besides HOME, SOFTHSM2_CONF and TMPDIR; repeatable", result.stdout)

    def test_keys_and_secrets_refused(self):
        from releasing import sign
        token = ["--pkcs11-module", "m.so", "--pkcs11-key"]
        # arguments | the exception | what it says
        cases = [
            (["--pkcs12", "k.p12", "--pkcs11-module", "m.so"], Refused, "give either --pkcs12 or --pkcs11-module"),
            (["--pkcs11-module", "m.so", "--pkcs11-key", "pkcs11:x"], Refused, "a token needs --pkcs11-module, "
                                                                               "--pkcs11-key and --cert"),
            (["--pkcs11-key", "pkcs11:x", "--cert", "c.pem"], Refused, "a token needs"),
            (token + ["slot=1", "--cert", "c.pem"], Refused, "--pkcs11-key must be a pkcs11: URI, found 'slot=1'"),
            (token + ["pkcs11:object=k;pin-value=1234", "--cert", "c.pem"], Refused, "must not carry the PIN"),
            (token + ["pkcs11:object=k?pin-source=/pin", "--cert", "c.pem"], Refused, "must not carry the PIN"),
        ]
        for argv, error, says in cases:
            with self.subTest(argv=argv), self.assertRaisesRegex(error, says):
                sign.key_mode(sign.parse(argv + ["in.exe", "out"]))
        self.assertEqual(sign.key_mode(sign.parse(token + ["pkcs11:x", "--cert", "c.pem", "in.exe", "out"])),
                         "pkcs11")
        both = sign.parse(["--pkcs12", "k.p12", "--secret-fd", "3", "--secret-file", "pw", "in.exe", "out"])
        with self.assertRaisesRegex(UsageError, "give the secret by --secret-file or by --secret-fd, not both"):
            sign.secret_for(both, {}, "pkcs12")
        # mode | secrets the environment gave | what the refusal says, or the secret
        for mode, given, expected in [("pkcs12", {"SIGN_PIN": b"1234"}, "no password: set SIGN_PASSWORD"),
                                      ("pkcs11", {"SIGN_PASSWORD": b"pw"}, "no PIN: set SIGN_PIN"),
                                      ("pkcs12", {"SIGN_PASSWORD": b"pw", "SIGN_PIN": b"1234"}, b"pw"),
                                      ("pkcs11", {"SIGN_PASSWORD": b"pw", "SIGN_PIN": b"1234"}, b"1234")]:
            with self.subTest(mode=mode, given=sorted(given)):
                args = sign.parse(["--pkcs12", "k.p12", "in.exe", "out"])
                if isinstance(expected, bytes):
                    self.assertEqual(sign.secret_for(args, given, mode), expected)
                else:
                    with self.assertRaisesRegex(Refused, expected):
                        sign.secret_for(args, given, mode)


class ChildGroups(Work):
    """common.run's children: each in a process group of its own; stopped
    with TERM (their own clean-up runs), then KILL after the wait, and no
    grandchild outlives them."""

    def start(self, script):
        import time
        ready = self.path("ready")
        child = common.popen(["sh", "-c", script, "-", ready, self.path("cleaned")])
        deadline = time.monotonic() + 30
        while not os.path.exists(ready) and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertTrue(os.path.exists(ready), "the child never started")
        self.assertEqual(os.getpgid(child.pid), child.pid, "the child is not in a group of its own")
        self.assertNotEqual(os.getpgid(child.pid), os.getpgrp())
        return child

    def test_term_lets_the_child_clean_up_and_ends_its_grandchildren(self):
        child = self.start('sleep 300 & trap \'echo done >"$2"; kill $!; exit 143\' TERM; touch "$1"; wait')
        common.stop_group(child)
        self.assertEqual(child.returncode, 143)
        self.assertTrue(os.path.exists(self.path("cleaned")), "the child's clean-up did not run")
        self.assertFalse(common._group_runs(child.pid))

    def test_a_child_that_ignores_term_is_killed_after_the_wait(self):
        import time
        child = self.start('trap "" TERM; sleep 300 & touch "$1"; wait')
        started = time.monotonic()
        common.stop_group(child, wait=1.0)
        self.assertGreaterEqual(time.monotonic() - started, 1.0)
        self.assertEqual(child.returncode, -9)
        self.assertFalse(common._group_runs(child.pid), "a grandchild outlived the stop")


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

    def test_the_checksum_is_named_only_when_nothing_else_differs(self):
        text = next(s for s in self.pe.sections if s.name == ".text")
        checksum = self.pe.optional_header + 64
        both = bytearray(self.changed(text.raw_offset + 16))
        both[checksum] ^= 0x01
        difference = pediff.describe(self.data, bytes(both))
        self.assertEqual(difference["offset"], text.raw_offset + 16)
        self.assertRegex(pediff.summary(difference), r"section \.text at \+0x10$")
        self.assertEqual(difference["ranges"][0], [checksum, checksum + 1])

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
