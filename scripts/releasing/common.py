"""What the release commands share: how they end (exit statuses and
messages), the environment their children get, and how a child is run:
in a process group of its own, which an interrupted command (INT, TERM or
HUP) sends TERM, waits up to STOP_WAIT seconds for and then kills, so
that the child's own clean-up runs and nothing it started outlives the
command."""
import argparse
import errno
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

# Exit statuses, the same for every release command.
OK = 0
REFUSED = 1          # refused, failed, or "not this source's build"
USAGE = 2
CANNOT_CONCLUDE = 3  # never a pass: the check could not finish here
INTERRUPTED = 130


class Refused(Exception):
    """Ends the command with status 1 and "NAME: error: MESSAGE"."""
    status = REFUSED


class UsageError(Exception):
    status = USAGE


class CannotConclude(Exception):
    status = CANNOT_CONCLUDE


class ArgumentParser(argparse.ArgumentParser):
    """argparse's parser as the release commands use it: a bad command line
    is a UsageError (status 2) with argparse's words and error_suffix after
    them; help_text, when given, is what --help prints (else argparse's
    own)."""

    def __init__(self, *args, help_text=None, error_suffix="", **options):
        self.help_text, self.error_suffix = help_text, error_suffix
        super().__init__(*args, **options)

    def error(self, message):
        raise UsageError(message + self.error_suffix)

    def print_help(self, file=None):
        if self.help_text is None:
            super().print_help(file)
        else:
            (file or sys.stdout).write(self.help_text)


# The tools the release records name, run as Debian's packages install
# them: a build of one in /usr/local, or a look-alike earlier in the
# caller's PATH, never runs in their place.
GIT = "/usr/bin/git"
CMAKE = "/usr/bin/cmake"
XORRISO = "/usr/bin/xorriso"
DPKG_QUERY = "/usr/bin/dpkg-query"

# The variables a child of a release command may see, whatever the caller's
# environment holds: no secret (SIGN_PASSWORD, SIGN_PIN), no compiler or
# linker flags, no locale that renames files, a PATH of Debian's folders
# only (what the tools start, a compiler say, is Debian's too). A command
# adds what one child needs (a token's configuration, say) by name.
BASE_ENVIRONMENT = {
    "PATH": "/usr/bin:/bin:/usr/sbin:/sbin",
    "LC_ALL": "C.UTF-8",
    "LANG": "C.UTF-8",
    "TZ": "UTC",
}


# What a token's PKCS#11 module may read of the caller's environment (its
# configuration, a home and a folder for its own files), extended by
# --token-env NAME; and what the time-stamp requests take of it (libcurl's
# proxy settings).
TOKEN_ENVIRONMENT = ("HOME", "SOFTHSM2_CONF", "TMPDIR")
PROXY_ENVIRONMENT = ("https_proxy", "HTTPS_PROXY", "http_proxy", "no_proxy", "NO_PROXY")
# The password or PIN by the kind of key (a PKCS#12 file, a PKCS#11 token):
# the variable the caller may give it in, and its name in messages.
SECRETS = {"pkcs12": ("SIGN_PASSWORD", "password"), "pkcs11": ("SIGN_PIN", "PIN")}
SECRET_NAMES = tuple(variable for variable, _ in SECRETS.values())
# How long the children of a command that is interrupted have to end after
# a TERM, before they are killed.
STOP_WAIT = 5.0
# How long a process killed with KILL may take to end (it runs nothing more).
KILL_WAIT = 5.0


def token_variable(name):
    """A name given with --token-env: a variable name, and not a secret's."""
    if not re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*", name):
        raise UsageError("--token-env takes the name of an environment variable, found %r" % name)
    if name in SECRET_NAMES or (name.endswith("_FD") and name[:-3] in SECRET_NAMES):
        raise UsageError("--token-env %s: the password or PIN never reaches a child's environment" % name)
    return name


def child_environment(keep=(), **extra):
    """BASE_ENVIRONMENT, plus the caller's values of the names in keep (when
    set), plus extra."""
    env = dict(BASE_ENVIRONMENT)
    for name in keep:
        if name in os.environ:
            env[name] = os.environ[name]
    env.update(extra)
    return env


def token_environment(token_env=(), keep=()):
    """The environment of a child that loads a token's module:
    child_environment with the caller's TOKEN_ENVIRONMENT, the names given
    with --token-env and those of keep."""
    return child_environment(keep=TOKEN_ENVIRONMENT + tuple(token_env) + tuple(keep))


def in_words(names):
    """"A, B and C": names as the help texts list them."""
    names = list(names)
    return names[0] if len(names) == 1 else "%s and %s" % (", ".join(names[:-1]), names[-1])


def installed_packages(patterns):
    """[(package, version)] of the Debian packages installed here whose
    names match the patterns (dpkg-query's, "libisofs*"), as dpkg knows them
    now: one for each version installed (a package installed for two
    architectures at one version, once), sorted by name and version."""
    result = subprocess.run([DPKG_QUERY, "-W", "-f=${db:Status-Abbrev}\t${Package}\t${Version}\n", "--"]
                            + list(patterns), env=child_environment(), stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    found = set()
    for line in result.stdout.splitlines():
        fields = line.split("\t")
        if len(fields) == 3 and fields[0].startswith("ii") and fields[2]:
            found.add((fields[1], fields[2]))
    return sorted(found, key=lambda item: (item[0].encode(), item[1].encode()))


def shown(path):
    """A path for a message: as it is, undecodable bytes escaped."""
    return os.fsdecode(path).encode("utf-8", "backslashreplace").decode("utf-8")


def _group_runs(group):
    """Whether a process of the group still runs (one that has ended and
    waits to be reaped does not count)."""
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry, "rb") as stat:
                fields = stat.read().rsplit(b")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if len(fields) > 2 and fields[0] != b"Z" and int(fields[2]) == group:
            return True
    return False


def stop_group(child, wait=STOP_WAIT):
    """Ends the child started in a process group of its own and everything
    in that group: TERM, up to wait seconds for them to end (the command's
    own clean-up runs), then KILL for whatever is left."""
    try:
        os.killpg(child.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    deadline = time.monotonic() + wait
    try:
        child.wait(timeout=wait)
    except subprocess.TimeoutExpired:
        pass
    while time.monotonic() < deadline and _group_runs(child.pid):
        time.sleep(0.05)
    try:
        os.killpg(child.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    child.wait()
    # A killed process ends only when the kernel next runs it, which on a
    # busy machine is after kill() returned: wait for the group's last one,
    # so that none is left when this returns.
    deadline = time.monotonic() + KILL_WAIT
    while _group_runs(child.pid) and time.monotonic() < deadline:
        time.sleep(0.01)


def popen(argv, **options):
    """subprocess.Popen with the child in a process group of its own: a
    Ctrl-C at the terminal reaches this command alone, which then stops the
    child's whole group (stop_group)."""
    return subprocess.Popen(argv, process_group=0, **options)


def run(argv, *, env=None, cwd=None, timeout=None, stdin=subprocess.DEVNULL, pass_fds=()):
    """Runs argv in a process group of its own (popen), its output and
    errors captured together as text. Returns the CompletedProcess; on
    timeout (seconds), an interrupt or any error the child's group is
    stopped (stop_group) and the exception goes on (subprocess.TimeoutExpired
    for the timeout). env defaults to child_environment()."""
    if env is None:
        env = child_environment()
    with popen(argv, env=env, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE,
               stderr=subprocess.STDOUT, pass_fds=pass_fds) as child:
        try:
            out, _ = child.communicate(timeout=timeout)
        except BaseException:
            stop_group(child)
            raise
        return subprocess.CompletedProcess(argv, child.returncode, out.decode("utf-8", "replace"), None)


def own_trouble(output):
    """Whether a tool's output says that this machine, not its input, made
    it fail (a full disk or quota, no memory)."""
    return any(words in output for words in ("No space left on device", "Disk quota exceeded",
                                             "Cannot allocate memory", "Out of memory"))


def oserror_words(error):
    """An OSError as a message: the file and the system's words."""
    name = shown(error.filename) if error.filename is not None else ""
    words = "%s: %s" % (name, error.strerror) if name else str(error.strerror or error)
    if error.errno in (errno.ENOSPC, errno.EDQUOT):
        words += " (the temporary folder is %s: give it room, or set TMPDIR to a folder that has it)" % (
            os.environ.get("TMPDIR") or "/tmp")
    return words


def private_folder(prefix):
    """A new folder only this user can read (mode 0700)."""
    return tempfile.mkdtemp(prefix=prefix + ".", dir=os.environ.get("TMPDIR") or "/tmp")


def main_wrapper(name, body):
    """Runs body() and ends the process: its return value (default 0) as the
    status; Refused, UsageError and CannotConclude as their status with the
    message; SIGINT, SIGTERM and SIGHUP as 128 + the signal, after the
    finally-blocks of body have run (they remove what it made)."""
    def on_signal(number, _frame):
        # The first one ends the command; those that follow while it stops
        # its children and removes its folders are not heeded.
        for other in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            signal.signal(other, signal.SIG_IGN)
        raise KeyboardInterrupt(number)
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, on_signal)
    try:
        status = body()
    except Refused as error:
        sys.stderr.write("%s: error: %s\n" % (name, error))
        status = REFUSED
    except CannotConclude as error:
        sys.stderr.write("%s: cannot conclude: %s\n" % (name, error))
        status = CANNOT_CONCLUDE
    except UsageError as error:
        sys.stderr.write("%s: error: %s\n" % (name, error))
        status = USAGE
    except KeyboardInterrupt as interrupt:
        number = interrupt.args[0] if interrupt.args else signal.SIGINT
        sys.stderr.write("%s: interrupted; nothing was made\n" % name)
        status = 128 + int(number)
    sys.stdout.flush()
    sys.exit(status or OK)
