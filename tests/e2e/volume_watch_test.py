#!/usr/bin/python3
"""The end-to-end checks' reading of the server's stream volumes: a stream's set-up
at 0 % is passed over, every other level than 100 % is flagged."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import desktop as dk  # noqa: E402


def watch(seen):
    """A VolumeWatch that saw SEEN, (time, stream, volumes) looks, without polling."""
    w = dk.VolumeWatch.__new__(dk.VolumeWatch)
    w.seen = list(seen)
    return w


class NotFull(unittest.TestCase):
    CASES = [
        ("set-up at 0 %, then 100 %", [(0, 7, [0]), (1, 7, [0]), (2, 7, [100])], []),
        ("no channels told yet, then 100 %", [(0, 7, []), (1, 7, [100])], []),
        ("held at 0 % throughout", [(0, 7, [0]), (1, 7, [0])], [(0, 7, [0]), (1, 7, [0])]),
        ("restored to a stored level", [(0, 7, [46]), (1, 7, [46])], [(0, 7, [46]), (1, 7, [46])]),
        ("a stored level after the set-up", [(0, 7, [0]), (1, 7, [46])], [(1, 7, [46])]),
        ("muted after playing", [(0, 7, [100]), (1, 7, [0])], [(1, 7, [0])]),
        ("one channel off", [(0, 7, [100, 90])], [(0, 7, [100, 90])]),
        ("a second stream's set-up is its own",
         [(0, 7, [100]), (1, 8, [0]), (2, 8, [100]), (3, 9, [0])], [(3, 9, [0])]),
    ]

    def test_cases(self):
        for what, seen, wrong in self.CASES:
            with self.subTest(what):
                self.assertEqual(watch(seen).not_full(), wrong)


if __name__ == "__main__":
    unittest.main(verbosity=2)
