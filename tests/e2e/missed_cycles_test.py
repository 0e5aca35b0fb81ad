#!/usr/bin/python3
"""The end-to-end checks of a tone pass over silence the server is shown to have made,
and over nothing else: on PipeWire a graph cycle it missed and logged (a cycle's length
of exact silence where its log places the cycle, the tone going on after it as it was
or a cycle late), on PulseAudio a silence at a moment the plain control stream beside
the program was silent too. Silence without that account, a cycle's too, fails them."""

import os
import sys
import threading
import unittest

import numpy as np

sys.dont_write_bytecode = True  # keep the source tree clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import analysis as an  # noqa: E402
import sound_server as ss  # noqa: E402
from recorder import Recorder  # noqa: E402
import test_humbird as th  # noqa: E402

RATE = 44100
OSCILLATOR = an.oscillator(1000.0, 10 * RATE)[0]


def tone():
    """Three seconds of the oscillator's 1000 Hz at -20 dB, as the monitor records it."""
    return OSCILLATOR[1000:1000 + 3 * RATE].astype(np.float64) * th.gain(-20.0) / 32768


def lost(n=512):
    x = tone()
    x[40000:40000 + n] = 0
    return x


def late():
    x = tone()
    return np.concatenate([x[:40000], np.zeros(512), x[40000:-512]])


def other():
    x = tone()
    x[40000:40300] = 0
    return x


# Where the server's log places the cycle: a little after the silence begins, as
# measured (about 20 ms on an idle machine).
AT_IT = [(40000 + 900, 512)]


# The control stream's silence (first sample, end), widened by 0.1 s either side, as
# measured beside a 100 ms hole of the program's: it began 50 ms after the program's
# and both ended at the same sample.
WIDE = 4410
BESIDE = [(40000 + 2205 - WIDE, 40000 + 4410 + WIDE)]


class MissedCycles(unittest.TestCase):
    CASES = [  # recording, the cycles logged, the control's silences, passes on PipeWire,
               # passes on PulseAudio
        ("clean", tone, [], [], True, True),
        ("a cycle lost", lost, AT_IT, [], True, False),
        ("a cycle late", late, AT_IT, [], True, False),
        ("a cycle of the pulse service's 256 lost", lambda: lost(256), [(40000, 256)], [], True, False),
        ("a cycle lost, logged 80 ms before it", lost, [(40000 - 3528, 512)], [], True, False),
        ("a cycle lost, the server logging none", lost, [], [], False, False),
        ("a cycle lost, the server logging one 1 s away", lost, [(40000 + 44100, 512)], [], False, False),
        ("256 samples lost where a cycle of 512 was logged", lambda: lost(256), AT_IT, [], False, False),
        ("300 samples of silence", other, AT_IT, [], False, False),
        ("100 ms lost, the control silent then too", lambda: lost(4410), [], BESIDE, False, True),
        ("100 ms lost, the control sounding", lambda: lost(4410), [], [], False, False),
        ("100 ms lost, the control silent 1 s later", lambda: lost(4410), [],
         [(a + 44100, b + 44100) for a, b in BESIDE], False, False),
        ("300 ms lost, the control silent 100 ms of it", lambda: lost(13230), [], BESIDE, False, False),
    ]

    def test_cases(self):
        check = th.PlaybackTest("test_play_tone")
        check.report = lambda **figures: None
        check.oscillator_output = lambda freq: OSCILLATOR
        for name, make, logged, control, on_pipewire, on_pulse in self.CASES:
            check.logged_cycles = lambda: logged
            check.control_silences = lambda: control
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

    def test_log_lines(self):
        """The server's lines of a missed cycle are read as one cycle each, on the
        monotonic clock, and nothing else in its log is."""
        log = "\n".join([
            "[I][100.500000] pw.node      | [     impl-node.c: 1058 dump_states()] "
            "(parec-40) client too slow! rate:256/44100 pos:526080 status:triggered",
            "[I][100.500400] pw.node      | [     impl-node.c: 1058 dump_states()] "
            "(Humbird-50) client too slow! rate:256/44100 pos:526080 status:triggered",
            "[I][102.700000] pw.node      | [     impl-node.c: 1058 dump_states()] "
            "(nullsink-30) client too slow! rate:512/44100 pos:707328 status:awake",
            "[I][103.000000] pw.node      | [     impl-node.c: 1058 dump_states()] "
            "(nullsink-30) client too slow! rate:1024/48000 pos:800000 status:awake",
            "[I][104.000000] mod.protocol-pulse | [        stream.c:  234 stream_send_underflow()] "
            "[Humbird]: UNDERFLOW channel:0 offset:3612672",
        ])
        self.assertEqual(ss.logged_missed_cycles(log, 0.25), [(100.75, 256), (102.95, 512)])


    def test_time_line_after_a_cycle_not_rendered(self):
        """A log line's time is placed on the recording by the arrivals near it: after a
        cycle the server did not render at all the recording runs 256 samples behind
        its start's time line, and a line 3 s later is placed so too."""
        rec = Recorder.__new__(Recorder)
        rec._lock = threading.Lock()
        delay = 0.002  # each block arrives 2 ms after its last sample was rendered
        blocks = [(100.0 + k / 100 + delay, 441 * k - (256 if k >= 500 else 0)) for k in range(1, 1000)]
        rec._arrivals = blocks
        rec._offset = min(t - n / RATE for t, n in blocks)
        self.assertEqual(rec.index_of(102.0), 2 * RATE - round(delay * RATE))
        self.assertEqual(rec.index_of(108.0), 8 * RATE - round(delay * RATE) - 256)


if __name__ == "__main__":
    unittest.main(verbosity=1)
