#!/usr/bin/python3
"""Runs ctest in the current build folder, then runs again only the failed tests that a
sound server can be to blame for.

Usage: run-tests.py [--reruns N] [CTEST_ARGUMENT ...]

A real-time check against a real sound server (a test labelled sound-server, e2e,
faults or soak) fails when the server misses a cycle of its graph on a busy machine,
which the check cannot tell from a dropout of the program's. Such a test, and only
such a test, is run up to N more times (2 by default) after the suite; each rerun is
printed with its reason. Any other failure fails the run at once: a race in a unit or
framework test must not pass on a second try. A test also labelled offline (an
analysis of recorded figures, the harness's own checks) is never rerun.
"""

import json
import os
import re
import subprocess
import sys

SERVER_LABELS = ("sound-server", "e2e", "faults", "soak")
NEVER = "offline"
FAILED_LOG = os.path.join("Testing", "Temporary", "LastTestsFailed.log")


def labels_by_test():
    out = subprocess.run(["ctest", "--show-only=json-v1"], capture_output=True,
                         text=True, check=True)
    labels = {}
    for test in json.loads(out.stdout)["tests"]:
        found = [p["value"] for p in test.get("properties", []) if p["name"] == "LABELS"]
        labels[test["name"]] = found[0] if found else []
    return labels


def failed_tests():
    """The failed tests of the last ctest run, as ctest logged them ("N:name")."""
    try:
        with open(FAILED_LOG) as f:
            return [line.strip().split(":", 1)[1] for line in f if ":" in line]
    except OSError:
        return []


def rerun_reason(labels):
    """Why a failed test with LABELS may be run again, or None."""
    if NEVER in labels:
        return None
    server = [label for label in labels if label in SERVER_LABELS]
    return (f"label {server[0]}: a real-time check against a real sound server"
            if server else None)


def main(argv):
    reruns = 2
    if argv[:1] == ["--reruns"]:
        reruns, argv = int(argv[1]), argv[2:]
    if subprocess.run(["ctest", "--output-on-failure", *argv]).returncode == 0:
        return 0
    failed = failed_tests()
    if not failed:
        print("run-tests: ctest failed and logged no failed test; nothing is rerun")
        return 1
    labels = labels_by_test()
    not_rerun = []
    rerun = []
    for name in failed:
        reason = rerun_reason(labels.get(name, []))
        (rerun if reason else not_rerun).append(name)
        print(f"run-tests: {name} failed; "
              + (f"rerun up to {reruns} times ({reason})" if reason else
                 "not rerun (no sound server to blame)"))
    still = list(not_rerun)
    for name in rerun:
        pattern = "^" + re.escape(name) + "$"
        passed = subprocess.run(["ctest", "--output-on-failure", "-R", pattern,
                                 "--repeat", f"until-pass:{reruns}"]).returncode == 0
        print(f"run-tests: RERUN {name}: " + ("passed on a rerun" if passed else
                                               f"failed {reruns} more times"))
        if not passed:
            still.append(name)
    if still:
        print("run-tests: failed: " + " ".join(still))
        return 1
    print("run-tests: passed after rerunning " + " ".join(rerun))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
