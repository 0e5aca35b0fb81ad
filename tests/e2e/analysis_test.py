#!/usr/bin/python3
"""The measurements of the end-to-end checks, on signals made here: each finds what
it must and flags what it must."""

import math
import os
import sys
import unittest

import numpy as np

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import analysis as an  # noqa: E402

RATE = an.RATE


def scalar_oscillator(freq, n):
    """The oscillator one sample at a time, written straight from its rules."""
    inc = an.increment(freq)
    p = np.float32(0.0)
    out = []
    for _ in range(n):
        s = np.float32(math.sin(float(p)))
        out.append(int(np.trunc(s * np.float32(16384))))
        p = np.float32(p + inc)
        if p >= an.TWO_PI_F:
            p = np.float32(p - an.TWO_PI_F)
    return np.array(out, dtype=np.int16), p


def sine(freq, seconds, amplitude=an.FULL, phase=0.0):
    t = np.arange(int(seconds * RATE)) / RATE
    return amplitude * np.sin(2 * np.pi * freq * t + phase)


class OscillatorModel(unittest.TestCase):

    def test_first_samples(self):
        for freq, first in [(1000, [0, 2326, 4605, 6791, 8839, 10709, 12361, 13762]),
                            (20000, [0, 4717, -9035, 12588, -15074, 16284, -16114, 14579]),
                            (10, [0, 23, 46, 70, 93])]:
            with self.subTest(freq=freq):
                self.assertEqual(an.oscillator(freq, len(first))[0].tolist(), first)

    def test_same_as_one_sample_at_a_time(self):
        for freq in (10.0, 440.0, 1000.0, np.float32(1000.1), 19999.9, 20000.0):
            with self.subTest(freq=freq):
                fast, end = an.oscillator(freq, 30000)
                slow, slow_end = scalar_oscillator(freq, 30000)
                self.assertTrue(np.array_equal(fast, slow))
                self.assertEqual(end, slow_end)

    def test_continues_from_a_phase(self):
        whole, _ = an.oscillator(1000.0, 5000)
        head, phase = an.oscillator(1000.0, 1234)
        tail, _ = an.oscillator(1000.0, 5000 - 1234, phase)
        self.assertTrue(np.array_equal(np.concatenate([head, tail]), whole))

    def test_model_frequency_near_nominal(self):
        for freq in (10.0, 440.0, 1000.0, 1000.1):
            with self.subTest(freq=freq):
                self.assertAlmostEqual(an.model_frequency(freq), freq, delta=2e-3)
        self.assertNotEqual(an.model_frequency(1000.0), 1000.0)


class Frequency(unittest.TestCase):

    def test_clean_and_noisy_tones(self):
        rng = np.random.default_rng(1)
        for freq, tol in [(10.0, 1e-3), (440.123, 1e-5), (1000.0996, 1e-5), (19000.5, 1e-5)]:
            with self.subTest(freq=freq):
                x = sine(freq, 2.0, 0.05, 0.3) + rng.normal(0, 1e-4, int(2.0 * RATE))
                self.assertAlmostEqual(an.frequency(x), freq, delta=tol)

    def test_oscillator_output_measures_as_its_model(self):
        x = an.oscillator(np.float32(1000.1), 3 * RATE)[0] / 32768.0
        self.assertAlmostEqual(an.frequency(x), an.model_frequency(np.float32(1000.1)), delta=2e-5)


class Continuity(unittest.TestCase):

    def test_clean_tone_has_no_jump(self):
        x = an.oscillator(1000.0, 2 * RATE)[0] / 32768.0
        self.assertLess(np.abs(an.phase_deviation(x, an.frequency(x))).max(), 0.05)

    def test_one_lost_sample_is_a_jump(self):
        x = an.oscillator(1000.0, 2 * RATE)[0] / 32768.0
        cut = np.delete(x, 50000)
        dev = np.abs(an.phase_deviation(cut, 1000.0))
        self.assertGreater(dev.max(), 3.0)
        self.assertIn(int(np.argmax(dev)), range(50000 // an.BLOCK - 1, 50000 // an.BLOCK + 2))

    def test_dropouts_and_levels(self):
        x = sine(1000.0, 1.0)
        self.assertEqual(an.silent_stretches(x), [])
        x[20000:20100] = 0
        self.assertEqual(an.silent_stretches(x), [(20000, 100)])
        # Only one or two whole graph cycles of silence count as the server's.
        for stretch, missed in [((0, 512), True), ((0, 1024), True), ((0, 100), False),
                                ((0, 511), False), ((0, 513), False), ((0, 1536), False)]:
            self.assertEqual(an.missed_cycles([stretch]) == [stretch], missed, stretch)
        slow = sine(10.0, 2.0)
        levels = an.block_levels(slow, 10.0)
        self.assertLess(levels.max() / levels.min() - 1, 1e-3)


class SoundOnTheTimeLine(unittest.TestCase):

    def test_first_and_last_sound(self):
        x = np.concatenate([np.zeros(1000), sine(1000.0, 0.1) + 0.0, np.zeros(500)])
        self.assertEqual(an.first_sound(x, 0, 1e-4), 1001)  # sample 1000 is sin(0) = 0
        self.assertEqual(an.last_sound(x), 1000 + int(0.1 * RATE) - 1)
        self.assertIsNone(an.last_sound(x, 1000 + int(0.1 * RATE)))

    def test_switch_between_tones(self):
        at = 30000
        x = np.concatenate([sine(1000.0, 1.0)[:at], sine(440.0, 1.0)[:RATE - at]])
        self.assertLessEqual(abs(an.switch_point(x, 0, 1000.0, 440.0) - at), an.BLOCK)
        y = np.concatenate([sine(1000.0, 1.0)[:at], sine(10.0, 1.0, phase=0.5)[:RATE - at]])
        self.assertLessEqual(abs(an.switch_point(y, 0, 1000.0, 10.0) - at), an.BLOCK)
        self.assertIsNone(an.switch_point(sine(1000.0, 1.0), 0, 1000.0, 440.0))


class ExactSamples(unittest.TestCase):

    def setUp(self):
        self.expected, _ = an.oscillator(1000.0, 4 * RATE)

    def test_a_restart_is_two_runs(self):
        e = self.expected
        rec = np.concatenate([e[1000:30000], e[70000:90000]])
        runs, holes = an.exact_runs(rec, e)
        self.assertEqual(holes, [])
        self.assertEqual(runs, [(0, 1000, 29000), (29000, 70000, 20000)])

    def test_one_wrong_sample_is_found(self):
        rec = self.expected[5000:25000].copy()
        rec[12345] += 1
        runs, holes = an.exact_runs(rec, self.expected)
        self.assertEqual(holes, [12345])

    def test_a_seam_is_explained_and_a_fault_is_not(self):
        """A restart crossfaded from the old tone over SEAM samples is a seam, and so is
        one around the ring's end: the old tone crossfaded back into an older one, a few
        samples of that, and the new crossfade; the same restart with a step inside it,
        or a crossfade far longer, or a wrong sample inside a run, is not."""
        e = self.expected.astype(np.float64)
        w = 0.5 - 0.5 * np.cos(np.pi * (np.arange(an.SEAM) + 0.5) / an.SEAM)
        old_at, new_at, at = 10000, 70013, 20000

        def restart(fade, n=an.SEAM):
            head = e[old_at:old_at + at]
            mixed = e[old_at + at:old_at + at + n] * (1 - fade) + e[new_at:new_at + n] * fade
            tail = e[new_at + n:new_at + n + 20000]
            return np.rint(np.concatenate([head, mixed, tail])).astype(np.int16)

        def around_end(gap, older_at=40007):
            head = e[old_at:old_at + at]
            back = e[old_at + at:old_at + at + an.SEAM] * (1 - w) + e[older_at:older_at + an.SEAM] * w
            older = e[older_at + an.SEAM:older_at + an.SEAM + gap]
            o = older_at + an.SEAM + gap
            mixed = e[o:o + an.SEAM] * (1 - w) + e[new_at:new_at + an.SEAM] * w
            tail = e[new_at + an.SEAM:new_at + an.SEAM + 20000]
            return np.rint(np.concatenate([head, back, older, mixed, tail])).astype(np.int16)

        long_w = 0.5 - 0.5 * np.cos(np.pi * (np.arange(4 * an.SEAM) + 0.5) / (4 * an.SEAM))
        stepped = w.copy()
        stepped[an.SEAM // 2:] = 1.0
        stray = restart(w)
        stray[at + an.SEAM + 10000] += 3
        cases = [("crossfaded", restart(w), True),
                 ("crossfaded back, then again", around_end(10), True),
                 ("a step inside it", restart(stepped), False),
                 ("a crossfade four times as long", restart(long_w, 4 * an.SEAM), False),
                 ("a wrong sample after it", stray, False)]
        for name, rec, seam in cases:
            with self.subTest(name):
                runs, holes = an.exact_runs(rec, self.expected)
                self.assertTrue(holes, "no hole to explain")
                left = an.unexplained_holes(rec, runs, holes, 1000.0)
                self.assertEqual(left == [], seam, f"holes {holes[:4]}, left {left[:4]}")

    def test_recording_units(self):
        v = self.expected[:1000]
        self.assertTrue(np.array_equal(an.to_int16(v / 32768.0), v))
        self.assertIsNone(an.to_int16(v / 32768.0 * 0.999))

    def test_recording_units_at_a_gain(self):
        """Samples times a gain in single precision come back whole; a gain 0.1 %
        off, or the product rounded to 16 bits, does not."""
        v = self.expected[:1000]
        for db in (-20.0, -19.0, -85.0):
            g = np.float32(10 ** (db / 20))
            x = (v.astype(np.float32) / np.float32(32768)) * g
            with self.subTest(db=db):
                self.assertTrue(np.array_equal(an.to_int16(x, 10 ** (db / 20)), v))
                self.assertIsNone(an.to_int16(x * 1.001, 10 ** (db / 20)))
        requantised = an.to_int16(np.rint(v * 0.1) / 32768.0, 0.1)
        self.assertFalse(requantised is not None and np.array_equal(requantised, v))


class Steps(unittest.TestCase):

    def test_worst_step_against_a_clean_sine(self):
        """A clean sine's steps are at most its own largest (ratio 1, at its amplitude
        and frequency, also at another level); a jump of the phase is far more."""
        x = sine(1000.0, 0.5)
        self.assertLessEqual(an.worst_step(x, 1000.0)[0], 1.001)
        self.assertLessEqual(an.worst_step(0.1 * x, 1000.0)[0], 1.001)
        jump = np.concatenate([sine(1000.0, 0.2), sine(1000.0, 0.2, phase=np.pi / 2)])
        ratio, at = an.worst_step(jump, 1000.0)
        self.assertGreater(ratio, 1.5)
        self.assertEqual(at, int(0.2 * RATE) - 1)


class Purity(unittest.TestCase):

    def test_quiet_float_tone_is_clean_and_requantised_is_not(self):
        amplitude = an.FULL * 10 ** (-85 / 20)
        x = (an.oscillator(1000.0, 2 * RATE)[0] / 32768.0 * 10 ** (-85 / 20)).astype(np.float32)
        a, residual = an.sine_fit(x, an.frequency(x))
        self.assertAlmostEqual(an.db(a / an.FULL), -85.0, delta=0.01)
        self.assertLess(an.db(residual / a), -70.0)
        q = np.rint(x * 32768) / 32768
        a, residual = an.sine_fit(q, 1000.0)
        self.assertGreater(an.db(residual / max(a, amplitude)), -20.0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
