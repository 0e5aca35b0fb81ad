#!/usr/bin/python3
"""scripts/run-tests.py reruns a failed test only where it measures sound from a real
server in real time (label realtime), with the caller's ctest arguments: on a tiny ctest
project whose tests fail, or take long, on the runs their table says."""

import os
import subprocess
import sys
import tempfile
import textwrap
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
HERE = os.path.dirname(os.path.abspath(__file__))
RUN_TESTS = os.path.join(HERE, "..", "..", "scripts", "run-tests.py")

# A test that counts its runs in a file of its own, fails on the runs listed first and
# takes 4 s on those listed second.
FLAKY = textwrap.dedent("""\
    import sys, time
    count_file = sys.argv[1]
    failing, slow = ({int(n) for n in arg.split(",") if n} for arg in sys.argv[2:4])
    try:
        count = int(open(count_file).read()) + 1
    except OSError:
        count = 1
    open(count_file, "w").write(str(count))
    if count in slow:
        time.sleep(4)
    if len(sys.argv) > 4:  # a file left in the temporary folder
        import os, tempfile
        open(os.path.join(tempfile.gettempdir(), sys.argv[4]), "w").close()
    sys.exit(1 if count in failing else 0)
""")


def project(folder, tests):
    """A ctest project in FOLDER of TESTS: (name, labels, runs that fail[, slow runs[,
    a file each run leaves in the temporary folder]])."""
    with open(os.path.join(folder, "flaky.py"), "w") as f:
        f.write(FLAKY)
    lines = ["cmake_minimum_required(VERSION 3.25)", "project(flaky NONE)", "enable_testing()"]
    for name, labels, failing, *more in tests:
        slow, left = (more + [[], None])[:2]
        runs = [",".join(map(str, failing)), ",".join(map(str, slow))]
        lines.append(f"add_test(NAME {name} COMMAND {sys.executable} {folder}/flaky.py "
                     f"{folder}/{name}.count \"{runs[0]}\" \"{runs[1]}\" {left or ''})")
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

    def run_suite(self, tests, args=("-j", "2"), from_build=True):
        folder = tempfile.mkdtemp(prefix="humbird-run-tests-")
        self.addCleanup(subprocess.run, ["rm", "-rf", folder])
        build = project(folder, tests)
        out = subprocess.run([sys.executable, RUN_TESTS, *args],
                             cwd=build if from_build else folder, capture_output=True, text=True)
        return build, out.returncode, out.stdout

    def test_a_unit_or_window_check_failing_once_fails_the_run(self):
        # The labels end-to-end window checks, faults and soaks carry besides realtime.
        for labels in ("engine;tsan", "e2e;no-asan", "sound;sound-server", "e2e;faults",
                       "soak", "e2e;packaging;no-asan"):
            with self.subTest(labels=labels):
                build, code, log = self.run_suite([("once", labels, [1]),
                                                   ("server_ok", "sound;realtime", [])])
                self.assertNotEqual(code, 0, log)
                self.assertEqual(runs(build, "once"), 1, "a test without realtime was run again")
                self.assertIn("once failed; not rerun", log)

    def test_a_realtime_check_failing_once_is_rerun_and_named(self):
        build, code, log = self.run_suite([("measured", "e2e;realtime;no-asan", [1]),
                                           ("unit", "framework", [])])
        self.assertEqual(code, 0, log)
        self.assertEqual(runs(build, "measured"), 2)
        self.assertEqual(runs(build, "unit"), 1)
        self.assertIn("measured failed; rerun up to 2 times (label realtime", log)
        self.assertIn("RERUN measured: passed on a rerun", log)

    def test_what_fails_every_run_or_never_may_rerun_fails(self):
        # what, tests, how often each ran
        cases = [("realtime check failing three times", [("measured", "realtime", [1, 2, 3])],
                  {"measured": 3}),
                 ("offline analysis", [("analysis", "e2e;offline", [1])], {"analysis": 1}),
                 ("a realtime check passing beside a unit test failing",
                  [("measured", "soak;realtime", [1]), ("unit", "app", [1])],
                  {"measured": 2, "unit": 1})]
        for what, tests, ran in cases:
            with self.subTest(what):
                build, code, log = self.run_suite(tests)
                self.assertNotEqual(code, 0, log)
                self.assertEqual({name: runs(build, name) for name in ran}, ran)

    def test_a_rerun_keeps_the_callers_arguments(self):
        # The rerun is bound by the caller's --timeout: it takes 4 s against 2 s.
        build, code, log = self.run_suite([("measured", "realtime", [1], [2, 3])],
                                          ("-j", "2", "--timeout", "2"))
        self.assertNotEqual(code, 0, log)
        self.assertGreaterEqual(runs(build, "measured"), 2, log)
        self.assertIn("RERUN measured: still failing", log)
        # Run from elsewhere on the caller's --test-dir, with its label filters; the
        # caller's own -R and --repeat give way to the rerun's.
        build, code, log = self.run_suite(
            [("measured", "realtime;tsan", [1]), ("other", "realtime;no-asan", [1]),
             ("unit", "engine", [])],
            ("--test-dir", "build", "-L", "tsan", "-LE", "no-asan", "-R", "e", "--repeat",
             "until-fail:1", "-j", "2"), from_build=False)
        self.assertEqual(code, 0, log)
        self.assertEqual({name: os.path.exists(os.path.join(os.path.dirname(build), f"{name}.count"))
                          and runs(build, name) for name in ("measured", "other", "unit")},
                         {"measured": 2, "other": False, "unit": False})


class Litter(unittest.TestCase):

    def test_a_file_left_in_the_temporary_folder_fails_the_run_and_is_removed(self):
        folder = tempfile.mkdtemp(prefix="humbird-run-tests-")
        self.addCleanup(subprocess.run, ["rm", "-rf", folder])
        build = project(folder, [("litters", "engine", [], [], "left-behind.out"),
                                 ("clean", "engine", [])])
        temporary = os.path.join(folder, "tmp")
        os.mkdir(temporary)
        out = subprocess.run([sys.executable, RUN_TESTS], cwd=build, capture_output=True,
                             text=True, env=dict(os.environ, TMPDIR=temporary))
        self.assertNotEqual(out.returncode, 0, out.stdout)
        self.assertIn("left these in their temporary folder (now removed): left-behind.out",
                      out.stdout)
        self.assertEqual(os.listdir(temporary), [], "the run's temporary folder stayed")


if __name__ == "__main__":
    unittest.main(verbosity=2)
