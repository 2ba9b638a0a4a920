"""Prints one round of a ctest JUnit report: how many ran and failed, and
for each failed ctest test the GoogleTest cases that failed in it with the
lines of their failure messages. Exits 1 when any test failed or none ran.
  failures.py ROUND SECONDS REPORT.xml"""
import sys
import xml.etree.ElementTree as ET


def gtest_failures(output):
    """The failed GoogleTest cases of a test program's output, each with the
    message lines reported while it ran."""
    failures, case, lines = [], None, []
    for line in output.splitlines():
        if line.startswith("[ RUN      ] "):
            case, lines = line[13:].strip(), []
        elif line.startswith("[  FAILED  ] ") and case and line[13:].startswith(case):
            failures.append((case, lines))
            case = None
        elif line.startswith("[       OK ] "):
            case = None
        elif case is not None:
            lines.append(line)
    return failures


def main(round_number, seconds, report):
    try:
        cases = list(ET.parse(report).getroot().iter("testcase"))
    except (OSError, ET.ParseError) as error:
        print(f"round {round_number}: no report ({error}), {seconds} s")
        return 1
    ran = failed = 0
    text = []
    for case in cases:
        ran += 1
        if case.get("status") != "fail" and case.find("failure") is None:
            continue
        failed += 1
        out = case.findtext("system-out") or ""
        text.append(f"  FAILED {case.get('name')}")
        found = gtest_failures(out)
        for name, lines in found:
            text.append(f"    {name}")
            text.extend(f"      {l}" for l in lines if l.strip())
        if not found:
            text.extend(f"      {l}" for l in out.splitlines()[-15:])
    print(f"round {round_number}: {ran} tests, {failed} failed, {seconds} s")
    if text:
        print("\n".join(text))
    return 1 if failed or not ran else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:4]))
