#!/usr/bin/python3
"""Runs end-to-end tests of humbird.

Usage: run.py [--default-bin PATH] [--server pulse|pipewire] [--module NAME] [TEST ...]
TEST is a unittest name such as PlaybackTest.test_play_tone (all tests when none is
given) of the module NAME (default test_humbird). The program is $HUMBIRD_BIN, or PATH when that is not set. The sound server
is the one named by --server, else by $HUMBIRD_SOUND_SERVER, else PulseAudio. Screenshots,
recordings and the program's output go to $HUMBIRD_E2E_ARTIFACTS (default:
./e2e-artifacts). A terminating signal, or the end of the run, ends every desktop
session still open.
"""

import atexit
import os
import signal
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import desktop  # noqa: E402


def main(argv):
    if len(argv) >= 2 and argv[0] == "--default-bin":
        os.environ.setdefault("HUMBIRD_BIN", argv[1])
        argv = argv[2:]
    if len(argv) >= 2 and argv[0] == "--server":
        os.environ["HUMBIRD_SOUND_SERVER"] = argv[1]
        argv = argv[2:]
    module_name = "test_humbird"
    if len(argv) >= 2 and argv[0] == "--module":
        module_name = argv[1]
        argv = argv[2:]
    desktop.server_from_env()  # a server of another name fails here, before any test
    atexit.register(desktop.close_all)

    def terminate(signum, _frame):
        desktop.close_all()
        os._exit(128 + signum)
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        signal.signal(sig, terminate)

    loader = unittest.TestLoader()
    module = __import__(module_name)
    suite = loader.loadTestsFromNames(argv, module) if argv else loader.loadTestsFromModule(module)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
