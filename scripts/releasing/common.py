"""What the release commands share: how they end (exit statuses and
messages), the environment their children get, and how a child is run so
that Ctrl-C reaches it and nothing it leaves outlives the command."""
import os
import signal
import subprocess
import sys
import tempfile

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


def child_environment(keep=(), **extra):
    """BASE_ENVIRONMENT, plus the caller's values of the names in keep (when
    set), plus extra."""
    env = dict(BASE_ENVIRONMENT)
    for name in keep:
        if name in os.environ:
            env[name] = os.environ[name]
    env.update(extra)
    return env


def run(argv, *, env=None, cwd=None, timeout=None, stdin=subprocess.DEVNULL, pass_fds=()):
    """Runs argv in this process group (a Ctrl-C at the terminal reaches it
    too), its output and errors captured together as text. Returns the
    CompletedProcess; raises subprocess.TimeoutExpired after killing it when
    timeout (seconds) passes. env defaults to child_environment()."""
    if env is None:
        env = child_environment()
    with subprocess.Popen(argv, env=env, cwd=cwd, stdin=stdin, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, pass_fds=pass_fds) as child:
        try:
            out, _ = child.communicate(timeout=timeout)
        except BaseException:
            child.kill()
            child.wait()
            raise
        return subprocess.CompletedProcess(argv, child.returncode, out.decode("utf-8", "replace"), None)


def own_trouble(output):
    """Whether a tool's output says that this machine, not its input, made
    it fail (a full disk or quota, no memory)."""
    return any(words in output for words in ("No space left on device", "Disk quota exceeded",
                                             "Cannot allocate memory", "Out of memory"))


def oserror_words(error):
    """An OSError as a message: the file and the system's words."""
    name = error.filename if error.filename is not None else ""
    name = os.fsdecode(name).encode("utf-8", "backslashreplace").decode("utf-8")
    return "%s: %s" % (name, error.strerror) if name else str(error.strerror or error)


def private_folder(prefix):
    """A new folder only this user can read (mode 0700)."""
    return tempfile.mkdtemp(prefix=prefix + ".", dir=os.environ.get("TMPDIR") or "/tmp")


def main_wrapper(name, body):
    """Runs body() and ends the process: its return value (default 0) as the
    status; Refused, UsageError and CannotConclude as their status with the
    message; SIGINT, SIGTERM and SIGHUP as 128 + the signal, after the
    finally-blocks of body have run (they remove what it made)."""
    def on_signal(number, _frame):
        raise KeyboardInterrupt(number)
    for number in (signal.SIGTERM, signal.SIGHUP):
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
