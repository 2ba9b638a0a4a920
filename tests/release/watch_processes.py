#!/usr/bin/env python3
"""Watches the processes of a command while it runs, for the signing tests:
the command line and the environment every process of the command is given
when it starts a program (the interpreter, osslsigncode, the shell of a
helper), recorded by strace at each execve of the command and of every
process below it, however briefly it lives.

    watch_processes.py NAME... -- COMMAND [ARG]...

It runs COMMAND (its output and errors go where the watcher's go) and exits
with its status. NAME... are programs that must have been started among its
processes (say osslsigncode, or with its first argument: "osslsigncode
sign"), else the watch looked at nothing. The secret is taken from the
environment variable WATCHED_SECRET. Prints one "FAIL: ..." line for each
program started with the secret in its environment or on its command line
and for each NAME never started, and a summary of what was started.

A program's environment as /proc/PID/environ shows it is the one given at
its execve, so the record holds every environment a process of the command
ever had. The command itself starts as its shell wrapper (first /usr/bin/env
of its "#!/usr/bin/env bash" line, then bash), with the caller's environment
as any command has; it is checked from the program the wrapper runs on.
"""
import os
import re
import subprocess
import sys
import tempfile

split = sys.argv.index("--")
wanted, command = sys.argv[1:split], sys.argv[split + 1:]
secret = os.environ["WATCHED_SECRET"].encode()
environment = dict(os.environ)
del environment["WATCHED_SECRET"]

with tempfile.TemporaryDirectory(prefix="watch.") as folder:
    record = os.path.join(folder, "execve")
    # -xx: every string in hex, so that any byte reads back as it was; -v and
    # -s: whole environments and arguments, never abbreviated.
    status = subprocess.call(
        ["strace", "-f", "-qq", "-v", "-xx", "-s", "1048576", "-e", "trace=execve", "-e", "signal=none",
         "-o", record, "--"] + command, env=environment)
    with open(record, "rb") as f:
        lines = f.read().splitlines()

# PID execve("FILE", ["ARG", ...], ["NAME=VALUE", ...]) = RESULT, the call
# split over two lines when another process's call comes between its start
# and its end ("<unfinished ...>", then "<... execve resumed>) = RESULT").
call = re.compile(rb'^(\d+) +execve\((".*?"), \[(.*?)\], (?:\[(.*?)\]|0x[0-9a-f]+|NULL)(.*)$')
resumed = re.compile(rb'^(\d+) +<\.\.\. execve resumed>.*= (-?\d+)')
string = re.compile(rb'"((?:\\x[0-9a-f]{2})*)"')


def strings(text):
    return [bytes.fromhex(s.replace(b"\\x", b"").decode()) for s in string.findall(text or b"")]


calls, pending = [], {}
for line in lines:
    match = call.match(line)
    if match:
        pid, file, argv, envp, rest = match.groups()
        entry = {"pid": int(pid), "file": strings(file)[0], "argv": strings(argv), "envp": strings(envp)}
        calls.append(entry)
        if b"<unfinished ...>" in rest:
            pending[int(pid)] = entry
        else:
            entry["ok"] = rest.strip().startswith(b") = 0")
        continue
    match = resumed.match(line)
    if match and int(match.group(1)) in pending:
        pending.pop(int(match.group(1)))["ok"] = match.group(2) == b"0"

seen, failures = {}, []
root = calls[0]["pid"] if calls else None
# Only a script's own start is its wrapper's: a program given directly is
# checked from its first execve.
with open(command[0] if os.sep in command[0] else os.devnull, "rb") as f:
    wrapper = root is not None and f.read(2) == b"#!"
for entry in calls:
    argv = entry["argv"]
    program = os.path.basename((argv[0] if argv else entry["file"]).decode(errors="replace"))
    if entry["pid"] == root and wrapper:
        ran = os.path.basename(entry["file"].decode(errors="replace"))
        if entry["file"] == os.fsencode(command[0]) or ran in ("env", "bash", "sh"):
            continue
        wrapper = not entry.get("ok")
    where = f"{program} ({entry['pid']})"
    if any(secret in word for word in argv):
        failures.append(f"the secret is on the command line of {where}")
    if any(secret in word for word in entry["envp"]):
        failures.append(f"the secret is in the environment of {where}")
    if entry.get("ok"):
        seen.setdefault(program, set()).add(entry["pid"])
        if len(argv) > 1:
            first = argv[1].replace(secret, b"<the secret>").decode(errors="replace")
            seen.setdefault(program + " " + first, set()).add(entry["pid"])

if not calls:
    failures.append("strace recorded no program started: the watch looked at nothing")
for name in wanted:
    if name not in seen:
        failures.append(f"{name} was never seen: the watch looked at nothing")
for failure in sorted(set(failures)):
    print("FAIL: " + failure)
print("watched: " + ", ".join(f"{name} ({len(pids)})" for name, pids in sorted(seen.items())))
sys.exit(status)
