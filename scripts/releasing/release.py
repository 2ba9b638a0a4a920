"""The release command (scripts/release.sh): a new folder with the program
file (signed, or unsigned on purpose), autorun.inf, the build's own record,
BUILDINFO and SHA256SUMS; given the vendor's setup folder, also the disc
image and the same content as a zip for download."""
import argparse
import os
import shutil
import tempfile

from releasing import certs, common, disc, rebuild, record, sign, signature
from releasing.common import Refused, UsageError, shown as _shown

NAME = "release.sh"
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
RUN_PY = os.path.join(ROOT, "scripts", "releasing", "run.py")

DESCRIPTION = """\
Makes a release of the launcher: a new folder with the program file (signed,
or unsigned with --unsigned), an autorun.inf that opens it and shows its icon,
the build's record BUILDRECORD, BUILDINFO and SHA256SUMS, and when signed
SHA256SUMS.p7s (SHA256SUMS signed by the same key); given the vendor's setup
folder, also the disc image disc.iso and its content as disc.zip.
Anyone can check the folder against this source with scripts/check-release.sh."""

EPILOG = """\
The program must be built from a commit of this repository with no
uncommitted changes and without extra compiler or linker flags (nobody could
rebuild it otherwise); its build record (build-record.txt, written by the
build beside it) must be the one whose digest the program carries.

The setup folder's names reach the disc and the zip exactly: a name the disc
cannot hold (over 64 UTF-16 units, one of * / : ; ? \\ " < > | or a control
character, a path over 240 Joliet bytes), two names Windows takes for the
same (Readme.txt and README.TXT, é.txt and É.txt), a symbolic link or a
special file is refused with its path; nothing is cut or renamed.

The password or PIN comes from SIGN_PASSWORD / SIGN_PIN (release.sh hands
it to the interpreter on a descriptor and takes it out of the environment;
the sign command gets it through a pipe) or from --secret-file; never from
the command line, and never in the environment of any process it starts.
A token's module sees %s of the caller's
environment, and the variables named with --token-env; the time-stamp
requests honour https_proxy, http_proxy and no_proxy.

The release is made in a hidden folder beside OUT_DIR and renamed only when
complete: on any failure or Ctrl-C no OUT_DIR (nor part of it) remains.
Ctrl-C, TERM or HUP stop every program it started (TERM, up to 5 seconds,
then KILL) and remove its temporary folders.
Exit status: 0 made, 1 refused or failed, 2 usage error, 130 interrupted
(128 + the signal for TERM and HUP).""" % common.in_words(common.TOKEN_ENVIRONMENT)


def _parser():
    parser = common.ArgumentParser(prog=NAME, description=DESCRIPTION, epilog=EPILOG,
                                   formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("out", metavar="OUT_DIR", help="the release folder to make; it must not exist yet (or be empty)")
    parser.add_argument("--program", metavar="FILE",
                        help="the unsigned program file (default: the win32 build's, "
                             "build/win32/src/launcher/<LAUNCHER_OUTPUT_NAME>.exe)")
    parser.add_argument("--build-record", metavar="FILE",
                        help="the program's build record (default: build-record.txt beside the program)")
    parser.add_argument("--setup", metavar="DIR",
                        help="the vendor's setup folder, holding Start.Exe (the program the launcher's Next "
                             "starts); with it the release also holds disc.iso and disc.zip")
    parser.add_argument("--volume", metavar="NAME", default="SETUP",
                        help="the disc's volume name: 1 to 32 of A-Z, 0-9 and _ (default SETUP)")
    parser.add_argument("--unsigned", action="store_true",
                        help="make the release without a signature, on purpose")
    signing = parser.add_argument_group("signing (as scripts/sign.sh takes them)")
    for option, metavar, text in [
            ("--pkcs12", "FILE", "the key and its certificate chain in one PKCS#12 file"),
            ("--pkcs11-module", "FILE", "the PKCS#11 module of a hardware token or signing service"),
            ("--pkcs11-key", "URI", "the key on it (RFC 7512 URI, without the PIN)"),
            ("--cert", "FILE", "with a token: the certificate chain (PEM or .p7b)"),
            ("--pkcs11-engine", "FILE", "OpenSSL's pkcs11 engine"),
            ("--timestamp-wait", "SECS", "how long a time-stamp server may take"),
            ("--description", "TEXT", "shown by Windows as the program's name when it asks for consent"),
            ("--url", "URL", "the vendor's web address"),
            ("--secret-file", "FILE", "the password or PIN in a file (first line)")]:
        signing.add_argument(option, metavar=metavar, help=text)
    for option, metavar, text in [
            ("--timestamp", "URL", "an RFC 3161 time-stamp server; repeatable, asked in order"),
            ("--ca", "FILE", "more roots for the signature's check; repeatable"),
            ("--crl", "FILE", "a certificate revocation list (PEM or DER); repeatable"),
            ("--token-env", "NAME", "a variable of this environment that the token's module reads (a "
                                    "cloud-signing module's configuration, say); repeatable")]:
        signing.add_argument(option, metavar=metavar, action="append", default=[], help=text)
    return parser


SINGLE_SIGN_OPTIONS = ("pkcs12", "pkcs11_module", "pkcs11_key", "cert", "pkcs11_engine", "timestamp_wait",
                       "description", "url", "secret_file")
REPEATED_SIGN_OPTIONS = ("timestamp", "ca", "crl", "token_env")


def _sign_options(args):
    options = []
    for name in SINGLE_SIGN_OPTIONS:
        value = getattr(args, name)
        if value is not None:
            options += ["--" + name.replace("_", "-"), value]
    for name in REPEATED_SIGN_OPTIONS:
        for value in getattr(args, name):
            options += ["--" + name, value]
    return options


def _default_program():
    name = "Setup"
    try:
        with open(os.path.join(ROOT, "build", "win32", "CMakeCache.txt"), encoding="utf-8") as cache:
            for line in cache:
                key, equals, value = line.rstrip("\n").partition("=")
                if equals and key.split(":")[0] == "LAUNCHER_OUTPUT_NAME" and value:
                    name = value
    except OSError:
        pass
    return os.path.join(ROOT, "build", "win32", "src", "launcher", name + ".exe")


def _commit_time(commit, program, work):
    """The commit's time in this clone (git without the caller's home, system
    and global settings)."""
    home = os.path.join(work, "git-home")
    os.mkdir(home, 0o700)
    epoch = rebuild.commit_time(ROOT, commit, rebuild.environment(home))
    if epoch is None:
        raise Refused("%s was built from commit %s, which is not in this repository (%s): "
                      "make the release in the clone it was built in" % (_shown(program), commit, ROOT))
    return epoch


def _check_build_record(path, program, values):
    """The build's record of the program: found, the one whose digest the
    program carries, and of a build anybody can repeat."""
    carried = dict(values).get("BuildRecord")
    if not carried:
        raise Refused("%s carries no BuildRecord value: it was built by a source that writes no build record; "
                      "build it again with this source" % _shown(program))
    if not os.path.isfile(path):
        raise Refused("the build record of %s is missing: %s not found (the build writes build-record.txt beside "
                      "the program; give it with --build-record FILE)" % (_shown(program), _shown(path)))
    built = record.read_build_record(path)
    if built.digest != carried:
        raise Refused("%s is not the build record of %s: its SHA-256 begins %s, the program carries %s" %
                      (_shown(path), _shown(program), built.digest, carried))
    record.refuse_extra_flags(built, program)
    return built


def _sign(args, secrets, program, signed, work, extra=()):
    """The sign command as a child: the options passed through (and extra),
    the password or PIN through a pipe (--secret-fd), never through its
    environment."""
    argv = ["/usr/bin/python3", "-I", RUN_PY, "sign"] + list(extra) + _sign_options(args)
    secret = None
    if args.secret_file is None:
        variable, _ = common.SECRETS["pkcs12" if args.pkcs12 else "pkcs11"]
        secret = secrets.get(variable)
    read_end = write_end = None
    try:
        if secret is not None:
            read_end, write_end = os.pipe()
            os.write(write_end, secret + b"\n")
            os.close(write_end)
            write_end = None
            argv += ["--secret-fd", str(read_end)]
        argv += [program, signed]
        result = common.run(argv, env=common.token_environment(args.token_env, keep=common.PROXY_ENVIRONMENT),
                            pass_fds=(read_end,) if read_end is not None else ())
    finally:
        for end in (read_end, write_end):
            if end is not None:
                os.close(end)
    output = result.stdout.strip()
    if result.returncode != 0 or not os.path.isfile(signed):
        raise Refused("signing failed; no release made:\n%s" % output)
    if output:
        print(output)


def _sign_sums(args, secrets, staging, work):
    """SHA256SUMS.p7s: the detached signature of SHA256SUMS by the same key
    and time-stamp servers as the program's, so that the release's every
    file is vouched for; the one file SHA256SUMS does not list."""
    sums = os.path.join(staging, record.SUMS)
    _sign(args, secrets, sums, os.path.join(staging, record.SUMS_SIGNATURE), work, extra=["--detached"])


def _print_signer(program):
    """The signing certificate's fingerprint, which the vendor publishes
    beside the release for checkers to pin (check-release.sh --signer)."""
    cert = signature.signing_certificate(program)
    print("%s: signed by '%s'; its certificate's SHA-256 fingerprint, to publish beside the release "
          "(checkers give it to check-release.sh --signer): %s" % (NAME, certs.name(cert), certs.fingerprint_shown(cert)))


def release(argv, secrets):
    args = _parser().parse_args(argv)
    for name in args.token_env:
        common.token_variable(name)
    signing = bool(args.pkcs12 or args.pkcs11_module or args.pkcs11_key)
    if signing and args.unsigned:
        raise UsageError("give a key or --unsigned, not both")
    if not signing and any(getattr(args, n) for n in SINGLE_SIGN_OPTIONS + REPEATED_SIGN_OPTIONS):
        raise Refused("signing options without a key: give --pkcs12, or --pkcs11-module with --pkcs11-key")
    if not signing and not args.unsigned:
        raise Refused("no key to sign with: give --pkcs12 FILE (or --pkcs11-module with --pkcs11-key), "
                      "or --unsigned to make an unsigned release on purpose")
    program = os.path.abspath(args.program or _default_program())
    if not os.path.isfile(program):
        raise Refused("program file not found: %s (build it: cmake --preset win32 && cmake --build --preset win32)"
                      % _shown(program))
    with open(program, "rb") as source:
        if source.read(2) != b"MZ":
            raise Refused("%s is not a Windows program file (no MZ header)" % _shown(program))
    if args.setup is not None:
        try:
            disc.check_volume(args.volume)
        except Refused as error:
            raise Refused("--volume: %s" % error) from None

    work = common.private_folder("release")
    staging = None
    try:
        pecheck = record.find_pecheck(ROOT, work)
        if signature.is_signed(program):
            raise Refused("%s is already signed: give the program file as the build writes it" % _shown(program))
        info = record.read_program(program, pecheck, work)
        values = dict(info.values)
        commit = values.get("SourceCommit", "")
        if commit.endswith("+modified"):
            raise Refused("%s was built from a work tree with uncommitted changes (SourceCommit %s): nobody could "
                          "rebuild it; commit them, build again and release that" % (_shown(program), commit))
        if commit in ("", "unknown"):
            raise Refused("%s does not say which commit it was built from (SourceCommit '%s'): build it in a git "
                          "clone of this repository" % (_shown(program), commit))
        if not record.COMMIT.fullmatch(commit):
            raise Refused("%s names no commit (SourceCommit '%s')" % (_shown(program), commit))
        exe = values.get("OriginalFilename", "")
        disc.check_program_name(exe)
        record_path = args.build_record or os.path.join(os.path.dirname(program), "build-record.txt")
        _check_build_record(record_path, program, info.values)
        epoch = _commit_time(commit, program, work)

        out = os.path.abspath(args.out)
        if os.path.lexists(out) and not (os.path.isdir(out) and not os.path.islink(out) and not os.listdir(out)):
            raise Refused("the release folder %s exists and is not empty: give a new one" % _shown(args.out))
        parent = os.path.dirname(out)
        if not os.path.isdir(parent):
            raise Refused("the folder for the release does not exist: %s" % _shown(parent))
        if args.setup is not None:
            disc.check_setup(args.setup, exe)
            if shutil.which("xorriso", path=common.BASE_ENVIRONMENT["PATH"]) is None:
                raise Refused("xorriso is not installed")
        tools = disc.release_tools()

        staging = tempfile.mkdtemp(prefix="." + os.path.basename(out) + ".making.", dir=parent)
        target = os.path.join(staging, exe)
        if signing:
            _sign(args, secrets, program, target, work)
            if not signature.is_signed(target):
                raise Refused("the sign command left %s unsigned; no release made" % exe)
        else:
            shutil.copyfile(program, target)
        os.chmod(target, 0o644)
        autorun = os.path.join(staging, disc.AUTORUN)
        with open(autorun, "wb") as out_file:
            out_file.write(disc.autorun_text(exe))
        if args.setup is not None:
            content = disc.make_disc(args.setup, target, autorun, args.volume, epoch,
                                     os.path.join(staging, "disc.iso"), work)
            disc.make_zip(content, epoch, os.path.join(staging, "disc.zip"))
        shutil.copyfile(record_path, os.path.join(staging, "BUILDRECORD"))
        record.write_buildinfo(
            os.path.join(staging, "BUILDINFO"), program=exe, commit=commit, epoch=epoch, signed=signing,
            volume=args.volume if args.setup is not None else None,
            banner_sha256=record.sha256_file(info.banner), icon_sha256=record.sha256_file(info.icon),
            values=info.values, tools=tools)
        record.write_sums(staging)
        if signing:
            _sign_sums(args, secrets, staging, work)
        for name in os.listdir(staging):
            os.chmod(os.path.join(staging, name), 0o644)
        os.chmod(staging, 0o755)
        if os.path.isdir(out):
            os.rmdir(out)
        os.rename(staging, out)
        staging = None
        names = sorted(os.listdir(out), key=os.fsencode)
        print("%s: release in %s: %s%s" % (NAME, _shown(args.out), " ".join(names),
                                          " (unsigned)" if not signing else ""))
        if signing:
            _print_signer(os.path.join(out, exe))
    finally:
        if staging is not None:
            shutil.rmtree(staging, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)
    return common.OK


def main(argv):
    # The password and PIN leave this process's environment before anything
    # else happens (release.sh hands them over on a descriptor): no child
    # ever inherits them.
    secrets = sign.take_secrets_from_environment()

    def body():
        try:
            return release(argv, secrets)
        except OSError as error:
            raise Refused("%s: %s" % (_shown(error.filename or ""), error.strerror)) from None
    common.main_wrapper(NAME, body)
