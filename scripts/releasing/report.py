"""The check's report: each step with its result, and the verdict, for the
user (one line a step on the error stream) and for machines (--report FILE,
JSON, written whatever the outcome).

    {"verdict": "this-source" | "not-this-source" | "cannot-conclude",
     "commit": "<40 hex>" or null,
     "refs": [branches and tags of this clone that hold the commit],
     "program": "<name>.exe" or null,
     "signed": true | false | null,
     "steps": [{"name": ..., "result": "ok" | "failed" | "cannot-conclude" | "skipped",
                "message": ...}],
     "difference": {...}                 only when the rebuild's bytes differ
    }

"difference" holds "offset" (the first differing byte), "where" ({"region": a
phrase, and "section", "offset_in_section", "field", "resource" {"type",
"name", "language"}, "offset_in_resource" where they apply}), "release_size",
"rebuild_size", "ranges" (the first differing [start, end) byte ranges)."""
import json
import os
import sys

VERDICTS = {0: "this-source", 1: "not-this-source", 3: "cannot-conclude"}
RESULTS = ("ok", "failed", "cannot-conclude", "skipped")


class Report:
    def __init__(self, name, path=None):
        self.name = name
        self.path = path
        self.commit = None
        self.refs = []
        self.program = None
        self.signed = None
        self.steps = []
        self.difference = None

    def step(self, name, result, message):
        assert result in RESULTS
        self.steps.append({"name": name, "result": result, "message": message})
        sys.stderr.write("%s: %-15s %s: %s\n" % (self.name, result, name, message))

    def to_json(self, status):
        data = {
            "verdict": VERDICTS.get(status, "cannot-conclude"),
            "commit": self.commit,
            "refs": self.refs,
            "program": self.program,
            "signed": self.signed,
            "steps": self.steps,
        }
        if self.difference is not None:
            data["difference"] = self.difference
        return data

    def write(self, status):
        """Writes the report file, when one was asked for: a new file beside
        it renamed into place, so a reader never sees half of one."""
        if not self.path:
            return
        text = json.dumps(self.to_json(status), ensure_ascii=False, indent=2) + "\n"
        target = os.path.abspath(self.path)
        temporary = "%s.%d.tmp" % (target, os.getpid())
        with open(temporary, "w", encoding="utf-8") as out:
            out.write(text)
        os.replace(temporary, target)
