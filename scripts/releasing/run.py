"""Entry point of the release commands: python3 -I run.py COMMAND ARGS...

Run in isolated mode (-I): PYTHONPATH, PYTHONHOME, the user's site packages
and the current folder play no part in what runs. This file puts the package's
own folder first on the import path and hands over to the command."""
import importlib
import os
import sys

COMMANDS = {"sign": "releasing.sign", "release": "releasing.release", "check": "releasing.check"}

if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    if len(sys.argv) < 2 or sys.argv[1] not in COMMANDS:
        sys.stderr.write("run.py: give one of: %s\n" % ", ".join(sorted(COMMANDS)))
        sys.exit(2)
    command = sys.argv.pop(1)
    importlib.import_module(COMMANDS[command]).main(sys.argv[1:])
