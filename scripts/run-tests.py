#!/usr/bin/python3
"""Runs ctest in the current build folder, then runs again the failed real-time sound
checks, and only those.

Usage: run-tests.py [--reruns N] [CTEST_ARGUMENT ...]

A check that measures sound from a real sound server in real time (a test labelled
realtime) can fail when the server misses a cycle of its graph on a busy machine,
which the check cannot tell from a dropout of the program's. Once the whole suite has
run, such a failed test, and only such a test, is run up to N more times (2 by
default), each rerun printed with its reason; the run passes if it passes once. Any
other failure (a unit, framework or window check, an analysis) is never run again and
fails the run: a race must not pass on a second try.

Every rerun takes the caller's ctest arguments (-L, -LE, -j, --timeout, --test-dir,
...), less those that choose the tests or their repeats, which the rerun sets itself.

The tests run with TMPDIR set to a fresh folder of this run's, inside the caller's
temporary folder (kept short: sockets of the private servers live below it), and a
test must remove what it puts there: anything left once all have run is named, fails
the run and is removed with the folder.
"""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

RERUN_LABEL = "realtime"
# ctest options that choose which tests run or how often: the rerun sets its own.
CHOOSING = ("-R", "--tests-regex", "-I", "--tests-information", "--repeat",
            "--repeat-until-fail", "--rerun-failed", "-U", "--union")
TAKES_VALUE = {"-R", "--tests-regex", "-I", "--tests-information", "--repeat",
               "--repeat-until-fail"}


def without_choosing(args):
    """ARGS less the options of CHOOSING and their values."""
    kept, skip = [], False
    for arg in args:
        if skip:
            skip = False
            continue
        name = arg.split("=", 1)[0]
        if name in CHOOSING:
            skip = name in TAKES_VALUE and "=" not in arg
            continue
        if any(arg.startswith(o) and len(arg) > len(o) for o in ("-R", "-I")):
            continue  # -Rregex
        kept.append(arg)
    return kept


def test_dir(args):
    """The build folder the caller's arguments name (--test-dir), else the current one."""
    for i, arg in enumerate(args):
        if arg == "--test-dir" and i + 1 < len(args):
            return args[i + 1]
        if arg.startswith("--test-dir="):
            return arg.split("=", 1)[1]
    return "."


def labels_by_test(args):
    out = subprocess.run(["ctest", "--show-only=json-v1", *without_choosing(args)],
                         capture_output=True, text=True, check=True)
    labels = {}
    for test in json.loads(out.stdout)["tests"]:
        found = [p["value"] for p in test.get("properties", []) if p["name"] == "LABELS"]
        labels[test["name"]] = found[0] if found else []
    return labels


def failed_tests(folder):
    """The failed tests of the last ctest run in FOLDER, as ctest logged them ("N:name")."""
    try:
        with open(os.path.join(folder, "Testing", "Temporary", "LastTestsFailed.log")) as f:
            return [line.strip().split(":", 1)[1] for line in f if ":" in line]
    except OSError:
        return []


def main(argv):
    reruns = 2
    if argv[:1] == ["--reruns"]:
        reruns, argv = int(argv[1]), argv[2:]
    temporary = tempfile.mkdtemp(prefix="humbird-tests-")
    os.environ["TMPDIR"] = temporary
    try:
        code = run(argv, reruns)
    finally:
        left = sorted(os.listdir(temporary))
        shutil.rmtree(temporary, ignore_errors=True)
    if left:
        print("run-tests: the tests left these in their temporary folder (now removed): "
              + " ".join(left))
        return 1
    return code


def run(argv, reruns):
    if subprocess.run(["ctest", "--output-on-failure", *argv]).returncode == 0:
        return 0
    failed = failed_tests(test_dir(argv))
    if not failed:
        print("run-tests: ctest failed and logged no failed test; nothing is rerun")
        return 1
    labels = labels_by_test(argv)
    not_rerun = []
    rerun = []
    for name in failed:
        realtime = RERUN_LABEL in labels.get(name, [])
        (rerun if realtime else not_rerun).append(name)
        print(f"run-tests: {name} failed; "
              + (f"rerun up to {reruns} times (label {RERUN_LABEL}: measures sound from a "
                 "real server in real time)" if realtime else
                 f"not rerun (no label {RERUN_LABEL})"))
    still = list(not_rerun)
    caller = without_choosing(argv)
    for name in rerun:
        pattern = "^" + re.escape(name) + "$"
        passed = subprocess.run(["ctest", "--output-on-failure", *caller, "-R", pattern,
                                 "--repeat", f"until-pass:{reruns}"]).returncode == 0
        print(f"run-tests: RERUN {name}: " + ("passed on a rerun" if passed else
                                               f"still failing after up to {reruns} more runs"))
        if not passed:
            still.append(name)
    if still:
        print("run-tests: failed: " + " ".join(still))
        return 1
    print("run-tests: passed after rerunning " + " ".join(rerun))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
