"""Humbird as a blind person hears it: Orca, the screen reader, on the session's screen
readers' bus (speech-dispatcher's dummy output, so nothing is heard), the real window
driven by keys, and what Orca says after each key, read from Orca's own log.

Each step is a key and the utterances that must follow it, in that order. Orca may say
more around them (the key's own name, a selection): what a step asserts is what a
person must hear. Skipped where Orca is not installed (or another Orca of the same
user runs, since Orca starts only once per user)."""

import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import test_humbird as th  # noqa: E402
import test_desktop_a11y as ta  # noqa: E402
import screen_reader as sr  # noqa: E402

STEP_WAIT = 10  # s, for what a key makes Orca say, on a loaded machine
HOLD = 0.12     # s, a modifier held as a person holds it (an instant chord may open
                # and close a menu at once under Orca)

PLAY, CLOSE, STOP, UP, DN = (f"{name} push button." for name in ("Play", "Close", "Stop", "Up", "Dn"))
FREQUENCY = "Frequency (Hz): text."
VOLUME = "Volume slider -20."

# Tab and Shift+Tab through every control, from Play and back to it.
FORWARD = [CLOSE, STOP, FREQUENCY, UP, DN, VOLUME, PLAY]
BACKWARD = [VOLUME, DN, UP, FREQUENCY, STOP, CLOSE, PLAY]

# The volume slider from -20 dB: a key and the level after it, which Orca says as the
# slider's value, then with its unit. A line is 1 dB, a page 17 dB; Home is the top
# (0 dB), End the bottom (-85 dB).
SLIDER = [("Down", "-21"), ("Up", "-20"), ("Page_Down", "-37"), ("Page_Up", "-20"),
          ("End", "-85"), ("Home", "0")]


class OrcaTest(ta.ScreenReaderSession):
    record = False

    def setUp(self):
        reason = sr.unavailable()
        if reason:
            raise unittest.SkipTest(reason)
        super().setUp()

    def start_session(self):
        super().start_session()
        self.orca_log = os.path.join(self.session.dir, "orca.log")

    def finish_session(self):
        if self.session and os.path.exists(self.orca_log):
            shutil.copy(self.orca_log, self.artifacts)
        super().finish_session()

    # -- keys and what follows them ---------------------------------------

    def press(self, key, wid=None):
        """KEY as a person types it ("shift+Tab": the modifier held around the key)."""
        self.first_input = self.first_input or time.monotonic()
        self.app.focus(wid or self.wid)
        *modifiers, key = key.split("+")
        for m in modifiers:
            self.session.xdotool("keydown", m)
        if modifiers:
            time.sleep(HOLD)
        self.session.xdotool("key", key)
        for m in reversed(modifiers):
            time.sleep(0.03)
            self.session.xdotool("keyup", m)

    def hears(self, expected, start, what):
        """Waits for the utterances EXPECTED (texts, or functions that tell one), in
        order, from utterance START on; gives everything said from START to the last of
        them."""
        at = start
        for text in expected:
            found = self.orca.wait_for(text, at, STEP_WAIT)
            if found is None:
                self.fail(f"{what}: Orca did not say {text!r} (it said {self.orca.said(start)})")
            at = found + 1
        return self.orca.said(start)[:at - start]

    def step(self, key, *expected, wid=None, what=""):
        start = self.orca.mark()
        self.press(key, wid)
        return self.hears(expected, start, f"{what}: after {key}" if what else f"after {key}")

    # -- the check ---------------------------------------------------------

    def test_what_orca_says(self):
        """One walk through the window; it stops at the first thing not heard, since
        every later key depends on where the focus is."""
        began = time.monotonic()
        self.orca = sr.Orca(self.session, self.orca_log)
        self.addCleanup(self.orca.close)
        ready = time.monotonic()
        start = self.orca.mark()
        self.launch()
        self.hears(["Humbird 1.1 frame.", PLAY], start, "at start")
        shown = time.monotonic()

        for heard in FORWARD:
            self.step("Tab", heard, what="Tab through every control")
        for heard in BACKWARD:
            self.step("shift+Tab", heard, what="Shift+Tab through every control")

        what = "the volume slider"
        self.step("shift+Tab", VOLUME, "-20 dB.", what=what)
        for key, level in SLIDER:
            # The value as a number, then the level with its unit.
            self.step(key, level, f"{level} dB.", what=what)

        what = "Up and Dn"
        self.step("shift+Tab", DN, what=what)
        self.step("shift+Tab", UP, what=what)
        said = self.step("space", "Frequency (Hz): 1001.0.", what=what)
        moved = [s for s in said if s.endswith((" push button.", " text.", " slider -20."))]
        self.assertEqual(moved, [], f"{what}: pressing Up moved the focus")
        self.step("Tab", DN, what=f"{what} (the focus had stayed on Up)")
        self.step("space", "Frequency (Hz): 1000.0.", what=what)

        what = "the About box"
        self.step("alt+h", "Contents...", what=what)
        start = self.orca.mark()
        self.press("a")
        about = self.app.wait_window(th.ABOUT, 10)
        # The box by its caption and the texts it shows, then its button.
        said = self.hears([Starting(f"{th.ABOUT} dialog Humbird (Version 1.1) "), "Close push button."],
                          start, what)
        self.step("Escape", "Humbird 1.1 frame.", DN, wid=about, what=what)
        self.report(orca_start_s=ready - began, program_start_s=shown - ready,
                    keys_s=time.monotonic() - shown, about_box=said[-2])


class Starting(str):
    """An utterance that begins with this text."""

    def __call__(self, said):
        return said.startswith(self)

    def __repr__(self):
        return f"{str.__repr__(self)}..."


if __name__ == "__main__":
    unittest.main()
