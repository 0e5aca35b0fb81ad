#!/usr/bin/python3
"""scripts/install-deps.sh against stand-ins for dpkg-query, apt-get, id and sleep on
PATH: which packages each set asks for, one question to dpkg, only the missing ones
installed, and a package manager's lock waited for, not failed on."""

import os
import subprocess
import tempfile
import textwrap
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "install-deps.sh")

# dpkg-query lists as installed the names in $STUB/installed; apt-get fails its first
# $STUB/locked updates with apt's words for a held lock, or every update with another
# error when $STUB/broken exists. Each call is one line in $STUB/calls.
STUBS = {
    "dpkg-query": r"""
        { printf 'dpkg-query'; printf ' %s' "$@"; echo; } >> "$STUB/calls"
        status=0
        for p in "$@"; do
          case "$p" in -*) continue ;; esac
          if grep -qx "$p" "$STUB/installed"; then echo "ii  $p"; else status=1; fi
        done
        exit $status
    """,
    "apt-get": r"""
        { printf 'apt-get'; printf ' %s' "$@"; echo; } >> "$STUB/calls"
        case " $* " in
          *" update "*)
            if [ -e "$STUB/broken" ]; then echo "E: The repository is not signed." >&2; exit 100; fi
            n=$(cat "$STUB/locked" 2>/dev/null || echo 0)
            if [ "$n" -gt 0 ]; then
              echo $((n - 1)) > "$STUB/locked"
              echo "E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)" >&2
              exit 100
            fi ;;
        esac
        exit 0
    """,
    "id": 'echo 0',
    "sleep": 'echo "sleep $*" >> "$STUB/calls"',
}

# What only the suite and the other targets need: never installed by `run`.
NOT_FOR_RUNNING = ["libgtest-dev", "libbenchmark-dev", "clang", "xvfb", "weston", "lintian", "openbox",
                   "pulseaudio", "pipewire"]
# What building and running the program needs.
FOR_RUNNING = ["cmake", "g++", "qt6-base-dev", "libsdl2-dev", "libpulse-dev", "xdg-utils"]


class InstallDeps(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.stub = self.tmp.name
        bin_dir = os.path.join(self.stub, "bin")
        os.mkdir(bin_dir)
        for name, body in STUBS.items():
            path = os.path.join(bin_dir, name)
            with open(path, "w") as f:
                f.write("#!/bin/sh\n" + textwrap.dedent(body))
            os.chmod(path, 0o755)
        self.env = dict(os.environ, STUB=self.stub, PATH=bin_dir + ":/usr/bin:/bin")
        self.env.pop("HUMBIRD_APT_WAIT", None)

    def tearDown(self):
        self.tmp.cleanup()

    def run_script(self, installed, *args, locked=0, broken=False, wait=None):
        """Runs the script with ARGS; gives its result and the stand-ins' calls."""
        for name in ("calls", "broken"):
            if os.path.exists(os.path.join(self.stub, name)):
                os.remove(os.path.join(self.stub, name))
        with open(os.path.join(self.stub, "installed"), "w") as f:
            f.write("".join(p + "\n" for p in installed))
        with open(os.path.join(self.stub, "locked"), "w") as f:
            f.write(str(locked))
        if broken:
            open(os.path.join(self.stub, "broken"), "w").close()
        env = dict(self.env, **({"HUMBIRD_APT_WAIT": str(wait)} if wait is not None else {}))
        done = subprocess.run(["bash", SCRIPT, *args], env=env, capture_output=True, text=True,
                              stdin=subprocess.DEVNULL, timeout=60)
        try:
            with open(os.path.join(self.stub, "calls")) as f:
                calls = f.read().splitlines()
        except FileNotFoundError:
            calls = []
        return done, calls

    def asked(self, args):
        """The packages the one dpkg-query call asked about."""
        _, calls = self.run_script([], *args)
        queries = [c for c in calls if c.startswith("dpkg-query ")]
        self.assertEqual(len(queries), 1, f"questions to dpkg: {queries}")
        return [w for w in queries[0].split()[1:] if not w.startswith("-") and "$" not in w]

    def test_each_set_asks_dpkg_once_for_its_packages(self):
        run = self.asked(["run"])
        everything = self.asked([])
        self.assertEqual(self.asked(["test"]), everything)
        for p in FOR_RUNNING:
            self.assertIn(p, run)
        for p in NOT_FOR_RUNNING:
            self.assertNotIn(p, run, "make run installs what only the suite needs")
            self.assertIn(p, everything)
        self.assertEqual(everything[:len(run)], run)
        self.assertEqual(len(set(everything)), len(everything), "a package listed twice")

    def test_only_the_missing_packages_are_installed(self):
        everything = self.asked([])
        run = self.asked(["run"])
        cases = [
            ("all there", ["run"], everything, []),
            ("all there for the suite", [], everything, []),
            ("Qt and xdg-utils missing", ["run"], [p for p in everything if p not in ("qt6-base-dev", "xdg-utils")],
             ["qt6-base-dev", "xdg-utils"]),
            ("only the program's there", [], run, [p for p in everything if p not in run]),
        ]
        for what, args, installed, missing in cases:
            with self.subTest(what):
                done, calls = self.run_script(installed, *args)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(sum(c.startswith("dpkg-query ") for c in calls), 1, calls)
                installs = [c for c in calls if c.startswith("apt-get ") and " install " in c]
                if not missing:
                    self.assertEqual([c for c in calls if c.startswith("apt-get")], [])
                    continue
                self.assertEqual(len(installs), 1, calls)
                words = installs[0].split()
                self.assertIn("--no-install-recommends", words)
                self.assertIn("-y", words)
                self.assertIn("DPkg::Lock::Timeout=600", words)
                self.assertEqual(words[words.index("--no-install-recommends") + 1:], missing)
                self.assertEqual(sum(c.startswith("apt-get ") and " update " in c for c in calls), 1, calls)

    def test_a_held_lock_is_waited_for(self):
        done, calls = self.run_script([], "run", locked=2)
        self.assertEqual(done.returncode, 0, done.stderr)
        updates = [c for c in calls if " update " in c + " "]
        self.assertEqual(len(updates), 3, calls)
        self.assertEqual(done.stdout.count("Waiting for the package manager"), 1, done.stdout)
        self.assertEqual(sum(" install " in c for c in calls), 1, calls)

    def test_a_lock_held_too_long_or_another_failure_fails(self):
        for what, kwargs, updates in [("lock held past the wait", dict(locked=1000, wait=0), 1),
                                      ("a repository that fails", dict(broken=True), 1)]:
            with self.subTest(what):
                done, calls = self.run_script([], "run", **kwargs)
                self.assertNotEqual(done.returncode, 0)
                self.assertEqual(sum(" update " in c + " " for c in calls), updates, calls)
                self.assertEqual([c for c in calls if " install " in c], [], "installed after a failed update")
                self.assertRegex(done.stderr, "Could not get lock|not signed")

    def test_an_unknown_set_is_refused(self):
        done, calls = self.run_script([], "everything")
        self.assertEqual(done.returncode, 2)
        self.assertEqual(calls, [])


if __name__ == "__main__":
    unittest.main()
