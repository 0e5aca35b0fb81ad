#!/usr/bin/python3
"""End-to-end checks of humbird as installed: `cmake --install BUILD` into a temporary
prefix, then the program started as the desktop entry starts it (its Exec from the
prefix's bin, in its Path= folder).

Usage: installed.py BUILD_DIR [TEST ...]   (default: the tone, help, no-sound tests)
"""

import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
APP_ID = "org.humbird.Humbird"
TESTS = ["PlaybackTest.test_play_tone", "HelpTest", "NoSoundTest"]


def main(argv):
    if not argv:
        print(__doc__, file=sys.stderr)
        return 2
    build, tests = argv[0], argv[1:] or TESTS
    with tempfile.TemporaryDirectory(prefix="humbird-installed-") as prefix:
        out = subprocess.run(["cmake", "--install", build, "--prefix", prefix],
                             capture_output=True, text=True, timeout=120)
        if out.returncode != 0:
            print(out.stdout, out.stderr)
            return 1
        entry = {}
        with open(os.path.join(prefix, "share", "applications", APP_ID + ".desktop")) as f:
            for line in f:
                if "=" in line:
                    k, v = line.rstrip("\n").split("=", 1)
                    entry[k] = v
        env = dict(os.environ, HUMBIRD_BIN=os.path.join(prefix, "bin", entry["Exec"]),
                   HUMBIRD_CWD=entry["Path"])
        print(f"installed program {env['HUMBIRD_BIN']}, started in {env['HUMBIRD_CWD']}",
              flush=True)
        return subprocess.run([sys.executable, os.path.join(HERE, "run.py"), *tests],
                              env=env).returncode


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
