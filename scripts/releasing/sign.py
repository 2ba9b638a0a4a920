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
                         besides HOME, SOFTHSM2_CONF and TMPDIR; repeatable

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
"""

VALUE_OPTIONS = ("--pkcs12", "--pkcs11-module", "--pkcs11-key", "--cert", "--pkcs11-engine", "--timestamp",
                 "--timestamp-wait", "--description", "--url", "--secret-file", "--secret-fd", "--ca", "--crl",
                 "--token-env")
REPEATABLE = ("--timestamp", "--ca", "--crl", "--token-env")
DEFAULT_ENGINE = "/usr/lib/x86_64-linux-gnu/engines-3/pkcs11.so"
TIMESTAMP_TRIES = 2
SECRET_NAMES = common.SECRET_NAMES


def usage_error(message):
    return UsageError(message + "\n\n" + USAGE)


def parse(argv):
    options = {name: [] for name in REPEATABLE}
    args = []
    i = 0
    while i < len(argv):
        arg = argv[i]
        if arg in VALUE_OPTIONS:
            if i + 1 >= len(argv):
                raise usage_error(f"{arg} needs a value")
            if arg in REPEATABLE:
                options[arg].append(argv[i + 1])
            else:
                options[arg] = argv[i + 1]
            i += 2
        elif arg == "--detached":
            options[arg] = True
            i += 1
        elif arg in ("-h", "--help"):
            sys.stdout.write(USAGE)
            raise SystemExit(0)
        elif arg == "--":
            args += argv[i + 1:]
            break
        elif arg.startswith("-") and arg != "-":
            raise usage_error(f"unknown option {arg}")
        else:
            args.append(arg)
            i += 1
    if len(args) != 2:
        raise usage_error("give the program file and the signed file to write")
    return options, args[0], args[1]


# --- the secret -------------------------------------------------------------------

def take_secrets_from_environment():
    """Takes SIGN_PASSWORD and SIGN_PIN out of this process's environment
    (before any child starts), with those scripts/sign.sh handed over on a
    descriptor (SIGN_PASSWORD_FD, SIGN_PIN_FD) so that not even this
    interpreter's environment held them. Returns {name: bytes}."""
    found = {}
    for secret_name in SECRET_NAMES:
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


def secret_for(options, from_environment, secret_name, what):
    if options.get("--secret-fd") is not None and options.get("--secret-file") is not None:
        raise usage_error("give the secret by --secret-file or by --secret-fd, not both")
    if options.get("--secret-fd") is not None:
        text = options["--secret-fd"]
        if not text.isdigit() or int(text) < 3:
            raise Refused(f"--secret-fd must be the number of an inherited descriptor (3 or more), found '{text}'")
        try:
            return first_line(read_descriptor(int(text)))
        except OSError as error:
            raise Refused(f"--secret-fd {text}: cannot read the descriptor: {error.strerror}") from None
    if options.get("--secret-file") is not None:
        with open(options["--secret-file"], "rb") as f:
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

def check_inputs(options, program, out):
    if not (os.path.isfile(program) and os.access(program, os.R_OK)):
        raise Refused(f"{'file' if options.get('--detached') else 'program file'} not found: {program}")
    with open(program, "rb") as f:
        if f.read(2) != b"MZ" and not options.get("--detached"):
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
    files = [options.get(o) for o in ("--pkcs12", "--pkcs11-module", "--cert", "--secret-file")]
    for path in [f for f in files if f] + options["--ca"] + options["--crl"]:
        if not (os.path.isfile(path) and os.access(path, os.R_OK)):
            raise Refused(f"file not found: {path}")
    return out


def timestamp_wait(text):
    if not (text.isdigit() and 1 <= len(text) <= 4 and text[0] != "0"):
        raise Refused(f"--timestamp-wait must be a number of seconds (1-9999), found '{text}'")
    return int(text)


# --- signing ----------------------------------------------------------------------

def osslsigncode_sign(options, mode, secret, program, out, chain_file):
    """Signs once, without a time stamp (a token signs exactly once)."""
    descriptor = secret_pipe(secret)
    try:
        argv = ["osslsigncode", "sign", "-h", "sha256", "-readpass", f"/dev/fd/{descriptor}"]
        if mode == "pkcs12":
            argv += ["-pkcs12", options["--pkcs12"]]
        else:
            argv += ["-pkcs11engine", options["--pkcs11-engine"], "-pkcs11module", options["--pkcs11-module"],
                     "-certs", chain_file, "-key", options["--pkcs11-key"]]
        if options.get("--description") is not None:
            argv += ["-n", options["--description"]]
        if options.get("--url") is not None:
            argv += ["-i", options["--url"]]
        argv += ["-in", program, "-out", out]
        keep = common.TOKEN_ENVIRONMENT + tuple(options["--token-env"])
        return run(argv, env=child_environment(keep=keep), pass_fds=(descriptor,))
    finally:
        os.close(descriptor)


def sign_failure(log, options, mode, subject, tool="osslsigncode"):
    key = options.get("--pkcs11-key") or f"in {options.get('--pkcs12')}"
    if "key values mismatch" in log or "consistency of a private key" in log:
        return f"the certificate '{subject}' does not match the key {key}"
    if mode == "pkcs11" and ("PIN incorrect" in log or "Login failed" in log):
        return f"the token refused the PIN for {options['--pkcs11-key']}"
    if mode == "pkcs11" and ("private key was not found" in log or "Failed to load private key" in log):
        return f"no such key on the token: {options['--pkcs11-key']}"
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


def cms_sign(options, mode, secret, path, out, chain, private):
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
    env = child_environment(keep=common.TOKEN_ENVIRONMENT + tuple(options["--token-env"]))
    if mode == "pkcs12":
        # Older exports' RC2-40 and 3DES need OpenSSL's legacy provider.
        argv += ["-inkey", options["--pkcs12"], "-provider", "legacy", "-provider", "default"]
    else:
        config = os.path.join(private, "openssl.cnf")
        with open(config, "w", encoding="utf-8") as f:
            f.write(OPENSSL_ENGINE_CONFIG.format(engine=options["--pkcs11-engine"],
                                                 module=options["--pkcs11-module"]))
        env["OPENSSL_CONF"] = config
        argv += ["-engine", "pkcs11", "-keyform", "engine", "-inkey", options["--pkcs11-key"]]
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


def sign_detached(options, mode, secret, path, chain, roots, wait, private):
    """path's detached signature, time-stamped when servers are given, and
    checked: (signature file, the server that stamped it or None)."""
    signed = os.path.join(private, "signature.p7s")
    result = cms_sign(options, mode, secret, path, signed, chain, private)
    if result.returncode != 0 or not os.path.isfile(signed):
        raise Refused(sign_failure(result.stdout, options, mode, certs.name(chain[0]), "openssl"))
    checked = signature.verify_detached(path, signed, roots, [], False)
    if checked.outcome != "ok":
        raise Refused(f"the signature does not verify: {checked.message}")
    final, stamped_by = signed, None
    if options["--timestamp"]:
        final, stamped_by = stamp_by_servers(options["--timestamp"],
                                             lambda url: stamp_detached(path, signed, url, wait, private, roots))
    final_check(signature.verify_detached(path, final, roots, options["--crl"], True))
    return final, stamped_by


def sign_program(options, mode, secret, program, chain_file, subject, roots, wait, private):
    """The program signed with Authenticode (osslsigncode), time-stamped when
    servers are given, and checked: (signed file, the server that stamped it
    or None)."""
    signed = os.path.join(private, "signed.exe")
    result = osslsigncode_sign(options, mode, secret, program, signed, chain_file)
    if result.returncode != 0 or not os.path.isfile(signed):
        raise Refused(sign_failure(result.stdout, options, mode, subject))
    checked = signature.verify(signed, roots, [], False, private)
    if checked.outcome != "ok":
        raise Refused(f"the signed file does not verify: {checked.message}")

    final, stamped_by = signed, None
    if options["--timestamp"]:
        final, stamped_by = stamp_by_servers(options["--timestamp"],
                                             lambda url: stamp(signed, url, wait, private, roots))
    final_check(signature.verify(final, roots, options["--crl"], True, private))
    return final, stamped_by


def sign(argv):
    from_environment = take_secrets_from_environment()
    options, program, out = parse(argv)
    wait = timestamp_wait(options.get("--timestamp-wait", "60"))
    for name in options["--token-env"]:
        common.token_variable(name)
    options.setdefault("--pkcs11-engine", DEFAULT_ENGINE)
    pkcs12_file, module, key_uri = (options.get(o) for o in ("--pkcs12", "--pkcs11-module", "--pkcs11-key"))
    if pkcs12_file is not None:
        if module is not None or key_uri is not None:
            raise Refused("give either --pkcs12 or --pkcs11-module with --pkcs11-key, not both")
        mode, secret_name, what = "pkcs12", "SIGN_PASSWORD", "password"
    elif module is not None or key_uri is not None:
        if module is None or key_uri is None or options.get("--cert") is None:
            raise Refused("a token needs --pkcs11-module, --pkcs11-key and --cert")
        if not key_uri.startswith("pkcs11:"):
            raise Refused(f"--pkcs11-key must be a pkcs11: URI, found '{key_uri}'")
        if "pin-value=" in key_uri or "pin-source=" in key_uri:
            raise Refused("--pkcs11-key must not carry the PIN (it would be on a command line): use SIGN_PIN, "
                          "--secret-file or --secret-fd")
        mode, secret_name, what = "pkcs11", "SIGN_PIN", "PIN"
    else:
        raise usage_error("no key: give --pkcs12, or --pkcs11-module with --pkcs11-key and --cert")

    out = check_inputs(options, program, out)
    if mode == "pkcs11" and not os.path.isfile(options["--pkcs11-engine"]):
        raise Refused(f"OpenSSL's pkcs11 engine not found: {options['--pkcs11-engine']} "
                      f"(package libengine-pkcs11-openssl)")
    tool = "openssl" if options.get("--detached") else "osslsigncode"
    if shutil.which(tool, path=child_environment()["PATH"]) is None:
        raise Refused(f"{tool} is not installed")
    for path in options["--crl"]:
        certs.read_crl_file(path)
    secret = secret_for(options, from_environment, secret_name, what)

    private = private_folder("sign")
    partial = None
    try:
        # The certificate and the key: the chain with the signing certificate
        # first, its own roots, and the signer's name.
        if mode == "pkcs12":
            chain = certs.pkcs12_chain(pkcs12_file, secret)
        else:
            chain = certs.file_chain(options["--cert"])
        subject = certs.name(chain[0])
        chain_file = os.path.join(private, "chain.pem")
        with open(chain_file, "wb") as f:
            f.write(certs.pem_bytes(chain))
        # What the signature and the time stamp may chain to: the roots of the
        # vendor's own chain, the system's, and those given with --ca.
        trust = os.path.join(private, "trust.pem")
        extra = certs.ca_certificates(options["--ca"]) + [c for c in chain if certs.is_self_signed(c)]
        with open(trust, "wb") as f:
            with open("/etc/ssl/certs/ca-certificates.crt", "rb") as system:
                f.write(system.read())
            f.write(certs.pem_bytes(extra))
        roots = [trust]

        if options.get("--detached"):
            final, stamped_by = sign_detached(options, mode, secret, program, chain, roots, wait, private)
        else:
            final, stamped_by = sign_program(options, mode, secret, program, chain_file, subject, roots, wait,
                                             private)

        # The signed file is made beside OUT under a temporary name and renamed
        # only when complete; removed on every other way out.
        out_dir = os.path.dirname(out) or "."
        handle, partial = tempfile.mkstemp(prefix="." + os.path.basename(out) + ".signing.", dir=out_dir)
        with os.fdopen(handle, "wb") as f, open(final, "rb") as source:
            shutil.copyfileobj(source, f)
        os.chmod(partial, 0o644)
        os.replace(partial, out)
        partial = None
    finally:
        if partial is not None and os.path.lexists(partial):
            os.unlink(partial)
        shutil.rmtree(private, ignore_errors=True)
    stamp_note = f", time stamp from {stamped_by}" if stamped_by else ""
    kind = "detached CMS signature, " if options.get("--detached") else ""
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
