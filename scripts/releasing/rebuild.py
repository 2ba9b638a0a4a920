"""The rebuild of a release's commit, decided by the source alone.

The environment of every child is built from a stated list
(common.child_environment: a fixed PATH, LC_ALL/LANG C.UTF-8, TZ UTC) plus
a private empty HOME and git told to read no system or global configuration
(GIT_CONFIG_NOSYSTEM=1, GIT_CONFIG_GLOBAL=/dev/null): nothing of the
checker's CFLAGS, CXXFLAGS, LDFLAGS, RCFLAGS, CPPFLAGS, MAKEFLAGS, CMAKE_*,
GIT_* or ~/.gitconfig (core.autocrlf would change the checked-out files)
reaches the clone, the configure step or the compilers.

The version values reach CMake through an initial-cache file of bracket
arguments, each bracket's level chosen so that the value never holds its
closing sequence: any text configure accepts (brackets, quotes, "$",
backslashes, ";", non-ASCII) is given as it is."""
import os
import subprocess

from . import common
from .common import CannotConclude, Refused

# The cache variables of a build and the version information's string that
# holds each one's value.
CACHE_VALUES = [
    ("LAUNCHER_FILE_VERSION", "FileVersion"),
    ("LAUNCHER_PRODUCT_VERSION", "ProductVersion"),
    ("LAUNCHER_PRODUCT_NAME", "ProductName"),
    ("LAUNCHER_COMPANY_NAME", "CompanyName"),
    ("LAUNCHER_FILE_DESCRIPTION", "FileDescription"),
    ("LAUNCHER_COPYRIGHT", "LegalCopyright"),
    ("LAUNCHER_OUTPUT_NAME", "InternalName"),
]


def environment(home):
    """The environment of the rebuild's children; home is a private empty folder."""
    return common.child_environment(HOME=home, GIT_CONFIG_NOSYSTEM="1", GIT_CONFIG_GLOBAL="/dev/null")


def bracket(value):
    """value as a CMake bracket argument that gives it back unchanged."""
    if value.startswith("\n") or value.startswith("\r"):
        # A bracket argument drops a line break right after its opening.
        raise ValueError("a value that starts with a line break")
    level = 0
    while True:
        closing = "]" + "=" * level + "]"
        # The first closing sequence must be the one after the value (a value
        # ending in "]" followed by "]]" would otherwise close early).
        if (value + closing).find(closing) == len(value):
            return "[" + "=" * level + "[" + value + closing
        level += 1


def initial_cache(values, banner, icon):
    """The text of a CMake initial-cache file (cmake -C) that sets the build's
    values (a dict of version-information strings) and pictures (paths)."""
    lines = ["# The values of the release being rebuilt."]
    for variable, name in CACHE_VALUES:
        if name not in values:
            raise Refused("the program's version information has no %s, which the rebuild needs" % name)
        lines.append("set(%s %s CACHE STRING \"\" FORCE)" % (variable, bracket(values[name])))
    lines.append("set(LAUNCHER_BANNER %s CACHE FILEPATH \"\" FORCE)" % bracket(banner))
    lines.append("set(LAUNCHER_ICON %s CACHE FILEPATH \"\" FORCE)" % bracket(icon))
    return "\n".join(lines) + "\n"


def installed_versions(package):
    """The versions of the Debian package installed here, one for each
    architecture it is installed for (libstdc++6 may be installed for amd64
    and i386): a sorted list, empty when it is not installed."""
    return sorted({version for _, version in common.installed_packages([package])})


def toolchain_differences(recorded):
    """[(package, recorded version, the versions here joined by ", " or
    None)] for each (package, version) of recorded that this machine does
    not have installed (the record names packages without their
    architecture: any architecture's instance at that version counts)."""
    differences = []
    for package, version in recorded:
        here = installed_versions(package)
        if version not in here:
            differences.append((package, version, ", ".join(here) or None))
    return differences


def _log_tail(path, lines=5):
    try:
        with open(path, encoding="utf-8", errors="replace") as log:
            return " | ".join(log.read().strip().splitlines()[-lines:])
    except OSError:
        return ""


def _run_logged(argv, env, log, cwd=None):
    with open(log, "ab") as out:
        with common.popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out,
                          stderr=subprocess.STDOUT) as child:
            try:
                return child.wait()
            except BaseException:
                common.stop_group(child)
                raise


def has_commit(root, commit, env):
    result = subprocess.run([common.GIT, "-C", root, "cat-file", "-e", commit + "^{commit}"], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return result.returncode == 0


def commit_time(root, commit, env):
    """The time of commit (its committer date, in seconds) in the clone at
    root: what a release records as Source-Date-Epoch. None when the clone
    has no such commit."""
    result = common.run([common.GIT, "-C", root, "show", "-s", "--format=%ct", commit + "^{commit}", "--"], env=env)
    text = result.stdout.strip()
    return int(text) if result.returncode == 0 and text.isdigit() else None


def refs_holding(root, commit, env):
    """The branches (local and remote) and tags of the clone at root that hold commit."""
    result = subprocess.run([common.GIT, "-C", root, "for-each-ref", "--contains", commit,
                             "--format=%(refname:short)", "refs/heads", "refs/remotes", "refs/tags"],
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return [line for line in result.stdout.splitlines() if line and not line.endswith("/HEAD")]


def full_ref(root, name, env):
    """The full name (refs/...) of the ref name names in the clone at root
    (a branch, a tag, refs/pull/1/head), or None when it names none (a
    commit's hash is no ref)."""
    result = subprocess.run([common.GIT, "-C", root, "rev-parse", "--verify", "--quiet", "--symbolic-full-name",
                             "--end-of-options", name], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                            text=True)
    full = result.stdout.strip()
    return full if result.returncode == 0 and full.startswith("refs/") else None


def ref_holds(root, ref, commit, env):
    """Whether commit is reachable from ref in the clone at root."""
    result = subprocess.run([common.GIT, "-C", root, "merge-base", "--is-ancestor", commit, ref], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return result.returncode == 0


def checkout(root, commit, source, env, log):
    """A private clone of root at source with commit checked out, its files
    as committed (no line-end conversion)."""
    if (_run_logged([common.GIT, "clone", "--quiet", "--shared", "--no-checkout", "--", root, source], env, log) != 0
            or _run_logged([common.GIT, "-C", source, "-c", "core.autocrlf=false", "-c", "core.eol=lf",
                            "checkout", "--quiet", "--detach", commit], env, log) != 0):
        raise CannotConclude("cannot check out commit %s here: %s" % (commit, _log_tail(log)))


def rebuild(root, commit, program_name, values, banner, icon, work, env):
    """Builds commit of the clone at root in a private clone under work with
    the values and pictures; returns (the program's path, the build record's
    path). Raises CannotConclude when the commit does not build here."""
    source = os.path.join(work, "source")
    log = os.path.join(work, "rebuild.log")
    checkout(root, commit, source, env, log)
    cache = os.path.join(work, "values.cmake")
    with open(cache, "w", encoding="utf-8") as out:
        out.write(initial_cache(values, banner, icon))
    # A rebuild that fails here is this machine's trouble, not the
    # release's: the check cannot conclude.
    if _run_logged([common.CMAKE, "--preset", "win32", "-C", cache], env, log, cwd=source) != 0:
        raise CannotConclude("the rebuild of commit %s cannot be configured here: %s" % (commit, _log_tail(log)))
    if _run_logged([common.CMAKE, "--build", "--preset", "win32", "--target", "launcher", "-j2"],
                   env, log, cwd=source) != 0:
        raise CannotConclude("the rebuild of commit %s does not build here: %s" % (commit, _log_tail(log)))
    folder = os.path.join(source, "build", "win32", "src", "launcher")
    program = os.path.join(folder, program_name)
    if not os.path.isfile(program):
        raise CannotConclude("the rebuild of commit %s made no %s" % (commit, program_name))
    return program, os.path.join(folder, "build-record.txt")
