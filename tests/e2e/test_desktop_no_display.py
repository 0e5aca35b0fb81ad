"""Humbird started where no display answers: none set, an X display nobody serves, a
Wayland socket nobody serves. Each time one line on standard error, nothing on
standard output, exit code 1, never the toolkit's abort."""

import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop as dk  # noqa: E402
import test_humbird as th  # noqa: E402


class NoDisplayTest(unittest.TestCase):

    def test_one_line_and_exit_code_1(self):
        with tempfile.TemporaryDirectory() as run_dir:
            os.chmod(run_dir, 0o700)
            base = {k: v for k, v in os.environ.items() if k not in dk.FOREIGN}
            base.update(XDG_RUNTIME_DIR=run_dir, HOME=run_dir)
            # A display number and a socket name that nothing serves.
            dead_x = next(f":{n}" for n in range(90, 200) if not os.path.exists(f"/tmp/.X11-unix/X{n}"))
            cases = [
                ("no display", {}, "no display was found"),
                ("a dead X display", {"DISPLAY": dead_x}, f'the X display "{dead_x}" does not answer'),
                ("a dead Wayland socket", {"WAYLAND_DISPLAY": "wl-nobody", "QT_QPA_PLATFORM": "wayland"},
                 'the Wayland display "wl-nobody" does not answer'),
                ("a dead Wayland socket, no platform chosen", {"WAYLAND_DISPLAY": "wl-nobody"},
                 'the Wayland display "wl-nobody" does not answer'),
            ]
            for what, extra, says in cases:
                with self.subTest(what):
                    run = subprocess.run([th.binary()], env=dict(base, **extra), cwd=run_dir,
                                         stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30)
                    self.assertEqual(run.returncode, 1, f"{what}: {run.stderr!r}")
                    self.assertEqual(run.stdout, "", what)
                    self.assertEqual(run.stderr.count("\n"), 1, f"{what}: {run.stderr!r}")
                    self.assertIn(says, run.stderr, what)
                    self.assertTrue(run.stderr.startswith("humbird: "), run.stderr)


if __name__ == "__main__":
    unittest.main()
