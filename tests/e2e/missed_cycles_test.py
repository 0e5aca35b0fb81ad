#!/usr/bin/python3
"""The end-to-end checks of a tone pass over a graph cycle a PipeWire server missed
(512 samples of exact silence, the tone going on after it as it was or a cycle late),
and over nothing else: any other stretch of silence fails them, and on PulseAudio
every stretch does."""

import os
import sys
import unittest

import numpy as np

sys.dont_write_bytecode = True  # keep the source tree clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import analysis as an  # noqa: E402
import test_humbird as th  # noqa: E402

RATE = 44100
OSCILLATOR = an.oscillator(1000.0, 10 * RATE)[0]


def tone():
    """Three seconds of the oscillator's 1000 Hz at -20 dB, as the monitor records it."""
    return OSCILLATOR[1000:1000 + 3 * RATE].astype(np.float64) * th.gain(-20.0) / 32768


def lost():
    x = tone()
    x[40000:40512] = 0
    return x


def late():
    x = tone()
    return np.concatenate([x[:40000], np.zeros(512), x[40000:-512]])


def other():
    x = tone()
    x[40000:40300] = 0
    return x


class MissedCycles(unittest.TestCase):
    CASES = [  # recording, passes on PipeWire, passes on PulseAudio
        ("clean", tone, True, True),
        ("a cycle lost", lost, True, False),
        ("a cycle late", late, True, False),
        ("300 samples of silence", other, False, False),
    ]

    def test_cases(self):
        check = th.PlaybackTest("test_play_tone")
        check.report = lambda **figures: None
        check.oscillator_output = lambda freq: OSCILLATOR
        for name, make, on_pipewire, on_pulse in self.CASES:
            for server, passes in (("pipewire", on_pipewire), ("pulse", on_pulse)):
                check.server = server
                for what, run in (("tone", lambda x: check.assert_tone(x, 1000.0, -20.0)),
                                  ("exact", lambda x: check.assert_exact(x, -20.0, name))):
                    with self.subTest(name, server=server, check=what):
                        try:
                            run(make())
                            passed = True
                        except AssertionError:
                            passed = False
                        self.assertEqual(passed, passes)


if __name__ == "__main__":
    unittest.main(verbosity=1)
