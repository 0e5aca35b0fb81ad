#!/usr/bin/python3
"""scripts/run-tests.py reruns a failed test only where a sound server can be to blame:
on a tiny ctest project whose tests fail on the runs their table says."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
HERE = os.path.dirname(os.path.abspath(__file__))
RUN_TESTS = os.path.join(HERE, "..", "..", "scripts", "run-tests.py")

# A test that counts its runs in a file of its own and fails on the runs listed.
FLAKY = textwrap.dedent("""\
    import sys
    count_file, failing = sys.argv[1], {int(n) for n in sys.argv[2].split(",") if n}
    try:
        count = int(open(count_file).read()) + 1
    except OSError:
        count = 1
    open(count_file, "w").write(str(count))
    sys.exit(1 if count in failing else 0)
""")


def project(folder, tests):
    """A ctest project in FOLDER of TESTS: (name, labels, runs that fail)."""
    with open(os.path.join(folder, "flaky.py"), "w") as f:
        f.write(FLAKY)
    lines = ["cmake_minimum_required(VERSION 3.25)", "project(flaky NONE)", "enable_testing()"]
    for name, labels, failing in tests:
        lines.append(f"add_test(NAME {name} COMMAND {sys.executable} {folder}/flaky.py "
                     f"{folder}/{name}.count \"{','.join(map(str, failing))}\")")
        lines.append(f'set_tests_properties({name} PROPERTIES LABELS "{labels}")')
    with open(os.path.join(folder, "CMakeLists.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    build = os.path.join(folder, "build")
    subprocess.run(["cmake", "-S", folder, "-B", build], check=True, capture_output=True)
    return build


def runs(build, name):
    with open(os.path.join(os.path.dirname(build), f"{name}.count")) as f:
        return int(f.read())


class Reruns(unittest.TestCase):

    def run_suite(self, tests):
        folder = tempfile.mkdtemp(prefix="humbird-run-tests-")
        self.addCleanup(subprocess.run, ["rm", "-rf", folder])
        build = project(folder, tests)
        out = subprocess.run([sys.executable, RUN_TESTS, "-j", "2"], cwd=build,
                             capture_output=True, text=True)
        return build, out.returncode, out.stdout

    def test_a_unit_test_failing_once_in_three_fails_the_run(self):
        build, code, log = self.run_suite([("unit_once", "engine;tsan", [1]),
                                           ("server_ok", "sound;sound-server", [])])
        self.assertNotEqual(code, 0, log)
        self.assertEqual(runs(build, "unit_once"), 1, "a unit test was run again")
        self.assertIn("unit_once failed; not rerun", log)

    def test_a_real_server_check_failing_once_is_rerun_and_named(self):
        for label in ("sound-server", "e2e", "faults", "soak"):
            with self.subTest(label=label):
                build, code, log = self.run_suite([("realtime", f"{label};no-asan", [1]),
                                                   ("unit", "framework", [])])
                self.assertEqual(code, 0, log)
                self.assertEqual(runs(build, "realtime"), 2)
                self.assertEqual(runs(build, "unit"), 1)
                self.assertIn(f"realtime failed; rerun up to 2 times (label {label}", log)
                self.assertIn("RERUN realtime: passed on a rerun", log)

    def test_what_fails_every_run_or_never_may_rerun_fails(self):
        # what, tests, how often each ran
        cases = [("server check failing three times", [("realtime", "e2e", [1, 2, 3])],
                  {"realtime": 3}),
                 ("offline analysis under a server label", [("analysis", "e2e;offline", [1])],
                  {"analysis": 1}),
                 ("a server check passing beside a unit test failing",
                  [("realtime", "soak", [1]), ("unit", "app", [1])], {"realtime": 2, "unit": 1})]
        for what, tests, ran in cases:
            with self.subTest(what):
                build, code, log = self.run_suite(tests)
                self.assertNotEqual(code, 0, log)
                self.assertEqual({name: runs(build, name) for name in ran}, ran)


if __name__ == "__main__":
    unittest.main(verbosity=2)
