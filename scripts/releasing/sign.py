"""The sign command (scripts/sign.sh): signs the launcher program file with
Authenticode (SHA-256, osslsigncode), writing a signed copy; the file given
is never changed. With --detached it signs any file (a release's SHA256SUMS)
with a detached CMS signature (openssl cms), time-stamped by the package
itself: openssl cms cannot."""
import hashlib
import os
import secrets as random_numbers
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

from asn1crypto import cms, tsp

from releasing import certs, signature
from releasing import common
from releasing.common import Refused, UsageError, child_environment, main_wrapper, private_folder, run

NAME = "sign.sh"

USAGE = """\
Signs the launcher program file with Authenticode (SHA-256, osslsigncode),
writing a signed copy; the file given is never changed.

  scripts/sign.sh --pkcs12 VENDOR.p12 [options] IN.exe OUT
  scripts/sign.sh --pkcs11-module MODULE.so --pkcs11-key 'pkcs11:...' --cert CHAIN [options] IN.exe OUT
  scripts/sign.sh --detached [the same key options] FILE OUT.p7s

  --detached             sign FILE, of any kind (a release's SHA256SUMS), with
                         a detached CMS signature (DER) written to OUT.p7s;
                         its time stamp (--timestamp) is the unsigned
                         attribute id-aa-timeStampToken over the signature

  OUT                    the signed file to write, or an existing folder to
                         write it into under IN.exe's name
  --pkcs12 FILE          the key and its certificate chain in one PKCS#12 file,
                         with or without the root, any encryption (a Windows
                         export, old or new)
  --pkcs11-module FILE   the PKCS#11 module of a hardware token or signing service
  --pkcs11-key URI       the key on it (RFC 7512 URI, without the PIN)
  --cert FILE            with a token: the certificate chain as the CA
                         delivers it: PEM in any order, or PKCS#7 (.p7b)
  --ca FILE              more roots (PEM) that the signature or the time stamp
                         may chain to; repeatable. The roots in the vendor's
                         chain and the system's are always taken
  --crl FILE             a certificate revocation list (PEM or DER) for the
                         signer's or the time stamp's chain; repeatable
  --pkcs11-engine FILE   OpenSSL's pkcs11 engine (default: Debian's libengine-pkcs11-openssl)
  --timestamp URL        an RFC 3161 time-stamp server; the signature then
                         outlives the certificate. Repeatable: the program is
                         signed once, then each server is asked in turn (each
                         twice at most) until one gives a time stamp
  --timestamp-wait SECS  how long each server may take, its retry included (default 60)
  --description TEXT     shown by Windows as the program's name when it asks for consent
  --url URL              the vendor's web address, shown with it
  --secret-file FILE     the PKCS#12 password or token PIN, in a file (first line)
  --secret-fd N          the password or PIN, read from the inherited descriptor N
                         (first line; a pipe, say)
  --token-env NAME       a variable of this environment that the token's module
                         reads (a cloud-signing module's configuration, say),
                         besides %s; repeatable

The password or PIN comes from --secret-fd, --secret-file, or the
environment: SIGN_PASSWORD (PKCS#12) or SIGN_PIN (token). It never goes on a
command line (every user of the machine can read those), into any output or
into the environment of any program this command starts: osslsigncode reads
it from a pipe. The time-stamp requests honour https_proxy, http_proxy and
no_proxy.

Before signing: the signing certificate carries the codeSigning purpose, is
valid now, and belongs to the key; every link of its chain is checked by its
own signature algorithm (RSA PKCS#1 v1.5 or PSS, ECDSA; any other is
refused). After signing, the signature and the time stamp must each chain to
one of the roots; the error names the certificate whose issuer is not among
them. Revocation is decided from the lists given with --crl only; nothing is
fetched. When a certificate names a list that was not given, the file is
signed all the same and a warning says which certificate and which list.
A certificate that a given list revokes (at or before the time stamp's time,
or at all without one) is refused; a list past its next update counts as
none given. The signed file is written to a temporary file beside OUT and
renamed only once it verifies: on any failure, or Ctrl-C, no OUT and no
partial file remain. The last line names the signing certificate's SHA-256
fingerprint, which a checker pins with check-release.sh --signer. Exit
status 0 when signed, 1 when signing failed or was refused, 2 for a usage
error, 130 when interrupted.
""" % common.in_words(common.TOKEN_ENVIRONMENT)

DEFAULT_ENGINE = "/usr/lib/x86_64-linux-gnu/engines-3/pkcs11.so"
TIMESTAMP_TRIES = 2
# The options that name a file to read, checked before anything is signed.
FILE_OPTIONS = ("pkcs12", "pkcs11_module", "cert", "secret_file")


def usage_error(message):
    return UsageError(message + "\n\n" + USAGE)


def parse(argv):
    """The command line as an argparse namespace: the options by their
    names (pkcs12, pkcs11_key, ca, ...; the repeatable ones as lists, in
    order; a single one given twice takes the last), program and out (the
    two arguments that are no option, anywhere among them; after "--" even
    one that starts with "-"). The secret has no option of its own: only
    the descriptor or the file it is read from. A bad command line is a
    UsageError (status 2) naming the problem (an unknown option by its
    name alone: what follows it is never shown), followed by the help."""
    parser = common.ArgumentParser(prog=NAME, help_text=USAGE, error_suffix="\n\n" + USAGE, allow_abbrev=False)
    for option in ("--pkcs12", "--pkcs11-module", "--pkcs11-key", "--cert", "--description", "--url",
                   "--secret-file", "--secret-fd"):
        parser.add_argument(option)
    parser.add_argument("--pkcs11-engine", default=DEFAULT_ENGINE)
    parser.add_argument("--timestamp-wait", default="60")
    for option in ("--timestamp", "--ca", "--crl", "--token-env"):
        parser.add_argument(option, action="append", default=[])
    parser.add_argument("--detached", action="store_true")
    args, rest = parser.parse_known_args(argv)
    files = []
    for index, arg in enumerate(rest):
        if arg == "--":
            files += rest[index + 1:]
            break
        if arg.startswith("-") and arg != "-":
            raise usage_error("unknown option %s" % arg.split("=", 1)[0])
        files.append(arg)
    if len(files) != 2:
        raise usage_error("give the program file and the signed file to write")
    args.program, args.out = files
    return args


# --- the secret -------------------------------------------------------------------

def take_secrets_from_environment():
    """Takes SIGN_PASSWORD and SIGN_PIN out of this process's environment
    (before any child starts), with those scripts/sign.sh handed over on a
    descriptor (SIGN_PASSWORD_FD, SIGN_PIN_FD) so that not even this
    interpreter's environment held them. Returns {name: bytes}."""
    found = {}
    for secret_name in common.SECRET_NAMES:
        value = os.environ.pop(secret_name, None)
        descriptor = os.environ.pop(secret_name + "_FD", None)
        if descriptor is not None:
            try:
                data = read_descriptor(int(descriptor))
            except (ValueError, OSError):
                data = b""
            if data.endswith(b"\n"):  # a here-string's newline
                data = data[:-1]
            if data:
                found[secret_name] = data
        elif value:
            found[secret_name] = os.fsencode(value)
    return found


def read_descriptor(number):
    chunks = []
    try:
        while True:
            chunk = os.read(number, 65536)
            if not chunk:
                break
            chunks.append(chunk)
    finally:
        os.close(number)
    return b"".join(chunks)


def first_line(data):
    return data.split(b"\n", 1)[0].rstrip(b"\r")


def secret_for(args, from_environment, mode):
    """The password or PIN of the key of that kind (common.SECRETS): from
    --secret-fd, --secret-file or the environment, in that order."""
    secret_name, what = common.SECRETS[mode]
    if args.secret_fd is not None and args.secret_file is not None:
        raise usage_error("give the secret by --secret-file or by --secret-fd, not both")
    if args.secret_fd is not None:
        text = args.secret_fd
        if not text.isdigit() or int(text) < 3:
            raise Refused(f"--secret-fd must be the number of an inherited descriptor (3 or more), found '{text}'")
        try:
            return first_line(read_descriptor(int(text)))
        except OSError as error:
            raise Refused(f"--secret-fd {text}: cannot read the descriptor: {error.strerror}") from None
    if args.secret_file is not None:
        with open(args.secret_file, "rb") as f:
            return first_line(f.read())
    if secret_name in from_environment:
        return from_environment[secret_name]
    raise Refused(f"no {what}: set {secret_name} or give --secret-file or --secret-fd")


def secret_pipe(secret):
    """A pipe's reading end with the secret in it (closed for writing):
    osslsigncode reads it as -readpass /dev/fd/N."""
    read_end, write_end = os.pipe()
    try:
        os.write(write_end, secret)
    finally:
        os.close(write_end)
    return read_end


# --- the inputs -------------------------------------------------------------------

def check_inputs(args):
    """The files the command line names: found and readable, the program a
    Windows program file (unless --detached), OUT a new file's name (a
    folder takes the program's own name) that is not the program. Returns
    the signed file's path."""
    program, out = args.program, args.out
    if not (os.path.isfile(program) and os.access(program, os.R_OK)):
        raise Refused(f"{'file' if args.detached else 'program file'} not found: {program}")
    with open(program, "rb") as f:
        if f.read(2) != b"MZ" and not args.detached:
            raise Refused(f"{program} is not a Windows program file (no MZ header)")
    # An existing folder takes the signed file under the program's own name.
    if os.path.isdir(out):
        out = os.path.join(out, os.path.basename(program))
    if os.path.isdir(out):
        raise Refused(f"{out} is a folder: give the signed file's name")
    out_dir = os.path.dirname(out) or "."
    if not os.path.isdir(out_dir):
        raise Refused(f"the folder for the signed file does not exist: {out_dir}")
    if os.path.exists(out) and os.path.samefile(out, program):
        raise Refused(f"the signed file must not replace the program file ({program}): the build output stays "
                      f"unsigned")
    files = [getattr(args, option) for option in FILE_OPTIONS]
    for path in [f for f in files if f] + args.ca + args.crl:
        if not (os.path.isfile(path) and os.access(path, os.R_OK)):
            raise Refused(f"file not found: {path}")
    return out


def timestamp_wait(text):
    if not (text.isdigit() and 1 <= len(text) <= 4 and text[0] != "0"):
        raise Refused(f"--timestamp-wait must be a number of seconds (1-9999), found '{text}'")
    return int(text)


# --- signing ----------------------------------------------------------------------

def osslsigncode_sign(args, mode, secret, program, out, chain_file):
    """Signs once, without a time stamp (a token signs exactly once)."""
    descriptor = secret_pipe(secret)
    try:
        argv = ["osslsigncode", "sign", "-h", "sha256", "-readpass", f"/dev/fd/{descriptor}"]
        if mode == "pkcs12":
            argv += ["-pkcs12", args.pkcs12]
        else:
            argv += ["-pkcs11engine", args.pkcs11_engine, "-pkcs11module", args.pkcs11_module,
                     "-certs", chain_file, "-key", args.pkcs11_key]
        if args.description is not None:
            argv += ["-n", args.description]
        if args.url is not None:
            argv += ["-i", args.url]
        argv += ["-in", program, "-out", out]
        return run(argv, env=common.token_environment(args.token_env), pass_fds=(descriptor,))
    finally:
        os.close(descriptor)


def sign_failure(log, args, mode, subject, tool="osslsigncode"):
    key = args.pkcs11_key or f"in {args.pkcs12}"
    if "key values mismatch" in log or "consistency of a private key" in log:
        return f"the certificate '{subject}' does not match the key {key}"
    if mode == "pkcs11" and ("PIN incorrect" in log or "Login failed" in log):
        return f"the token refused the PIN for {args.pkcs11_key}"
    if mode == "pkcs11" and ("private key was not found" in log or "Failed to load private key" in log):
        return f"no such key on the token: {args.pkcs11_key}"
    return f"{tool} could not sign: {signature.first_failure(log)}"


def stamp(signed, url, wait, work, roots):
    """The signed file with a time stamp from url, asked at most
    TIMESTAMP_TRIES times within wait seconds. Returns (path, None) or
    (None, why it failed)."""
    deadline = time.monotonic() + wait
    why = None
    for attempt in range(TIMESTAMP_TRIES):
        left = deadline - time.monotonic()
        if attempt and left < 1:
            break
        out = signature.fresh_path(work, "stamped")
        try:
            result = run(["osslsigncode", "add", "-h", "sha256", "-ts", url, "-in", signed, "-out", out],
                         env=child_environment(keep=common.PROXY_ENVIRONMENT), timeout=left)
        except subprocess.TimeoutExpired:
            return None, f"the time-stamp server {url} did not answer within {wait} seconds"
        if result.returncode == 0 and os.path.isfile(out):
            checked = signature.verify(out, roots, [], False, work)
            if checked.outcome == "ok" and checked.timestamp is not None:
                return out, None
            reason = checked.message if checked.outcome != "ok" else "the signed file carries none"
            return None, f"the time stamp from {url} does not verify: {reason}"
        detail = next((line.strip() for line in result.stdout.splitlines()
                       if "HTTP failure" in line or "Connection refused" in line), None) or \
            signature.first_failure(result.stdout)
        why = f"the time-stamp server {url} did not answer with a time stamp: {detail}"
        if attempt + 1 < TIMESTAMP_TRIES:
            time.sleep(min(1.0, max(0.0, deadline - time.monotonic())))
    return None, why + f" ({attempt + 1} tries)"


def stamp_by_servers(urls, ask):
    """ask(url) -> (stamped file, None) or (None, why) for each server in
    turn until one gives a time stamp: (stamped file, its server); Refused
    when none does."""
    failures = []
    for url in urls:
        stamped, why = ask(url)
        if stamped is not None:
            for earlier in failures:
                sys.stderr.write(f"{NAME}: warning: {earlier}; the next server was asked\n")
            return stamped, url
        failures.append(why)
    if len(failures) == 1:
        raise Refused(failures[0])
    raise Refused("no time-stamp server gave a time stamp: " + "; ".join(failures))


def final_check(checked):
    """The verdict on what was signed, with revocation: refused when revoked
    or bad, a warning when revocation could not be checked."""
    if checked.outcome == "revoked":
        raise Refused(checked.message)
    if checked.outcome == "bad":
        raise Refused(f"the signed file does not verify: {checked.message}")
    if checked.outcome == "revocation-unknown":
        sys.stderr.write(f"{NAME}: warning: {checked.message}\n")


# --- a detached signature ---------------------------------------------------------

OPENSSL_ENGINE_CONFIG = """\
openssl_conf = openssl_init
[openssl_init]
engines = engine_section
[engine_section]
pkcs11 = pkcs11_section
[pkcs11_section]
engine_id = pkcs11
dynamic_path = {engine}
MODULE_PATH = {module}
init = 0
"""


def cms_sign(args, mode, secret, path, out, chain, private):
    """path's detached CMS signature (SHA-256, DER) into out, by openssl cms:
    the key from the PKCS#12 file or the token, the password or PIN through
    a pipe."""
    leaf = os.path.join(private, "signer.pem")
    with open(leaf, "wb") as f:
        f.write(certs.pem_bytes(chain[:1]))
    argv = ["openssl", "cms", "-sign", "-binary", "-md", "sha256", "-nosmimecap", "-in", path, "-signer", leaf,
            "-outform", "DER", "-out", out]
    if chain[1:]:
        rest = os.path.join(private, "chain-rest.pem")
        with open(rest, "wb") as f:
            f.write(certs.pem_bytes(chain[1:]))
        argv += ["-certfile", rest]
    env = common.token_environment(args.token_env)
    if mode == "pkcs12":
        # Older exports' RC2-40 and 3DES need OpenSSL's legacy provider.
        argv += ["-inkey", args.pkcs12, "-provider", "legacy", "-provider", "default"]
    else:
        config = os.path.join(private, "openssl.cnf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(OPENSSL_ENGINE_CONFIG.format(engine=args.pkcs11_engine, module=args.pkcs11_module))
        env["OPENSSL_CONF"] = config
        argv += ["-engine", "pkcs11", "-keyform", "engine", "-inkey", args.pkcs11_key]
    descriptor = secret_pipe(secret)
    try:
        return run(argv + ["-passin", f"fd:{descriptor}"], env=env, pass_fds=(descriptor,))
    finally:
        os.close(descriptor)


def proxied_opener():
    """An opener that takes the proxy from the variables osslsigncode's
    requests take it from (common.PROXY_ENVIRONMENT; no_proxy is read by
    urllib itself), and from no other."""
    def first(*names):
        return next((os.environ[name] for name in names if os.environ.get(name)), None)
    proxies = {"http": first("http_proxy"), "https": first("https_proxy", "HTTPS_PROXY")}
    return urllib.request.build_opener(urllib.request.ProxyHandler(
        {scheme: proxy for scheme, proxy in proxies.items() if proxy}))


def time_stamp_token(url, digest, wait):
    """An RFC 3161 token (DER ContentInfo) from url over the SHA-256 digest,
    or raises ValueError with why not."""
    nonce = random_numbers.randbits(63)
    request = tsp.TimeStampReq({
        "version": 1,
        "message_imprint": {"hash_algorithm": {"algorithm": "sha256"}, "hashed_message": digest},
        "nonce": nonce, "cert_req": True}).dump()
    asked = urllib.request.Request(url, data=request, headers={"Content-Type": "application/timestamp-query"})
    try:
        with proxied_opener().open(asked, timeout=wait) as answer:
            body = answer.read(1 << 20)
    except (urllib.error.URLError, OSError) as error:
        reason = getattr(error, "reason", error)
        raise ValueError(f"the time-stamp server {url} did not answer with a time stamp: {reason}") from None
    try:
        response = tsp.TimeStampResp.load(body, strict=True)
        status = response["status"]["status"].native
        token = response["time_stamp_token"]
        if status not in ("granted", "granted_with_mods") or not token:
            raise ValueError(f"status {status}")
        info = token["content"]["encap_content_info"]["content"].parsed
        if info["nonce"].native != nonce or info["message_imprint"]["hashed_message"].native != digest:
            raise ValueError("the answer is not for this request")
        return token
    except (ValueError, TypeError, KeyError) as error:
        raise ValueError(f"the time-stamp server {url} did not answer with a time stamp: {error}") from None


def add_time_stamp(der, token):
    """The CMS signature der with token as its unsigned attribute
    id-aa-timeStampToken (the signed bytes unchanged)."""
    info = cms.ContentInfo.load(der)
    signer_info = info["content"]["signer_infos"][0]
    attributes = [a for a in (signer_info["unsigned_attrs"] or [])]
    attributes.append(cms.CMSAttribute({"type": "signature_time_stamp_token", "values": [token]}))
    signer_info["unsigned_attrs"] = cms.CMSAttributes(attributes)
    return info.dump(force=False)


def stamp_detached(path, signed, url, wait, private, roots):
    """signed (a detached signature of path) with a time stamp from url over
    its signature value: (stamped file, None) or (None, why)."""
    with open(signed, "rb") as f:
        der = f.read()
    value = cms.ContentInfo.load(der)["content"]["signer_infos"][0]["signature"].native
    started = time.monotonic()
    token, why = None, None
    for attempt in range(TIMESTAMP_TRIES):
        left = wait - (time.monotonic() - started)
        if attempt and left < 1:
            break
        try:
            token = time_stamp_token(url, hashlib.sha256(value).digest(), max(left, 0.1))
            break
        except ValueError as error:
            why = str(error)
            if "timed out" in why:
                return None, f"the time-stamp server {url} did not answer within {wait} seconds"
    if token is None:
        return None, why
    out = signature.fresh_path(private, "stamped")
    with open(out, "wb") as f:
        f.write(add_time_stamp(der, token))
    checked = signature.verify_detached(path, out, roots, [], False)
    if checked.outcome != "ok" or checked.timestamp is None:
        return None, f"the time stamp from {url} does not verify: {checked.message}"
    return out, None


def sign_detached(args, mode, secret, path, chain, roots, wait, private):
    """path's detached signature, time-stamped when servers are given, and
    checked: (signature file, the server that stamped it or None)."""
    signed = os.path.join(private, "signature.p7s")
    result = cms_sign(args, mode, secret, path, signed, chain, private)
    if result.returncode != 0 or not os.path.isfile(signed):
        raise Refused(sign_failure(result.stdout, args, mode, certs.name(chain[0]), "openssl"))
    checked = signature.verify_detached(path, signed, roots, [], False)
    if checked.outcome != "ok":
        raise Refused(f"the signature does not verify: {checked.message}")
    final, stamped_by = signed, None
    if args.timestamp:
        final, stamped_by = stamp_by_servers(args.timestamp,
                                             lambda url: stamp_detached(path, signed, url, wait, private, roots))
    final_check(signature.verify_detached(path, final, roots, args.crl, True))
    return final, stamped_by


def sign_program(args, mode, secret, program, chain_file, subject, roots, wait, private):
    """The program signed with Authenticode (osslsigncode), time-stamped when
    servers are given, and checked: (signed file, the server that stamped it
    or None)."""
    signed = os.path.join(private, "signed.exe")
    result = osslsigncode_sign(args, mode, secret, program, signed, chain_file)
    if result.returncode != 0 or not os.path.isfile(signed):
        raise Refused(sign_failure(result.stdout, args, mode, subject))
    checked = signature.verify(signed, roots, [], False, private)
    if checked.outcome != "ok":
        raise Refused(f"the signed file does not verify: {checked.message}")

    final, stamped_by = signed, None
    if args.timestamp:
        final, stamped_by = stamp_by_servers(args.timestamp, lambda url: stamp(signed, url, wait, private, roots))
    final_check(signature.verify(final, roots, args.crl, True, private))
    return final, stamped_by


def key_mode(args):
    """"pkcs12" or "pkcs11": the kind of key the options name, refused when
    they name both, or a token without all it needs, or a PIN in its URI."""
    if args.pkcs12 is not None:
        if args.pkcs11_module is not None or args.pkcs11_key is not None:
            raise Refused("give either --pkcs12 or --pkcs11-module with --pkcs11-key, not both")
        return "pkcs12"
    if args.pkcs11_module is None and args.pkcs11_key is None:
        raise usage_error("no key: give --pkcs12, or --pkcs11-module with --pkcs11-key and --cert")
    if args.pkcs11_module is None or args.pkcs11_key is None or args.cert is None:
        raise Refused("a token needs --pkcs11-module, --pkcs11-key and --cert")
    if not args.pkcs11_key.startswith("pkcs11:"):
        raise Refused(f"--pkcs11-key must be a pkcs11: URI, found '{args.pkcs11_key}'")
    if "pin-value=" in args.pkcs11_key or "pin-source=" in args.pkcs11_key:
        raise Refused("--pkcs11-key must not carry the PIN (it would be on a command line): use SIGN_PIN, "
                      "--secret-file or --secret-fd")
    return "pkcs11"


def check_tools(args, mode):
    """The programs signing runs, and the revocation lists, before the secret is read."""
    if mode == "pkcs11" and not os.path.isfile(args.pkcs11_engine):
        raise Refused(f"OpenSSL's pkcs11 engine not found: {args.pkcs11_engine} "
                      f"(package libengine-pkcs11-openssl)")
    tool = "openssl" if args.detached else "osslsigncode"
    if shutil.which(tool, path=child_environment()["PATH"]) is None:
        raise Refused(f"{tool} is not installed")
    for path in args.crl:
        certs.read_crl_file(path)


def trust_file(args, chain, private):
    """What the signature and the time stamp may chain to, as one PEM file
    in private: the system's roots, those given with --ca, and the roots of
    the vendor's own chain."""
    trust = os.path.join(private, "trust.pem")
    extra = certs.ca_certificates(args.ca) + [c for c in chain if certs.is_self_signed(c)]
    with open(trust, "wb") as f:
        with open(signature.SYSTEM_ROOTS, "rb") as system:
            f.write(system.read())
        f.write(certs.pem_bytes(extra))
    return trust


def write_beside(final, out):
    """final copied to out through a temporary file beside it, renamed only
    when complete; removed on every other way out."""
    handle, partial = tempfile.mkstemp(prefix="." + os.path.basename(out) + ".signing.",
                                       dir=os.path.dirname(out) or ".")
    try:
        with os.fdopen(handle, "wb") as f, open(final, "rb") as source:
            shutil.copyfileobj(source, f)
        os.chmod(partial, 0o644)
        os.replace(partial, out)
        partial = None
    finally:
        if partial is not None and os.path.lexists(partial):
            os.unlink(partial)


def sign(argv):
    from_environment = take_secrets_from_environment()
    args = parse(argv)
    wait = timestamp_wait(args.timestamp_wait)
    for name in args.token_env:
        common.token_variable(name)
    mode = key_mode(args)
    out = check_inputs(args)
    check_tools(args, mode)
    secret = secret_for(args, from_environment, mode)

    private = private_folder("sign")
    try:
        # The certificate and the key: the chain with the signing certificate
        # first, its own roots, and the signer's name.
        chain = certs.pkcs12_chain(args.pkcs12, secret) if mode == "pkcs12" else certs.file_chain(args.cert)
        subject = certs.name(chain[0])
        chain_file = os.path.join(private, "chain.pem")
        with open(chain_file, "wb") as f:
            f.write(certs.pem_bytes(chain))
        roots = [trust_file(args, chain, private)]
        if args.detached:
            final, stamped_by = sign_detached(args, mode, secret, args.program, chain, roots, wait, private)
        else:
            final, stamped_by = sign_program(args, mode, secret, args.program, chain_file, subject, roots, wait,
                                             private)
        write_beside(final, out)
    finally:
        shutil.rmtree(private, ignore_errors=True)
    stamp_note = f", time stamp from {stamped_by}" if stamped_by else ""
    kind = "detached CMS signature, " if args.detached else ""
    print(f"{NAME}: signed {out} ({kind}SHA-256, by '{subject}'{stamp_note})")
    print(f"{NAME}: the signing certificate's SHA-256 fingerprint: {certs.fingerprint_shown(chain[0])}")
    return 0


def main(argv):
    os.umask(0o077)

    def body():
        try:
            return sign(argv)
        except OSError as error:
            raise Refused(f"{error.filename}: {error.strerror}") from None
    main_wrapper(NAME, body)
