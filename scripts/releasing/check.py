"""check-release.sh: anyone proves that a release is this source's build.

    check-release.sh [OPTIONS] RELEASE-FOLDER
    check-release.sh [OPTIONS] RELEASE/Setup.exe BUILD/Setup.exe

The order of the steps is the order of their cost and of what they prove.
Everything that needs no rebuild comes first, and any difference there ends
the check with status 1: the files (copied once into a private folder, every
file listed in SHA256SUMS and nothing else), their sums, BUILDINFO, the
program against its record (the digest of BUILDRECORD it carries, its
values, its pictures, its name and commit), the signature (or "Signed: no"
and no signature), SHA256SUMS's signature by the same signer (which vouches
for every other file), the signer --signer pins, autorun.inf as release.sh writes it, the disc (read back,
no two names Windows takes for one, its program and autorun.inf the
folder's, made again from its own content and compared) and the zip (the
disc's content, made again and compared). Only then what makes the check
inconclusive (status 3, never a pass): release tools that differ from the
recorded ones when the disc or the zip was not made again identically, a
toolchain other than BUILDRECORD's, a commit this clone lacks, a revocation
list that nobody gave. Last, the rebuild, compared byte for byte."""
import os
import re
import shutil
import sys

from . import certs, common, disc, folder, pediff, rebuild, record, signature
from .common import CannotConclude, Refused, UsageError
from .report import Report

NAME = "check-release.sh"

USAGE = """usage: check-release.sh [--signer SHA256]... [--ca FILE]... [--crl FILE]... [--no-revocation] [--ref REF]
                         [--report FILE] RELEASE-FOLDER
       check-release.sh [--signer SHA256]... [--ca FILE]... [--crl FILE]... [--no-revocation] [--report FILE]
                         RELEASE/Setup.exe BUILD/Setup.exe

Checks that a release of the launcher is exactly a build of this clone's
source: from the release alone, by rebuilding the commit the program names.

  RELEASE-FOLDER     a folder as scripts/release.sh makes it
  RELEASE/Setup.exe BUILD/Setup.exe
                     the program as shipped, and the one built here from this
                     source with the same values and pictures (unsigned)
  --signer SHA256    the SHA-256 fingerprint of the vendor's signing
                     certificate (64 hex digits, colons and case as you
                     like; the vendor publishes it beside its downloads):
                     a release signed by another, or unsigned, is refused.
                     Repeatable: any one matches. Without it the verdict
                     names the signer and says it was not pinned
  --ca FILE          roots (PEM) the signature or its time stamp may chain
                     to, besides the system's; repeatable
  --crl FILE         a revocation list (PEM or DER) for the signer's or the
                     time stamp's chain; repeatable. Nothing is fetched: a
                     certificate that names a list nobody gave makes the
                     check inconclusive (status 3)
  --no-revocation    do not check revocation (the verdict says so)
  --ref REF          the ref of this clone that must hold the release's commit
                     (a tag, a branch, refs/pull/1/head fetched from a pull
                     request); without it, any of its branches (local or
                     remote-tracking) or tags
  --report FILE      also write the steps and the verdict as JSON to FILE

A signed release's SHA256SUMS.p7s is SHA256SUMS signed by the program's
signer: then every file of the release is vouched for by that signer. An
unsigned release is vouched for by nobody: a 0 says only that its program
is this source's build.

Exit status: 0 the release is this source's build (signed, or unsigned as
its BUILDINFO says); 1 it is not, or something in it does not hold;
2 usage error; 3 cannot conclude here (another toolchain, a commit this clone
does not publish on a branch or tag, unknown revocation, a rebuild that
cannot be made here, a full disk): never a pass."""


def parse_arguments(argv):
    parser = common.ArgumentParser(prog=NAME, help_text=USAGE + "\n",
                                   error_suffix=" (check-release.sh --help explains the options)")
    parser.add_argument("--signer", action="append", default=[])
    parser.add_argument("--ca", action="append", default=[])
    parser.add_argument("--crl", action="append", default=[])
    parser.add_argument("--no-revocation", action="store_true")
    parser.add_argument("--report")
    parser.add_argument("--ref")
    parser.add_argument("paths", nargs="+")
    args = parser.parse_args(argv)
    if args.ref is not None and (not args.ref or args.ref.startswith("-")):
        raise UsageError("--ref takes the name of a ref of this clone, found %r" % args.ref)
    if len(args.paths) not in (1, 2):
        raise UsageError("give the release folder, or the release's program file and the built one "
                         "(check-release.sh --help explains the options)")
    for path in args.ca + args.crl:
        if not os.path.isfile(path) or not os.access(path, os.R_OK):
            raise Refused("file not found: %s" % path)
    args.signer = [signer_fingerprint(text) for text in args.signer]
    return args


def signer_fingerprint(text):
    """--signer's value as 64 lowercase hex digits: colons (or blanks)
    between the bytes and either case taken, as certificate viewers show it."""
    digits = re.sub(r"[:\s]", "", text).lower()
    if not record.SHA256.fullmatch(digits):
        raise UsageError("--signer %r is not a SHA-256 fingerprint: 64 hex digits, with or without colons "
                         "(check-release.sh --help explains the options)" % text)
    return digits


class Steps:
    """Runs the steps, each recorded in the report: `with steps.step(NAME) as
    s: ...; s.ok(MESSAGE)`; a Refused inside records "failed" with its
    message and ends the check."""

    def __init__(self, report):
        self.report = report
        self.pending = []  # (step, message) that make the verdict "cannot conclude"

    class _Step:
        def __init__(self, owner, name):
            self.owner, self.name, self.done = owner, name, False

        def __enter__(self):
            return self

        def __exit__(self, kind, error, _trace):
            if kind is not None and issubclass(kind, Refused):
                self.owner.report.step(self.name, "failed", str(error))
                self.done = True
            elif kind is not None and issubclass(kind, CannotConclude):
                self.owner.report.step(self.name, "cannot-conclude", str(error))
                self.done = True
            elif kind is not None and issubclass(kind, OSError):
                # The checker's own trouble (a full disk, say): never a
                # verdict on the release.
                message = "the check cannot go on here: %s" % common.oserror_words(error)
                self.owner.report.step(self.name, "cannot-conclude", message)
                self.done = True
                raise CannotConclude(message) from None
            elif kind is None and not self.done:
                self.owner.report.step(self.name, "ok", "")
            return False

        def ok(self, message):
            self.owner.report.step(self.name, "ok", message)
            self.done = True

        def skipped(self, message):
            self.owner.report.step(self.name, "skipped", message)
            self.done = True

        def cannot_conclude(self, message):
            self.owner.report.step(self.name, "cannot-conclude", message)
            self.owner.pending.append((self.name, message))
            self.done = True

    def step(self, name):
        return self._Step(self, name)

    def conclude(self):
        """The end of the steps: "cannot conclude" with every reason the
        steps gave, when any did."""
        if self.pending:
            raise CannotConclude("; ".join(message for _, message in self.pending))


def _same_file(a, b):
    with open(a, "rb") as first, open(b, "rb") as second:
        while True:
            x, y = first.read(1 << 20), second.read(1 << 20)
            if x != y:
                return False
            if not x:
                return True


def _read(path):
    with open(path, "rb") as data:
        return data.read()


# --- the commit -------------------------------------------------------------------

def commit_published(root, commit, ref, report, env):
    """None when the commit is one this clone publishes: reachable from ref
    (any ref of the clone) when one is given, else from one of its branches
    (local or remote-tracking) or tags; report.refs then names them.
    Otherwise why not, as a "cannot conclude" message that tells the
    checker what to fetch (never the bare commit)."""
    if ref is not None:
        full = rebuild.full_ref(root, ref, env)
        if full is None:
            return ("--ref %s names no ref of this clone (%s): fetch the vendor's published branch or tag, or "
                    "the pull request's ref, into it" % (ref, root))
        if not rebuild.ref_holds(root, full, commit, env):
            return ("commit %s, which the release was built from, is not on %s: fetch the vendor's published "
                    "branch or tag that holds it and give that with --ref%s" % (
                        commit, full, " (it is on %s)" % ", ".join(report.refs) if report.refs else ""))
        report.refs = [full] + [name for name in report.refs
                                if full not in ("refs/heads/" + name, "refs/tags/" + name, "refs/remotes/" + name)]
        return None
    if not report.refs:
        return ("commit %s, which the release was built from, is on no branch or tag of this clone (%s): it is "
                "no published source; fetch the vendor's published branch or tag that holds it, or give the ref "
                "that holds it with --ref" % (commit, root))
    return None


# --- the signature --------------------------------------------------------------------

def verify_signature(program, args, work, shown):
    """signature.verify with the system's roots and --ca, the lists of --crl;
    returns the Verification. "bad" and "revoked" are refused."""
    roots = [signature.SYSTEM_ROOTS] + list(args.ca)
    result = signature.verify(program, roots, list(args.crl), not args.no_revocation, work)
    if result.outcome == "revoked":
        raise Refused("the signature of %s is revoked: %s" % (shown, result.message))
    if result.outcome == "bad":
        raise Refused("the signature of %s does not verify against %s: %s" % (
            shown, " ".join(args.ca) or signature.SYSTEM_ROOTS, result.message))
    if result.outcome not in ("ok", "revocation-unknown"):
        raise Refused("the signature check gave %r: %s" % (result.outcome, result.message))
    return result


def revocation_step(steps, verification, args):
    with steps.step("revocation") as s:
        if args.no_revocation:
            s.skipped("not checked (--no-revocation)")
        elif verification.outcome == "revocation-unknown":
            names = "; ".join("'%s' names the list %s" % (subject, url) for subject, url in verification.unchecked)
            # Why a list given did not serve (past its next update, say): the
            # notes the signature check adds after its own sentence.
            why = verification.message.partition("is not fetched; ")[2]
            why = " (%s)" % why if why else ""
            s.cannot_conclude("revocation is not known: %s, and no --crl gives it (nothing is fetched)%s: "
                              "give that list with --crl, or --no-revocation" % (names or verification.message, why))
        else:
            s.ok("no certificate of the chains is revoked%s" % (
                " (lists: %s)" % ", ".join(args.crl) if args.crl else ""))


def shown_signer(verification):
    return "'%s' (certificate SHA-256 %s)" % (verification.signer, certs.fingerprint_shown(verification.certificate))


def sums_signature_step(steps, copy, args, signed, verification):
    """SHA256SUMS.p7s: in a signed release, SHA256SUMS signed by the
    program's own signer certificate (which vouches for every file the sums
    list); in an unsigned one, absent."""
    with steps.step("sums-signature") as s:
        if not signed:
            if copy.sums_signature is not None:
                raise Refused("the release holds %s, but its program is unsigned: release.sh signs %s only with "
                              "the program" % (folder.SUMS_SIGNATURE, folder.SUMS))
            s.ok("no %s, as in every unsigned release: nothing in the release is vouched for by anyone" %
                 folder.SUMS_SIGNATURE)
            return
        if copy.sums_signature is None:
            raise Refused("the release holds no %s: release.sh signs %s with the program's key, and without it "
                          "nobody vouches for the release's other files" % (folder.SUMS_SIGNATURE, folder.SUMS))
        roots = [signature.SYSTEM_ROOTS] + list(args.ca)
        result = signature.verify_detached(copy.path(folder.SUMS), copy.sums_signature, roots, list(args.crl),
                                           not args.no_revocation)
        if result.outcome == "revoked":
            raise Refused("the signature of %s is revoked: %s" % (folder.SUMS, result.message))
        if result.outcome == "bad":
            raise Refused("%s is not a valid signature of %s: %s" % (folder.SUMS_SIGNATURE, folder.SUMS,
                                                                     result.message))
        if result.fingerprint != verification.fingerprint:
            raise Refused("%s is signed by %s, the program by %s: release.sh signs both with one key" % (
                folder.SUMS, shown_signer(result), shown_signer(verification)))
        # What the revocation step reports covers both signatures.
        for entry in result.unchecked:
            if entry not in verification.unchecked:
                verification.unchecked.append(entry)
        if result.outcome == "revocation-unknown" and verification.outcome == "ok":
            verification.outcome, verification.message = result.outcome, result.message
        s.ok("%s is signed by the program's signer %s%s: every file it lists is vouched for" % (
            folder.SUMS, shown_signer(result), ", time-stamped %s" % result.timestamp if result.timestamp else ""))


def signer_step(steps, args, verification, signed):
    """The signer --signer pins: refused when another signed, or nobody."""
    with steps.step("signer") as s:
        if not args.signer:
            if signed:
                s.ok("signed by %s, not pinned (no --signer)" % shown_signer(verification))
            else:
                s.skipped("unsigned, and no --signer")
            return
        if not signed:
            raise Refused("--signer names the vendor's certificate, but the release is unsigned: nothing in it is "
                          "vouched for by anyone")
        if verification.fingerprint not in args.signer:
            raise Refused("the release is signed by %s, which is not the certificate --signer names" %
                          shown_signer(verification))
        s.ok("signed by %s, the certificate --signer names" % shown_signer(verification))


def signed_by_words(verification, args):
    """How a verdict names a signed release's signer: pinned or not."""
    pinned = ("pinned by --signer" if args.signer else
              "not pinned: any certificate that chains to a trusted root passes here; give the vendor's with --signer")
    return "with the signature of '%s' (certificate SHA-256 %s, %s)" % (
        verification.signer, certs.fingerprint_shown(verification.certificate), pinned)


UNSIGNED_WORDS = ("nothing in it is vouched for by anyone: it only shows that its program is this source's build")


def compare_programs(release, built, signed, work, report, shown_release, shown_built):
    """Refused unless built (with the release's signature attached when signed)
    is release byte for byte; the report gets where they differ."""
    candidate = built
    if signed:
        signature.extract_signature(release, os.path.join(work, "signature"), work, shown_release)
        candidate = os.path.join(work, "rebuilt-signed.exe")
        signature.attach_signature(os.path.join(work, "signature"), built, candidate, work, shown_built)
    difference = pediff.describe(_read(release), _read(candidate))
    if difference is not None:
        report.difference = difference
        raise Refused("the release is not this source's build: %s differs from %s%s (%s)" % (
            shown_release, shown_built, " with the release's signature" if signed else "",
            pediff.summary(difference)))


def left_out_words(copy):
    """What the verdict says of the files copying added beside the release."""
    if not copy.left_out:
        return ""
    return "; left out what copying added beside it: %s" % ", ".join(copy.left_out)


# --- the two-file form ------------------------------------------------------------------

def check_two_files(args, report, steps, work, root):
    with steps.step("files") as s:
        release = folder.copy_file(args.paths[0], work, "release.exe")
        built = folder.copy_file(args.paths[1], work, "built.exe")
        for path, shown in ((release, args.paths[0]), (built, args.paths[1])):
            if _read(path)[:2] != b"MZ":
                raise Refused("%s is not a Windows program file (no MZ header)" % shown)
        if signature.is_signed(built):
            raise Refused("%s is signed: give the program file as the build writes it" % args.paths[1])
        s.ok("read %s and %s once" % (args.paths[0], args.paths[1]))
    report.program = os.path.basename(args.paths[0])
    report.signed = signed = signature.is_signed(release)
    with steps.step("bytes") as s:
        compare_programs(release, built, signed, work, report, args.paths[0], args.paths[1])
        s.ok("%s is %s%s" % (args.paths[0], args.paths[1], " with the release's signature" if signed else
                             ", byte for byte"))
    if not signed:
        signer_step(steps, args, None, False)
        return "%s is %s (sha256 %s...), unsigned: %s" % (
            args.paths[0], args.paths[1], record.sha256_file(built)[:16], UNSIGNED_WORDS)
    with steps.step("signature") as s:
        verification = verify_signature(release, args, work, args.paths[0])
        s.ok("signed by '%s'" % verification.signer)
    signer_step(steps, args, verification, True)
    revocation_step(steps, verification, args)
    steps.conclude()
    return "%s is %s (sha256 %s...) %s%s" % (
        args.paths[0], args.paths[1], record.sha256_file(built)[:16], signed_by_words(verification, args),
        "; revocation not checked (--no-revocation)" if args.no_revocation else "")


# --- a release folder ---------------------------------------------------------------

class FolderRelease:
    """What the steps of a release folder's check find, each for the steps
    after it: the private copy (files), BUILDINFO's fields (buildinfo), the
    build record and the program's values and pictures (program), the
    signature (signature), the disc's content (disc), what was made again
    and differs (disc, zip), and whether the rebuild can run here
    (toolchain, commit)."""

    def __init__(self, args, report, work, root, env):
        self.args, self.report, self.work, self.root, self.env = args, report, work, root, env
        self.folder = args.paths[0]
        self.copy = self.info = self.built = self.carried = None
        self.signed, self.verification = False, None
        self.disc_root = None
        self.remade_differs = []
        self.can_rebuild = True

    def given(self, name):
        """The release's file name as the user's file: in the folder given."""
        return os.path.join(self.folder, name)

    @property
    def exe(self):
        return self.info.one("Program")

    @property
    def commit(self):
        return self.info.one("Source-Commit")

    @property
    def epoch(self):
        return int(self.info.one("Source-Date-Epoch"))

    @property
    def has_disc(self):
        return self.copy.has("disc.iso")

    @property
    def program(self):
        """The copy of the release's program file."""
        return self.copy.path(self.exe)

    @property
    def values(self):
        return dict(self.carried.values)


def files_step(steps, release):
    with steps.step("files") as s:
        release.copy = folder.copy_release(release.folder, os.path.join(release.work, "release"))
        s.ok("copied the %d files SHA256SUMS lists into a private folder; only the copy is read%s" % (
            len(release.copy.listed), left_out_words(release.copy)))


def sums_step(steps, release):
    with steps.step("sums") as s:
        bad = release.copy.mismatches()
        if bad:
            raise Refused("the release's files do not match SHA256SUMS: %s" % ", ".join(bad))
        s.ok("every file matches SHA256SUMS")


def buildinfo_step(steps, release):
    """BUILDINFO read, and the release holding exactly the files release.sh
    makes for it, with names a disc holds."""
    copy = release.copy
    with steps.step("buildinfo") as s:
        if not copy.has("BUILDINFO"):
            raise Refused("%s has no BUILDINFO" % release.folder)
        release.info = info = record.read_buildinfo(copy.path("BUILDINFO"), release.given("BUILDINFO"))
        release.report.program, release.report.commit = release.exe, release.commit
        # Which of this clone's branches and tags hold the commit: told in
        # the report whatever the verdict.
        if rebuild.has_commit(release.root, release.commit, release.env):
            release.report.refs = rebuild.refs_holding(release.root, release.commit, release.env)
        if release.has_disc != copy.has("disc.zip"):
            raise Refused("the release holds %s without %s: release.sh makes both or neither" % (
                ("disc.iso", "disc.zip") if release.has_disc else ("disc.zip", "disc.iso")))
        if info.one("Disc-Volume", required=release.has_disc) is not None and not release.has_disc:
            raise Refused("BUILDINFO names a disc volume, but the release holds no disc.iso")
        expected = {release.exe, "autorun.inf", "BUILDRECORD", "BUILDINFO"} | (
            {"disc.iso", "disc.zip"} if release.has_disc else set())
        for name, _ in copy.listed:
            if name not in expected:
                raise Refused("the release holds %s, which release.sh does not make" % name)
        for name in sorted(expected):
            if not copy.has(name):
                raise Refused("the release holds no %s" % name)
        disc.check_tree(copy.root, "the release folder")
        s.ok("Format %s, program %s, commit %s" % (record.BUILDINFO_FORMAT, release.exe, release.commit))


def program_step(steps, release):
    """The program against its record: the digest of BUILDRECORD it
    carries, BUILDINFO's values, pictures, name and commit."""
    exe, info = release.exe, release.info
    with steps.step("program") as s:
        pecheck = record.find_pecheck(release.root, release.work)
        release.built = built = record.read_build_record(release.copy.path("BUILDRECORD"),
                                                         release.given("BUILDRECORD"))
        release.carried = record.read_program(release.program, pecheck, release.work, release.given(exe))
        values = release.values
        if values.get("BuildRecord") != built.digest:
            raise Refused("BUILDRECORD is not the record of %s's build: the program carries the digest %s, "
                          "BUILDRECORD's is %s" % (exe, values.get("BuildRecord", "(none)"), built.digest))
        # Checked after the program's digest of its record, so that a
        # changed record is named as such first.
        record.refuse_extra_flags(built)
        if not built.toolchain:
            raise Refused("BUILDRECORD lists no toolchain")
        recorded = info.prefixed("Value-")
        if len(dict(recorded)) != len(recorded) or dict(recorded) != values:
            differing = [("%s: BUILDINFO %r, program %r" % (name, dict(recorded).get(name), values.get(name)))
                         for name in sorted(set(dict(recorded)) | set(values))
                         if dict(recorded).get(name) != values.get(name)]
            raise Refused("BUILDINFO's values are not those of %s: %s" % (
                exe, "; ".join(differing) or "a value is given twice"))
        if values.get("SourceCommit") != release.commit:
            raise Refused("%s was built from %s, BUILDINFO says %s" % (exe, values.get("SourceCommit"),
                                                                       release.commit))
        if values.get("OriginalFilename") != exe:
            raise Refused("%s calls itself %s" % (exe, values.get("OriginalFilename")))
        for picture, field in ((release.carried.banner, "Banner-SHA256"), (release.carried.icon, "Icon-SHA256")):
            if record.sha256_file(picture) != info.one(field):
                raise Refused("the %s in %s is not the one BUILDINFO's %s names" % (
                    os.path.basename(picture), exe, field))
        s.ok("%s carries BUILDRECORD's digest, BUILDINFO's values, pictures and commit" % exe)


def signature_step(steps, release):
    """The program's signature, or none, as BUILDINFO's Signed says."""
    exe = release.exe
    with steps.step("signature") as s:
        release.signed = release.report.signed = signed = signature.is_signed(release.program)
        said = release.info.one("Signed")
        if signed and said == "no":
            raise Refused("BUILDINFO says Signed: no, but %s carries a signature" % exe)
        if not signed and said == "yes":
            raise Refused("BUILDINFO says Signed: yes, but %s carries no signature" % exe)
        if signed:
            release.verification = verification = verify_signature(release.program, release.args, release.work,
                                                                   exe)
            s.ok("signed by '%s'%s" % (verification.signer, ", time-stamped %s" % verification.timestamp
                                        if verification.timestamp else ""))
        else:
            s.ok("unsigned, as BUILDINFO says (Signed: no): the rebuild must be the program byte for byte")


def autorun_step(steps, release):
    with steps.step("autorun") as s:
        if _read(release.copy.path("autorun.inf")) != disc.autorun_text(release.exe):
            raise Refused("autorun.inf is not the one release.sh writes for %s" % release.exe)
        s.ok("autorun.inf opens %s and shows its icon" % release.exe)


def disc_step(steps, release):
    """disc.iso: its structure, read back, its names, its program and
    autorun.inf the folder's, and made again from its own content."""
    copy, work, exe = release.copy, release.work, release.exe
    volume = release.info.one("Disc-Volume")
    release.disc_root = disc_root = os.path.join(work, "disc")
    with steps.step("disc") as s:
        disc.check_volume(volume)
        disc.check_image(copy.path("disc.iso"), release.given("disc.iso"))
        os.mkdir(os.path.join(work, "disc-work"))
        os.mkdir(os.path.join(work, "disc-make"))
        disc.read_disc(copy.path("disc.iso"), disc_root, os.path.join(work, "disc-work"), release.given("disc.iso"))
        disc.check_tree(disc_root, "disc.iso")
        for name in (exe, "autorun.inf"):
            on_disc = os.path.join(disc_root, name)
            if not os.path.isfile(on_disc):
                raise Refused("disc.iso holds no %s at its root" % name)
            if not _same_file(on_disc, copy.path(name)):
                raise Refused("the %s on disc.iso is not the release's %s" % (name, name))
        setup = os.path.join(work, "disc-setup")
        shutil.copytree(disc_root, setup, symlinks=True)
        for name in (exe, "autorun.inf"):
            os.remove(os.path.join(setup, name))
        remade = os.path.join(work, "disc.iso")
        disc.make_disc(setup, copy.path(exe), copy.path("autorun.inf"), volume, release.epoch, remade,
                       os.path.join(work, "disc-make"), release.given("disc.iso"))
        if _same_file(remade, copy.path("disc.iso")):
            s.ok("disc.iso holds %s and autorun.inf beside its setup content, no two names Windows takes "
                 "for one, and is the image of its own content" % exe)
        else:
            release.remade_differs.append("disc.iso")
            s.ok("disc.iso holds %s and autorun.inf beside its setup content; made again, it differs "
                 "(see release-tools)" % exe)


ZIP_DIFFERENCES = {"only-first": "%s is only in the first", "only-second": "%s is only in the second"}


def zip_step(steps, release):
    """disc.zip: the disc's content, names and bytes, and made again from it."""
    copy, work = release.copy, release.work
    with steps.step("zip") as s:
        zip_root = os.path.join(work, "zip")
        disc.read_zip(copy.path("disc.zip"), zip_root, release.given("disc.zip"))
        differences = disc.tree_differences(release.disc_root, zip_root)
        if differences:
            path, kind = min(differences)
            raise Refused("disc.zip does not hold the disc's content (disc.iso, then disc.zip): %s" %
                          ZIP_DIFFERENCES.get(kind, "%s differs") % path)
        remade = os.path.join(work, "disc.zip")
        disc.make_zip(release.disc_root, release.epoch, remade)
        if _same_file(remade, copy.path("disc.zip")):
            s.ok("disc.zip holds the disc's content, names and bytes, and is the zip of it")
        else:
            release.remade_differs.append("disc.zip")
            s.ok("disc.zip holds the disc's content, names and bytes; made again, it differs "
                 "(see release-tools)")


def release_tools_step(steps, release):
    """What only makes the check inconclusive, after everything above holds:
    a disc or zip made again that differs, with other release tools here."""
    with steps.step("release-tools") as s:
        if not release.has_disc:
            s.skipped("no disc")
            return
        recorded_tools = sorted(release.info.all("Release-Tool"))
        here = sorted("%s %s" % pair for pair in disc.release_tools())
        remade_differs = " and ".join(release.remade_differs)
        if not remade_differs:
            s.ok("the disc and the zip made again are the release's")
        elif recorded_tools == here:
            raise Refused("%s is not made of its own content: made again with the release tools it "
                          "records, it differs" % remade_differs)
        else:
            changed = sorted(set(recorded_tools) ^ set(here))
            s.cannot_conclude("%s made again differs, and the release tools here are not the recorded "
                              "ones (%s): check on a machine with %s" % (
                                  remade_differs, ", ".join(changed), ", ".join(recorded_tools)))


def toolchain_step(steps, release):
    with steps.step("toolchain") as s:
        differences = rebuild.toolchain_differences(release.built.toolchain)
        if differences:
            release.can_rebuild = False
            s.cannot_conclude("the program was built with %s: install that version, or check on a machine "
                              "that has it" % "; ".join(
                                  "%s %s, this machine has %s" % (p, v, "%s %s" % (p, h) if h else "no " + p)
                                  for p, v, h in differences))
        else:
            s.ok("this machine has the toolchain BUILDRECORD names")


def commit_step(steps, release):
    """The commit: in this clone, at BUILDINFO's date, and published."""
    root, commit, env, report = release.root, release.commit, release.env, release.report
    with steps.step("commit") as s:
        if not rebuild.has_commit(root, commit, env):
            release.can_rebuild = False
            s.cannot_conclude("the release was built from commit %s, which this clone (%s) does not have: fetch "
                              "the vendor's published branch or tag that holds it" % (commit, root))
            return
        report.refs = rebuild.refs_holding(root, commit, env)
        commit_time = rebuild.commit_time(root, commit, env)
        if commit_time != release.epoch:
            raise Refused("BUILDINFO's Source-Date-Epoch %d is not the time of commit %s (%s)" % (
                release.epoch, commit, commit_time))
        published = commit_published(root, commit, release.args.ref, report, env)
        if published is not None:
            release.can_rebuild = False
            s.cannot_conclude(published)
        else:
            s.ok("this clone has commit %s on %s" % (commit, ", ".join(report.refs)))


def rebuild_step(steps, release):
    """Last, the rebuild of the commit, compared byte for byte."""
    work, exe, signed = release.work, release.exe, release.signed
    with steps.step("rebuild") as s:
        if not release.can_rebuild:
            s.skipped("cannot rebuild here (above)")
            return
        sys.stderr.write("%s: rebuilding commit %s as %s (a few minutes)\n" % (NAME, release.commit, exe))
        home = os.path.join(work, "home")
        os.mkdir(home, 0o700)
        os.mkdir(os.path.join(work, "rebuild"))
        rebuilt, rebuilt_record = rebuild.rebuild(
            release.root, release.commit, exe, release.values, release.carried.banner, release.carried.icon,
            os.path.join(work, "rebuild"), rebuild.environment(home))
        try:
            compare_programs(release.program, rebuilt, signed, work, release.report, exe, "the rebuild")
        except Refused:
            if os.path.isfile(rebuilt_record) and not _same_file(rebuilt_record, release.copy.path("BUILDRECORD")):
                release.report.step("rebuild-record", "failed", "the rebuild's build record differs from BUILDRECORD")
            raise
        s.ok("the rebuild%s is %s byte for byte (sha256 of the rebuild %s...)" % (
            " with the release's signature" if signed else "", exe, record.sha256_file(rebuilt)[:16]))


def folder_verdict(release):
    """The verdict's words on a release that passed every step."""
    args, signed = release.args, release.signed
    what = ("%s on its program and on SHA256SUMS, which vouches for every other file%s" % (
        signed_by_words(release.verification, args), ", revocation not checked (--no-revocation)"
        if args.no_revocation else "") if signed else "unsigned (BUILDINFO: Signed: no)")
    return "%s is commit %s (%s, on %s) %s%s%s%s" % (
        release.folder, release.commit, release.exe, ", ".join(release.report.refs), what,
        ", and disc.iso and disc.zip hold it beside the setup content" if release.has_disc else "",
        "; %s" % UNSIGNED_WORDS if not signed else "", left_out_words(release.copy))


def check_folder(args, report, steps, work, root, env):
    """The steps of a release folder's check, in their order (the module's
    comment); returns the verdict's words when every one holds."""
    release = FolderRelease(args, report, work, root, env)
    files_step(steps, release)
    sums_step(steps, release)
    buildinfo_step(steps, release)
    program_step(steps, release)
    signature_step(steps, release)
    sums_signature_step(steps, release.copy, args, release.signed, release.verification)
    signer_step(steps, args, release.verification, release.signed)
    autorun_step(steps, release)
    if release.has_disc:
        disc_step(steps, release)
        zip_step(steps, release)
    release_tools_step(steps, release)
    toolchain_step(steps, release)
    commit_step(steps, release)
    if release.signed:
        revocation_step(steps, release.verification, args)
    rebuild_step(steps, release)
    steps.conclude()
    return folder_verdict(release)


def main(argv):
    report = Report(NAME)

    def body():
        args = parse_arguments(argv)
        report.path = args.report
        root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        try:
            work = common.private_folder("check-release")
        except OSError as error:
            report.write(common.CANNOT_CONCLUDE)
            raise CannotConclude("the check cannot go on here: %s" % common.oserror_words(error)) from None
        steps = Steps(report)
        status = common.REFUSED
        try:
            home = os.path.join(work, "home-tools")
            os.mkdir(home, 0o700)
            env = rebuild.environment(home)
            if len(args.paths) == 2:
                said = check_two_files(args, report, steps, work, root)
            else:
                said = check_folder(args, report, steps, work, root, env)
            sys.stdout.write("%s: ok: %s\n" % (NAME, said))
            status = common.OK
        except CannotConclude:
            status = common.CANNOT_CONCLUDE
            raise
        except KeyboardInterrupt:
            status = common.INTERRUPTED
            raise
        except (Refused, UsageError):
            raise
        except OSError as error:
            status = common.CANNOT_CONCLUDE
            raise CannotConclude("the check cannot go on here: %s" % common.oserror_words(error)) from None
        except Exception as error:  # noqa: BLE001 a fault of the check is no verdict on the release
            status = common.CANNOT_CONCLUDE
            raise CannotConclude("the check itself failed (%s: %s)" % (type(error).__name__, error)) from None
        finally:
            try:
                report.write(status)
            finally:
                shutil.rmtree(work, ignore_errors=True)
        return status

    common.main_wrapper(NAME, body)
