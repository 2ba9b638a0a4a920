#!/usr/bin/env python3
"""Watches the processes of a command while it runs, for the signing tests:
every process's command line, and the environment of the command's own
process and of every process below it (the interpreter, osslsigncode, the
PKCS#11 module loaded into it), read from /proc until the command ends.

    watch_processes.py NAME... -- COMMAND [ARG]...

It starts COMMAND (its output and errors go where the watcher's go) and
exits with its status. NAME... are programs that must be seen among
its descendants (say osslsigncode, or with its first argument: "osslsigncode sign"), else the watch looked at nothing. The
secret is taken from the environment variable WATCHED_SECRET. Prints one
"FAIL: ..." line for each process whose environment or command line holds
the secret and for each NAME never seen, and a summary of what was seen.
"""
import os
import subprocess
import sys
import time

split = sys.argv.index("--")
wanted, command = sys.argv[1:split], sys.argv[split + 1:]
secret = os.environ["WATCHED_SECRET"].encode()
environment = dict(os.environ)
del environment["WATCHED_SECRET"]
child = subprocess.Popen(command, env=environment)
root = child.pid


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def parent(pid):
    stat = read(f"/proc/{pid}/stat")
    if stat is None:
        return None
    return int(stat[stat.rindex(b")") + 2:].split()[1])


seen, failures = {}, []
while child.poll() is None:
    pids = [int(p) for p in os.listdir("/proc") if p.isdigit()]
    parents = {p: parent(p) for p in pids}
    below = {root}
    changed = True
    while changed:
        changed = False
        for pid, ppid in parents.items():
            if ppid in below and pid not in below:
                below.add(pid)
                changed = True
    for pid in pids:
        cmdline = read(f"/proc/{pid}/cmdline")
        if cmdline is None:
            continue
        program = os.path.basename(cmdline.split(b"\0")[0].decode(errors="replace"))
        if secret in cmdline:
            failures.append(f"the secret is on the command line of {program} ({pid})")
        # The command's own process starts as its shell wrapper (first
        # /usr/bin/env of its "#!/usr/bin/env bash" line, then bash), with the
        # caller's environment as any command has; it is checked from the
        # moment it has become the program the wrapper runs.
        if pid == root and program in ("env", "bash", "sh"):
            continue
        if pid in below:
            environ = read(f"/proc/{pid}/environ")
            if environ is None:
                continue
            seen.setdefault(program, set()).add(pid)
            words = cmdline.split(b"\0")
            if len(words) > 1:
                seen.setdefault(program + " " + words[1].decode(errors="replace"), set()).add(pid)
            if secret in environ:
                failures.append(f"the secret is in the environment of {program} ({pid})")
    time.sleep(0.005)

for name in wanted:
    if name not in seen:
        failures.append(f"{name} was never seen: the watch looked at nothing")
for failure in sorted(set(failures)):
    print("FAIL: " + failure)
print("watched: " + ", ".join(f"{name} ({len(pids)})" for name, pids in sorted(seen.items())))
sys.exit(child.returncode)
