#!/usr/bin/env bash
# Our warning flags reach our code, and only ours: read from the compile
# commands of a build tree (compile_commands.json), and of the build tools'
# host project inside it when it has one (formc-host):
#   warning_flags_test.sh SOURCE_DIR BUILD_DIR
# Every file of the source tree is compiled with one set of warning options
# (-W..., the linker's and assembler's aside), which holds -Wall and -Wextra,
# and -Werror exactly when the tree is configured with LAUNCHER_WERROR=ON;
# the host project's files get that same set and the same language standard
# option. googletest's own sources are compiled without -Werror and without
# our -Wpedantic and -Wconversion, and our files include its headers as
# system headers (-isystem), never with -I.
set -euo pipefail
source "$(dirname "$0")/../test_lib.sh"
begin_test warning-flags
source_dir=$(cd "$1" && pwd)
build_dir=$2

python3 -I - "$source_dir" "$build_dir" >"$work/report" <<'PY' || true
import json, os, shlex, sys

source_dir, build_dir = sys.argv[1], sys.argv[2]
googletest = "/usr/src/googletest"

def werror_configured(tree):
    with open(os.path.join(tree, "CMakeCache.txt")) as cache:
        return any(line.strip() in ("LAUNCHER_WERROR:BOOL=ON", "LAUNCHER_WERROR:BOOL=TRUE") for line in cache)

def arguments(entry):
    """The compiler's arguments, with its response files read in."""
    words = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = []
    for word in words:
        if word.startswith("@"):
            with open(os.path.join(entry["directory"], word[1:])) as rsp:
                out.extend(shlex.split(rsp.read()))
        else:
            out.append(word)
    return out

def warnings(args):
    return frozenset(a for a in args if a.startswith("-W") and not a.startswith(("-Wl,", "-Wa,", "-Wp,")))

def standard(args):
    return [a for a in args if a.startswith("-std=")]

def inside(path, folder):
    return os.path.commonpath([os.path.realpath(path), os.path.realpath(folder)]) == os.path.realpath(folder)

def commands(tree):
    with open(os.path.join(tree, "compile_commands.json")) as f:
        return json.load(f)

def ours_and_theirs(tree):
    ours, theirs = [], []
    for entry in commands(tree):
        args = arguments(entry)
        path = entry["file"]
        if inside(path, googletest):
            theirs.append((path, args))
        elif inside(path, source_dir):
            ours.append((path, args))
    return ours, theirs

failures = []
def fail(message):
    failures.append(message)
    print("FAIL: " + message)

def check_tree(tree, name, expected=None):
    werror = werror_configured(tree)
    ours, theirs = ours_and_theirs(tree)
    if not ours:
        fail(f"{name}: no compile command of a file of {source_dir}")
        return None
    sets = {}
    for path, args in ours:
        sets.setdefault((warnings(args), tuple(standard(args))), []).append(path)
    if len(sets) > 1:
        fail(f"{name}: our files are compiled with {len(sets)} different sets of warning options: "
             + "; ".join(f"{' '.join(sorted(w))} {' '.join(s)} ({len(p)} files, e.g. {p[0]})" for (w, s), p in sets.items()))
    (ws, std), paths = next(iter(sets.items()))
    for flag in ("-Wall", "-Wextra"):
        if flag not in ws:
            fail(f"{name}: our files are compiled without {flag}: {' '.join(sorted(ws))}")
    if ("-Werror" in ws) != werror:
        fail(f"{name}: LAUNCHER_WERROR is {'ON' if werror else 'OFF'}, yet -Werror is {'' if '-Werror' in ws else 'not '}given")
    if expected is not None and (ws, std) != expected:
        fail(f"{name}: compiled with {' '.join(sorted(ws))} {' '.join(std)}, not the build's own "
             f"{' '.join(sorted(expected[0]))} {' '.join(expected[1])}")
    for path, args in ours:
        for i, a in enumerate(args):
            if a.startswith("-I") and googletest in (a[2:] or args[i + 1]):
                fail(f"{name}: {path} includes googletest's headers with -I, not as system headers")
    for path, args in theirs:
        leaked = sorted({"-Werror", "-Wpedantic", "-Wconversion"} & warnings(args))
        if leaked:
            fail(f"{name}: googletest's {path} is compiled with our {' '.join(leaked)}")
    print(f"{name}: {len(ours)} of our files with {' '.join(sorted(ws))} {' '.join(std)}; "
          f"{len(theirs)} of googletest's without our flags")
    return ws, std

own = check_tree(build_dir, "build")
host_tools = os.path.join(build_dir, "formc-host")
if own is not None and os.path.isdir(host_tools):
    if os.path.isfile(os.path.join(host_tools, "compile_commands.json")):
        check_tree(host_tools, "build tools (formc-host)", expected=own)
    else:
        fail(f"build tools (formc-host): no compile commands in {host_tools}")
sys.exit(1 if failures else 0)
PY
cat "$work/report"
failures=$(grep -c '^FAIL:' "$work/report" || true)
grep -q "^build: " "$work/report" || fail "the check of $build_dir did not finish"
finish_test
