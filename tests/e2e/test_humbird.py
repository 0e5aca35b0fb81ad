"""End-to-end checks of the real humbird program on a private desktop.

Each test starts its own X server and sound server (desktop.Session: PulseAudio or
PipeWire, as $HUMBIRD_SOUND_SERVER says), starts the
program as a user would, from a folder holding the help page, drives it only with
real key presses and clicks, records what the sound server plays and measures it
(analysis). Times are read on the recording's own time line: from the mark taken
just before an input event to the sample where the sound changed.

Tolerances (stated once, used everywhere):
- INPUT_ALLOWANCE is added to every "within one second": the input path (xdotool,
  the X server, the toolkit) and the recorder's own 20 ms buffering on a loaded
  machine. STOP_ALLOWANCE is added to the 50 ms of Stop for the same reasons.
- Frequencies: within 0.01 Hz of the nominal value; the 0.1 Hz step within 1e-4 Hz
  of what the oscillator's single-precision arithmetic plays for the float nearest
  to 1000.1 (a phase kept in double would be 4e-4 Hz away).
- Levels: within 0.05 dB of the slider's attenuation.
- Edges: every start and end of sound stays under half the tone's amplitude in its
  first and last millisecond (an abrupt edge reaches the full amplitude there: a
  click). Between the edges the samples are the oscillator's times the slider's gain,
  up to the rounding of one single-precision product.
- The server's own volume of the program's stream stays at 100 %: the program applies
  the level itself, and the desktop mixer's per-application volume is the person's.
"""

import os
import shutil
import sys
import signal
import subprocess
import threading
import time
import unittest

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import analysis as an  # noqa: E402
import desktop as dk  # noqa: E402

RATE = an.RATE
TITLE = "Humbird 1.1"
SETUP_FAILED = "Humbird 1.0 :: CreateAndInitialiseBuffer"
ABOUT = "About Humbird"

# Why each allowance is as large as it is. The mark is taken before xdotool runs, so
# every time below includes the input path: a new xdotool process, the X server and the
# toolkit's event loop, each a process that may wait for a core on a busy machine.
# INPUT_ALLOWANCE, a quarter of the second it is added to: beside the input path, the
# output's 10 ms ahead of the sink, the recorder's 20 ms of buffering and, on PipeWire,
# a graph cycle or two (512 samples, 11.6 ms, each); a program a quarter second late
# still fails.
INPUT_ALLOWANCE = 0.25   # s, added to "within one second"
# STOP_ALLOWANCE, the same path for one event against Stop's 50 ms: the recorder's
# 20 ms and two PipeWire graph cycles (23 ms) come to 43 ms, and the input path needs
# the rest; as much again as the 50 ms, not more, so that a Stop whose rewind failed,
# and which plays out what the stream holds (up to 225 ms), still fails.
STOP_ALLOWANCE = 0.05    # s, added to Stop's 50 ms
# EXIT_ALLOWANCE, read on the wall clock: the input path, then the program's teardown
# (the toolkit, the sound server's connection, the X connection) and its reaping, each
# a scheduling wait on a busy machine; half the second, so a teardown that waits for a
# timeout (the output's 500 ms answer timeout, a thread's join) still shows.
EXIT_ALLOWANCE = 0.5     # s, added to "exits within one second" (wall clock)
FREQ_TOL = 0.01          # Hz
LEVEL_TOL = 0.05         # dB
EDGE = RATE // 1000      # samples: the first and last millisecond of a sound
# FADE_ALLOWANCE: the 5 ms fade-in, a 10 ms crossfade where a writer's first region
# meets what the ring held, and the 10 ms block the onset is found in: 25 ms, doubled so
# that an onset found a block late still measures after all of them.
FADE_ALLOWANCE = 0.05    # s after an onset before the steady state is measured
# GAP_DEGREES: a lost sample at 1 kHz is 360 * 1000 / 44100 = 8.2 degrees of phase;
# one degree is far below that and far above the single-precision phase's rounding.
GAP_DEGREES = 1.0
# A restart is heard in full once the play cursor has passed the ring's start again,
# at most one second later; steady-tone measurements begin after that.
SETTLE = 1.0 + INPUT_ALLOWANCE + 0.05
WINDOW_WAIT = 20         # s, for a window to appear (first start on a cold machine)
DEADLINE = 100           # s, for any one test, below ctest's TIMEOUT

# Tab stops in the order the dialog's template gives them, Play first.
TAB_ORDER = ["play", "close", "stop", "frequency", "up", "dn", "volume"]
# Controls clicked with the mouse: position and size in dialog units.
CONTROLS = {"step01": (19, 42, 37, 10), "up": (72, 48, 20, 14), "stop": (43, 109, 22, 14)}


def binary():
    path = os.environ.get("HUMBIRD_BIN")
    if not path:
        raise unittest.SkipTest("HUMBIRD_BIN names no program")
    return os.path.abspath(path)


def help_page():
    """The help page beside an installed program (PREFIX/share/humbird), or the
    source tree's."""
    explicit = os.environ.get("HUMBIRD_HELP")
    if explicit:
        return explicit
    prefix = os.path.dirname(os.path.dirname(binary()))
    installed = os.path.join(prefix, "share", "humbird", "HumbirdHlp.htm")
    return installed if os.path.isfile(installed) else os.path.join(dk.ROOT, "HumbirdHlp.htm")


def _deadline(_signum, _frame):
    raise TimeoutError(f"the test took more than {DEADLINE} s")


def muldiv(a, b, c):
    return (a * b * 2 + c) // (2 * c)


class Layout:
    """Dialog units to pixels for the main window, as the program lays it out: the
    client area of 152 x 129 units under the menu bar, with the dialog font's base
    units. The horizontal unit follows from the width; the vertical one is the only
    value that leaves a menu bar a little taller than the font."""

    def __init__(self, width, height):
        self.bx = round(width * 4 / 152)
        if muldiv(152, self.bx, 4) != width:
            raise AssertionError(f"window width {width} is no whole number of base units")
        fits = [by for by in range(6, 48)
                if by + 1 <= height - muldiv(129, by, 8) <= by + 16]
        if len(fits) != 1:
            raise AssertionError(f"window height {height} fits base units {fits}")
        self.by = fits[0]
        self.menu = height - muldiv(129, self.by, 8)

    def centre(self, control, dx=None):
        """Pixel position in the window of a control's centre (or DX units in)."""
        x, y, cx, cy = CONTROLS[control]
        px = x + (cx / 2 if dx is None else dx)
        return (int(px * self.bx / 4), self.menu + int((y + cy / 2) * self.by / 8))


def gain(level_db):
    return 10.0 ** (level_db / 20.0)


class HumbirdTest(unittest.TestCase):
    sound = True
    # Names the desktop in the artefacts' folder, where one test runs on several.
    desktop = None

    def setUp(self):
        signal.signal(signal.SIGALRM, _deadline)
        signal.alarm(DEADLINE)
        self.addCleanup(signal.alarm, 0)
        self.name = self.id().rsplit(".", 1)[-1].removeprefix("test_")
        self.server = dk.server_from_env() if self.sound else None
        folder = "-".join(part for part in (self.name, self.server, self.desktop) if part)
        self.artifacts = os.path.join(dk.artifacts_root(), folder)
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts)
        self.session = None
        self.app = None
        self.volumes = None
        self.first_input = None
        self.start_session()

    def start_session(self):
        if self.session:
            self.finish_session()
        # On PulseAudio a plain client plays beside the program: a silence of the
        # program's at the moment it is silent too is the server's (missed).
        self.session = dk.Session(self.name, server=self.server, control=self.server == "pulse")
        self.addCleanup(self.finish_session)

    def finish_session(self):
        s, self.session = self.session, None
        if not s:
            return
        try:
            s.keep_artefacts(self.artifacts, self.app)
        finally:
            self.app = None
            if self.volumes:
                self.volumes.stop()
            s.close()

    # -- the program -------------------------------------------------------

    def launch(self, title=TITLE, page=True):
        """Starts the program from a folder holding the help page (with PAGE false, from
        one without it); waits for its window."""
        folder = os.environ.get("HUMBIRD_CWD") if page else None
        if not folder:
            folder = os.path.join(self.session.dir, "start here" if page else "no page here")
            os.makedirs(folder, exist_ok=True)
            if page:
                shutil.copy(help_page(), folder)
        self.app = self.session.start([binary()], cwd=folder)
        self.first_input = None
        if self.sound:
            self.watch_volume()
        self.wid = self.app.wait_window(title, WINDOW_WAIT)
        self.startup_s = time.monotonic() - self.app.started
        if title == TITLE:
            self.layout = Layout(*self.app.geometry(self.wid)[2:])
        return self.wid

    def watch_volume(self):
        """Follows the server's volume of the program's stream from now on."""
        if self.volumes:
            self.volumes.stop()
        self.volumes = dk.VolumeWatch(self.session, self.app.pid)

    def assert_full_volume(self):
        """The program's stream was seen, and at 100 % every time from the first input
        event on, but for its set-up (VolumeWatch.not_full)."""
        since = self.first_input or time.monotonic()
        seen = [look for look in self.volumes.stop() if look[0] >= since]
        self.assertTrue(seen, "the program's stream never showed in `pactl list sink-inputs`")
        wrong = [look for look in self.volumes.not_full() if look[0] >= since]
        if wrong:
            when = [(round(t - self.app.started, 2), i, v) for t, i, v in wrong]
            self.fail(f"the server's volume of the program's stream was not 100 % ({len(wrong)} "
                      f"of {len(seen)} looks; s after the start, stream, volumes: {when[:6]})")

    def key(self, *keys):
        self.first_input = self.first_input or time.monotonic()
        return self.app.key(self.wid, *keys)

    def tab_to(self, control, start="play"):
        n = (TAB_ORDER.index(control) - TAB_ORDER.index(start)) % len(TAB_ORDER)
        if n:
            self.key(*["Tab"] * n)

    def click(self, control, dx=None):
        self.first_input = self.first_input or time.monotonic()
        return self.app.click(self.wid, *self.layout.centre(control, dx))

    def play(self):
        """Enter, then the tone's first sample: returns (mark, onset)."""
        mark = self.key("Return")
        onset = self.wait_sound(mark)
        return mark, onset

    # -- the recording -----------------------------------------------------

    def record_until(self, index):
        self.session.recorder.wait_samples(index, (index - self.session.mark()) / RATE * 3 + 10)
        return self.session.recorder.snapshot()

    def wait_sound(self, mark, within=1.0):
        """Index of the first sample louder than -80 dBFS after MARK; fails unless it
        comes within WITHIN seconds (+ INPUT_ALLOWANCE)."""
        limit = mark + int((within + INPUT_ALLOWANCE) * RATE)
        x = self.record_until(limit)
        onset = an.first_sound(x[:limit], mark, 1e-4)
        self.assertIsNotNone(onset, f"no sound within {within} s (+{INPUT_ALLOWANCE} s) of the event")
        return onset

    def segment(self, start, seconds):
        end = start + int(seconds * RATE)
        return self.record_until(end)[start:end]

    def clean(self, x, seconds, what="tone"):
        """The longest part of X without a dropout; fails unless it lasts SECONDS.
        Dropouts fail the tests that check continuity (a tone without a gap); the
        other checks measure their own property on a clean stretch, so that each
        fault fails the test about it."""
        dropouts = an.silent_stretches(x)
        start, n = an.longest_clean(x)
        if dropouts:
            self.report(what=what, dropouts=len(dropouts), clean_s=n / RATE)
        self.assertGreaterEqual(n, int(seconds * RATE), f"{what}: not {seconds} s without a "
                                f"dropout; dropouts (start, samples): {dropouts[:8]}")
        return x[start:start + n]

    def logged_cycles(self):
        """The graph cycles the PipeWire server logged as missed, on the recording's
        time line (Session.missed_cycles)."""
        return self.session.missed_cycles()

    def control_silences(self):
        """The PulseAudio control stream's silences on the recording's time line
        (Session.control_silences)."""
        return self.session.control_silences()

    def missed(self, stretches, what, at):
        """Of the silent STRETCHES of a stretch of the recording that begins at sample
        AT, those the server is shown to have made: on PipeWire the whole graph cycles
        it logged as missed (analysis.logged_cycles), on PulseAudio the silences of
        the program's tone at a moment the control stream beside it was silent too
        (analysis.shared_silences). They are reported among the figures, and not held
        against the program; silence without such evidence is the program's."""
        recorded = [(s + at, n) for s, n in stretches]
        if self.server == "pipewire":
            placed = an.logged_cycles(recorded, self.logged_cycles())
        else:
            placed = an.shared_silences(recorded, self.control_silences())
        found = [(s - at, n) for s, n in placed]
        if found and self.server == "pipewire":
            self.report(what=what, server_missed_cycles=found[:8])
        elif found:
            self.report(what=what, silent_with_the_control=found[:8])
        elif stretches and self.server == "pipewire":
            self.report(what=what, server_logged_cycles=[(i - at, n) for i, n in self.logged_cycles()][:8])
        return found

    def assert_tone(self, x, freq, level_db, what="tone", clean_s=None, at=0):
        """X, the recording from sample AT on, is a clean sine at FREQ (0.01 Hz) and at
        LEVEL_DB below full level (0.05 dB, by RMS and by peak), without a gap. With
        CLEAN_S, it is measured on its longest stretch (at least CLEAN_S seconds)
        without a dropout instead. Returns the measured frequency."""
        if clean_s is None:
            stretches = an.silent_stretches(x)
            missed = self.missed(stretches, what, at)
            holes = [d for d in stretches if d not in missed]
            self.assertEqual(holes, [], f"{what}: dropouts (start, samples) in the tone")
            if missed:
                x = self.clean(x, 1.0, what)  # measured where the server missed nothing
        else:
            x = self.clean(x, clean_s, what)
        f = an.frequency(x)
        self.assertAlmostEqual(f, freq, delta=FREQ_TOL, msg=f"{what}: frequency")
        level = an.db(an.rms(x) / (an.FULL / np.sqrt(2)))
        self.assertAlmostEqual(level, level_db, delta=LEVEL_TOL, msg=f"{what}: RMS level")
        self.assertAlmostEqual(an.db(an.peak(x) / an.FULL), level_db, delta=LEVEL_TOL,
                               msg=f"{what}: peak level")
        if freq >= 100:
            dev = an.phase_deviation(x, f)
            worst = int(np.argmax(np.abs(dev)))
            self.assertLess(abs(dev[worst]), GAP_DEGREES,
                            f"{what}: phase jump of {dev[worst]:.2f} degrees at "
                            f"{worst * an.BLOCK / RATE:.3f} s (a gap or a lost sample)")
        levels = an.block_levels(x, f)
        low = int(np.argmin(levels))
        self.assertGreater(levels[low], 0.99 * np.median(levels),
                           f"{what}: block {low} lost level")
        return f

    def assert_onset(self, x, silent_from, level_db, what):
        """The first sound after SILENT_FROM (exact silence from there to it) stays
        under half the tone's amplitude in its first millisecond; returns its index.
        SILENT_FROM is a place known to be silent (the recording's start, the end of
        the last sound), not an input event's mark: a sound that answers within a few
        milliseconds may begin before the mark's place on the time line."""
        onset = an.first_sound(x, silent_from, 0.0)
        self.assertIsNotNone(onset, f"{what}: no sound")
        with self.subTest(edge=what):
            self.assert_edge(x[onset:onset + EDGE], level_db, f"{what}: the first millisecond")
        return onset

    def assert_end(self, x, onset, level_db, what):
        """The tone that began at ONSET ends (exact silence after it, to the end of X)
        under half its amplitude in its last millisecond; returns the index of its last
        sample."""
        last = an.last_sound(x, onset)
        self.assertIsNotNone(last, f"{what}: no sound")
        self.assertLess(last, len(x) - RATE // 4, f"{what}: the sound did not end")
        with self.subTest(edge=what):
            self.assert_edge(x[max(onset, last + 1 - EDGE):last + 1], level_db,
                             f"{what}: the last millisecond")
        return last

    def assert_edge(self, x, level_db, what):
        amplitude = an.FULL * gain(level_db)
        self.report(edge=what, of_amplitude=an.peak(x) / amplitude)
        self.assertLess(an.peak(x), 0.5 * amplitude,
                        f"{what} of sound reaches {an.db(an.peak(x) / an.FULL):.2f} dB "
                        f"(a click; the tone is at {level_db} dB)")

    def oscillator_output(self, freq):
        """Everything the program's oscillator may have generated so far at FREQ, from
        phase 0, and well beyond: the single-precision phase makes the output nearly
        periodic, so a stretch can match at several places, and a match found late in
        the sequence must still find its continuation."""
        made = int((time.monotonic() - self.app.started + 2) * RATE) + 24 * RATE
        return an.oscillator(freq, made)[0]

    def assert_exact(self, x, level_db, what, freq=1000.0, at=0):
        """Every sample of X, the recording from sample AT on, is one of the
        oscillator's samples at FREQ times the gain
        of LEVEL_DB, in a few long runs (each lap of the ring, each restart), but for
        the seams where a restart's tone is crossfaded from the old one."""
        with self.subTest(exact=what):
            v = an.to_int16(x, gain(level_db))
            self.assertIsNotNone(v, f"{what}: samples that are not the oscillator's times "
                                 f"the gain of {level_db} dB")
            expected = self.oscillator_output(freq)
            # Each cycle the server missed is checked around: the tone goes on after it
            # from where it was, or from where it would have been.
            missed = self.missed(an.silent_stretches(x), what, at)
            runs, holes, begin = [], [], 0
            for start, n in missed + [(len(v), 0)]:
                part_runs, part_holes = an.exact_runs(v[begin:start], expected)
                part_holes = an.unexplained_holes(v[begin:start], part_runs, part_holes, freq)
                runs += part_runs
                holes += [begin + h for h in part_holes]
                begin = start + n
            self.assertEqual(holes, [], f"{what}: samples not from the oscillator at {holes[:5]}")
            self.assertLessEqual(len(runs), 4 + len(missed),
                                 f"{what}: the stream jumped {len(runs) - 1} times")

    def report(self, **figures):
        text = " ".join(f"{k}={v:.10g}" if isinstance(v, float) else f"{k}={v}"
                        for k, v in figures.items())
        print(f"[{self.name}] {text}", flush=True)
        with open(os.path.join(self.artifacts, "figures.txt"), "a") as f:
            f.write(text + "\n")


class PlaybackTest(HumbirdTest):

    def test_play_tone(self):
        """Enter plays 1000 Hz at -20 dB within one second, without a gap for 3 s."""
        self.launch()
        mark, onset = self.play()
        x = self.segment(onset + an.BLOCK, 3.0)
        f = self.assert_tone(x, 1000.0, -20.0, at=onset + an.BLOCK)
        self.report(startup_to_window_s=self.startup_s, enter_to_sound_ms=(onset - mark) / RATE * 1e3,
                    frequency_hz=f, model_hz=an.model_frequency(1000.0))
        self.assert_full_volume()

    def test_first_play_level(self):
        """The first Play of a first run (no stored stream volumes) is at the slider's
        -20 dB; so is the first Play of the next run, after one that ended at -21 dB
        (the same HOME, the same server): a server that stores and restores stream
        volumes must not change what the program plays."""
        for run, ends_at in [("first run", -21.0), ("next run", None)]:
            with self.subTest(run=run):
                if self.app:
                    self.app.end()
                self.launch()
                _, onset = self.play()
                begin = onset + int(FADE_ALLOWANCE * RATE)
                x = self.segment(begin, 1.5)
                level = an.db(an.rms(x) / (an.FULL / np.sqrt(2)))
                self.report(run=run, first_play_db=level)
                if ends_at is not None:
                    # The run ends at another level, measured, before this one's checks.
                    self.tab_to("volume")
                    down = self.key("Down")
                    settled = down + int(SETTLE * RATE)
                    self.assert_tone(self.segment(settled, 1.0), 1000.0, ends_at,
                                     f"{run}: one step down", at=settled)
                    self.app.key(self.wid, "Escape")
                    self.assertEqual(self.app.wait_exit(10), 0, f"{run}: exit status")
                self.assertAlmostEqual(level, -20.0, delta=LEVEL_TOL,
                                       msg=f"{run}: the first Play's level")
                self.assert_tone(x, 1000.0, -20.0, what=run, at=begin)
                self.assert_exact(x, -20.0, run, at=begin)
                self.assert_full_volume()

    def test_edges(self):
        """No clicks: Enter, Stop, the slider starting the tone again after Stop, and
        Escape while playing each fade in or out (under half the amplitude in the
        first or last millisecond); between them the samples are exact."""
        self.launch()
        enter = self.key("Return")
        x = self.record_until(enter + int((1.0 + INPUT_ALLOWANCE) * RATE))
        onset = self.assert_onset(x, 0, -20.0, "Enter")
        begin = onset + int(FADE_ALLOWANCE * RATE)
        self.assert_exact(self.segment(begin, 1.0), -20.0, "after Enter", at=begin)
        stop = self.click("stop")
        end = self.assert_end(self.record_until(stop + int(0.5 * RATE)), onset, -20.0, "Stop")
        self.tab_to("volume", start="stop")
        again = self.key("Up")          # one step up: -19 dB, the tone starts again
        x = self.record_until(again + int((1.0 + INPUT_ALLOWANCE) * RATE))
        onset = self.assert_onset(x, end + 1, -19.0, "the slider after Stop")
        begin = onset + int(FADE_ALLOWANCE * RATE)
        self.assert_exact(self.segment(begin, 1.0), -19.0, "after the slider", at=begin)
        close = self.key("Escape")
        self.assertEqual(self.app.wait_exit(1.0 + EXIT_ALLOWANCE + 5), 0, "exit status")
        self.assert_end(self.record_until(close + int(1.0 * RATE)), onset, -19.0,
                        "Escape while playing")
        self.assert_full_volume()

    def test_seams(self):
        """No click inside a tone: over Enter six times on an unchanged tone, the
        slider three steps up and a new frequency typed with Enter, no sample-to-sample
        step is above 1.5 times the largest a clean sine makes at the local amplitude
        and the higher of the frequencies in play."""
        self.launch()
        mark, onset = self.play()
        self.record_until(onset + RATE)
        for _ in range(6):
            self.key("Return")
            time.sleep(0.4)
        self.tab_to("volume")
        for _ in range(3):
            self.key("Up")
            time.sleep(0.4)
        self.tab_to("frequency", start="volume")
        self.key("ctrl+a")
        self.app.type(self.wid, "1500")
        typed = self.key("Return")
        x = self.record_until(typed + int((1.0 + INPUT_ALLOWANCE + 0.5) * RATE))
        start = onset + int(FADE_ALLOWANCE * RATE)
        x = x[start:]
        stretches = an.silent_stretches(x)
        missed = self.missed(stretches, "the sequence", start)
        holes = [d for d in stretches if d not in missed]
        self.assertEqual(holes, [], "dropouts (start, samples) in the tone")
        freqs = np.full(len(x), 1000.0)
        freqs[max(typed - start, 0):] = 1500.0
        # A cycle the server missed is the server's step, not the program's.
        for s, n in missed:
            freqs[max(s - 2, 0):s + n + 2] = np.inf
        ratio, at = an.worst_step(x, freqs)
        self.report(worst_step_of_clean=ratio, at_s=at / RATE)
        self.assertLess(ratio, 1.5, f"a step of {ratio:.2f} times a clean sine's at "
                        f"{at / RATE:.3f} s after the first onset (a click)")

    def test_typed_frequency(self):
        """Typed frequencies take effect within one second: "440" plays 440 Hz, "1d3"
        1000 Hz, "abc" (no number) 10 Hz."""
        self.launch()
        _, onset = self.play()
        self.record_until(onset + RATE // 2)
        self.tab_to("frequency")
        old = 1000.0
        for text, freq in [("440", 440.0), ("1d3", 1000.0), ("abc", 10.0)]:
            with self.subTest(text=text):
                self.key("ctrl+a")
                self.app.type(self.wid, text)
                mark = self.key("Return")
                limit = mark + int((1.0 + INPUT_ALLOWANCE) * RATE)
                x = self.record_until(limit + int(0.3 * RATE))
                switch = an.switch_point(x, mark, old, freq)
                self.assertIsNotNone(switch, f"{text!r}: the tone never changed")
                self.assertLessEqual(switch, limit, f"{text!r}: the new frequency came "
                                     f"{(switch - mark) / RATE:.3f} s after Enter")
                seconds = 1.0 if freq >= 100 else 2.0
                tone = self.segment(switch + an.BLOCK, seconds + 1.5)
                f = self.assert_tone(tone, freq, -20.0, what=text, clean_s=seconds)
                self.report(text=text, switch_after_s=(switch - mark) / RATE, frequency_hz=f)
                old = freq

    def test_step_up_tenth(self):
        """With "0.1 Hz" chosen, Up from "1000.0" plays the single-precision value
        nearest to 1000.1 Hz, as the oscillator's own arithmetic makes it."""
        self.launch()
        self.click("step01", dx=5)      # on the option's round indicator
        mark = self.click("up")
        onset = self.wait_sound(mark)
        x = self.segment(onset + an.BLOCK, 3.0)
        f = self.assert_tone(x, 1000.1, -20.0, clean_s=1.0)
        model = an.model_frequency(np.float32(1000.1))
        self.assertAlmostEqual(f, model, delta=1e-4,
                               msg="not the oscillator's 1000.1 Hz in single precision")
        # One step of 1 Hz, or a step left at 0.1 in double, would be far off.
        self.report(frequency_hz=f, model_hz=model, error_hz=f - model,
                    up_to_sound_ms=(onset - mark) / RATE * 1e3)

    def test_slider_top_exact_samples(self):
        """Slider to the top (Home): full level, the oscillator's samples exactly."""
        self.launch()
        mark, onset = self.play()
        self.record_until(onset + RATE // 2)
        self.tab_to("volume")
        top = self.key("Home")
        x = self.segment(top + int(SETTLE * RATE), 2.5)
        x = self.clean(x, 1.0)
        self.assert_tone(x, 1000.0, 0.0)
        v = an.to_int16(x)
        self.assertIsNotNone(v, "samples that are no whole 16-bit values: not at full level")
        expected = self.oscillator_output(1000.0)
        runs, holes = an.exact_runs(v, expected)
        self.assertEqual(holes, [], f"samples not from the oscillator at {holes[:5]}")
        self.assertLessEqual(len(runs), 4, f"the stream jumped {len(runs) - 1} times")
        self.report(exact_samples=len(v), runs=len(runs), first_run_index=runs[0][1])
        self.assert_full_volume()

    def test_slider_bottom_clean(self):
        """Slider at the bottom (End): -85 dB, still a clean sine."""
        self.launch()
        _, onset = self.play()
        self.record_until(onset + RATE // 2)
        self.tab_to("volume")
        bottom = self.key("End")
        x = self.clean(self.segment(bottom + int(SETTLE * RATE), 2.5), 1.0)
        f = an.frequency(x)
        self.assertAlmostEqual(f, 1000.0, delta=FREQ_TOL)
        amplitude, residual = an.sine_fit(x, f)
        level = an.db(amplitude / an.FULL)
        purity = an.db(residual / amplitude)
        self.assertAlmostEqual(level, -85.0, delta=LEVEL_TOL, msg="level at the bottom")
        # Re-quantised to 16 bits at this level the residue would be about -5 dB.
        self.assertLess(purity, -60.0, "the quiet tone is not a clean sine")
        self.report(level_db=level, residual_db=purity, frequency_hz=f)
        self.assert_full_volume()

    def test_stop_then_slider(self):
        """Stop: silence within 50 ms; then moving the slider starts the tone again."""
        self.launch()
        _, onset = self.play()
        self.record_until(onset + RATE)
        mark = self.click("stop")
        x = self.record_until(mark + int(1.5 * RATE))
        # The last sound; from there on to the end (1.5 s after Stop) exact silence.
        last = an.last_sound(x, mark)
        last = mark if last is None else last
        self.assertLessEqual((last - mark) / RATE, 0.050 + STOP_ALLOWANCE,
                             f"sound went on {(last - mark) / RATE * 1e3:.1f} ms after Stop")
        self.tab_to("volume", start="stop")
        again = self.key("Up")          # one step up: -19 dB
        resumed = self.wait_sound(again)
        self.assert_tone(self.segment(again + int(SETTLE * RATE), 1.5), 1000.0, -19.0, "after Stop",
                         clean_s=0.5)
        self.report(stop_to_silence_ms=(last - mark) / RATE * 1e3,
                    slider_to_sound_ms=(resumed - again) / RATE * 1e3)

    def test_close_while_playing(self):
        """Escape, Alt+F4 and File > Exit while playing: exit status 0 within one
        second, and the sound stops."""
        for way, keys in [("Escape", ["Escape"]), ("Alt+F4", ["alt+F4"]),
                          ("File > Exit", ["alt+f", "x"])]:
            with self.subTest(way=way):
                self.start_session()
                self.launch()
                _, onset = self.play()
                self.record_until(onset + RATE // 2)
                pressed = time.monotonic()
                mark = self.key(*keys)
                code = self.app.wait_exit(1.0 + EXIT_ALLOWANCE + 5)
                self.assertEqual(code, 0, f"{way}: exit status")
                took = self.app.ended - pressed
                self.assertLessEqual(took, 1.0 + EXIT_ALLOWANCE, f"{way}: took {took:.3f} s")
                x = self.record_until(mark + int(1.5 * RATE))
                last = an.last_sound(x, mark)
                heard = 0.0 if last is None else (last - mark) / RATE
                self.assertLessEqual(heard, 1.0, f"{way}: sound {heard:.3f} s after the key")
                self.report(way=way, exit_after_s=took, sound_after_ms=heard * 1e3)

    def test_about_box_and_screenshots(self):
        """Screenshots of the main window and the About box; the tone plays on,
        without a gap, while the box opens and closes."""
        self.launch()
        main = self.app.screenshot(self.wid, os.path.join(self.artifacts, "main-window.png"))
        _, onset = self.play()
        self.record_until(onset + RATE // 2)
        self.key("alt+h", "a")
        about = self.app.wait_window(ABOUT, 10)
        time.sleep(0.3)
        box = self.app.screenshot(about, os.path.join(self.artifacts, "about-box.png"))
        self.app.key(about, "Escape")
        self.assertTrue(dk.wait_until(lambda: not self.app.windows(ABOUT), 5), "About box stays")
        self.assertIsNone(self.app.poll(), "the program ended with the About box")
        x = self.segment(onset + an.BLOCK, 2.0)
        self.assert_tone(x, 1000.0, -20.0, "while the About box was open", at=onset + an.BLOCK)
        for path in (main, box):
            self.assertGreater(os.path.getsize(path), 1000, path)


class HelpTest(HumbirdTest):

    def test_help_opens_page_from_start_folder(self):
        """F1 and Help > Contents ask the desktop's opener for HumbirdHlp.htm, named
        bare, from the folder the program was started in, which holds the page."""
        stub = os.path.join(self.session.dir, "bin")
        os.makedirs(stub)
        calls = os.path.join(self.session.dir, "opened")
        with open(os.path.join(stub, "xdg-open"), "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s|%s\\n" "$(pwd -P)" "$*" >> "{calls}"\n')
        os.chmod(os.path.join(stub, "xdg-open"), 0o755)
        self.session.env["PATH"] = stub + os.pathsep + self.session.env.get("PATH", "")
        self.launch()
        for n, (way, keys) in enumerate([("F1", ["F1"]), ("Help > Contents", ["alt+h", "c"])], 1):
            with self.subTest(way=way):
                self.key(*keys)
                self.assertTrue(dk.wait_until(
                    lambda: os.path.exists(calls) and len(open(calls).read().splitlines()) >= n,
                    10), f"{way}: the opener was not run")
                folder, args = open(calls).read().splitlines()[n - 1].split("|", 1)
                self.assertEqual(args, "HumbirdHlp.htm", way)
                self.assertTrue(os.path.isfile(os.path.join(folder, args)),
                                f"{way}: no help page in {folder}")
                self.assertIsNone(self.app.poll())
                # The shell opens a page once at a time: the next way asks once this
                # opener has ended and the program has heard of it from its event loop.
                self.assertTrue(dk.wait_until(lambda: subprocess.run(
                    ["pgrep", "-f", os.path.join(stub, "xdg-open")], capture_output=True).returncode != 0, 10),
                    f"{way}: the opener does not end")
                time.sleep(0.3)


class NoSoundTest(HumbirdTest):
    sound = False

    def test_no_sound_server(self):
        """Without a sound server the setup failure is shown, the main window never
        appears, and Enter on the message ends the program."""
        seen = []
        stop = threading.Event()
        folder = os.path.join(self.session.dir, "start here")
        os.makedirs(folder)
        shutil.copy(help_page(), folder)
        self.app = self.session.start([binary()], cwd=folder)

        def watch():
            while not stop.is_set():
                if self.app.windows(TITLE):
                    seen.append(time.monotonic())
                time.sleep(0.01)
        watcher = threading.Thread(target=watch, daemon=True)
        watcher.start()
        try:
            box = self.app.wait_window(SETUP_FAILED, WINDOW_WAIT)
            self.app.screenshot(box, os.path.join(self.artifacts, "setup-failed.png"))
            self.app.key(box, "Return")
            code = self.app.wait_exit(10)
        finally:
            stop.set()
            watcher.join(5)
        self.assertIsNotNone(code, "the program did not end after the message")
        self.assertEqual(seen, [], f"a {TITLE!r} window appeared")
        self.report(exit_status=code)


if __name__ == "__main__":
    unittest.main()
