"""The shell's own boxes when F1 cannot open the help page, through the real program:
started from a folder without the page, and with an opener that finds no viewer (a stub
xdg-open on PATH that complains on standard error as xdg-open does and exits with its
status 3, "a required tool could not be found"). Each on a bare X server, and again
under openbox. A tone started before F1 plays on, without a gap, while the box opens,
stays and closes; the opener's complaint never reaches the program's output.
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import analysis as an  # noqa: E402
import desktop as dk  # noqa: E402
import test_desktop_wm as wm  # noqa: E402
import test_humbird as th  # noqa: E402

PAGE = "HumbirdHlp.htm"   # the shell captions its boxes with the file's name
NO_VIEWER = 3             # xdg-open's exit status when it finds no program
COMPLAINT = "no method available"
BOX_WAIT = 10             # s
BOX_SHOWN = 1.0           # s the box stays up, the tone recorded meanwhile
LOOKING = 1.0             # s the stub opener looks before it finds no viewer
FOCUS_MERGED_S = 0.5      # s on the viewer: five times the span in which Qt merges a focus out and in


class ShellBoxTest(th.HumbirdTest):
    """On a bare X server."""

    def stub_opener(self, status, seconds=0):
        """An xdg-open on the program's PATH that records its arguments, takes SECONDS
        (as xdg-open does while it tries one browser after another), complains and exits
        with STATUS; gives the file its calls are recorded in."""
        return self.put_opener(f"sleep {seconds}\n"
                               f"echo \"xdg-open: {COMPLAINT} for opening '$1'\" >&2\n"
                               f"exit {status}\n")

    def put_opener(self, rest):
        """An xdg-open on the program's PATH that records its arguments, then runs REST
        (shell lines); gives the file its calls are recorded in."""
        stub = os.path.join(self.session.dir, "bin")
        os.makedirs(stub, exist_ok=True)
        calls = os.path.join(self.session.dir, "opened")
        with open(os.path.join(stub, "xdg-open"), "w") as f:
            f.write("#!/bin/sh\n"
                    f'printf "%s\\n" "$*" >> "{calls}"\n' + rest)
        os.chmod(os.path.join(stub, "xdg-open"), 0o755)
        self.session.env["PATH"] = stub + os.pathsep + self.session.env.get("PATH", "")
        return calls

    def box_over_tone(self, what):
        """Plays, presses F1, waits for the shell's box, leaves it up a moment, closes it
        with Enter: the recording from the tone's start to a second after the box went
        is one clean tone at -20 dB."""
        _, onset = self.play()
        self.record_until(onset + th.RATE // 2)
        self.key("F1")
        box = self.app.wait_window(PAGE, BOX_WAIT)
        time.sleep(BOX_SHOWN)
        self.app.screenshot(box, os.path.join(self.artifacts, f"{what}.png"))
        self.assertIsNone(self.app.poll(), f"{what}: the program ended")
        self.app.key(box, "Return")
        self.assertTrue(dk.wait_until(lambda: not self.app.windows(PAGE), 5),
                        f"{what}: the box stays after Enter")
        closed = self.session.mark()
        x = self.record_until(closed + th.RATE)
        self.assert_tone(x[onset + an.BLOCK:closed + th.RATE], 1000.0, -20.0,
                         f"{what}: the tone through the box", at=onset + an.BLOCK)
        self.assertIsNone(self.app.poll(), f"{what}: the program ended")
        self.report(what=what, box_seconds=(closed - onset) / th.RATE)

    def test_no_page_in_the_start_folder(self):
        """From a folder without the page, F1 shows the shell's box and runs no opener."""
        calls = self.stub_opener(0)
        self.launch(page=False)
        self.box_over_tone("no-page")
        self.assertFalse(os.path.exists(calls), "the opener was run for a page that is not there")

    def test_no_viewer(self):
        """With the page there and an opener that finds no viewer, F1 shows the shell's
        box once the opener has ended; its complaint stays out of the program's output."""
        calls = self.stub_opener(NO_VIEWER)
        self.launch()
        self.box_over_tone("no-viewer")
        with open(calls) as f:
            self.assertEqual(f.read().splitlines(), [PAGE])
        self.assertNotIn(COMPLAINT, self.app.output())

    def test_three_quick_f1_give_one_box(self):
        """F1 three times quickly while the opener looks for a viewer: one opener, one
        box, and none more after it has gone."""
        calls = self.stub_opener(NO_VIEWER, LOOKING)
        self.launch()
        self.key("F1", "F1", "F1")
        box = self.app.wait_window(PAGE, BOX_WAIT)
        time.sleep(LOOKING + 1.5)  # openers started by the second and third F1 would have ended
        self.app.screenshot(box, os.path.join(self.artifacts, "three-f1.png"))
        self.assertEqual(len(self.app.windows(PAGE)), 1, "boxes for one page")
        self.app.key(box, "Return")
        self.assertTrue(dk.wait_until(lambda: not self.app.windows(PAGE), 5), "the box stays after Enter")
        time.sleep(1.0)
        self.assertEqual(self.app.windows(PAGE), [], "another box after the first")
        with open(calls) as f:
            self.assertEqual(f.read().splitlines(), [PAGE], "openers for one page")
        self.assertIsNone(self.app.poll(), "the program ended")


class ShellBoxUnderWindowManagerTest(wm.WindowManagerTest, ShellBoxTest):
    """The same under openbox."""
    desktop = "openbox"

    def test_f1_again_once_the_viewer_has_come(self):
        """The opener shows the page in a window of its own and stays, as xdg-open does
        with a browser it started: once that window has taken the activation, F1 asks the
        opener again at once."""
        calls = self.put_opener('exec xmessage -title "$1 - viewer" "$1"\n')
        self.launch()
        self.key("F1")
        viewer = self.app.wait_window(f"{PAGE} - viewer", BOX_WAIT)
        self.assertTrue(dk.wait_until(lambda: self.session.xdotool("getactivewindow", check=False).strip()
                                      == viewer, 5), "the viewer never became active")
        # As a user looks at the viewer before coming back: Qt takes a focus out that a
        # focus in follows within 100 ms for no change of the activation at all.
        time.sleep(FOCUS_MERGED_S)
        self.key("F1")
        self.assertTrue(dk.wait_until(lambda: os.path.exists(calls) and len(open(calls).read().splitlines()) == 2,
                                      5), "F1 after the viewer came asked the opener no more")
        self.assertEqual(self.app.windows(PAGE), [], "a box of the shell")
        self.assertIsNone(self.app.poll(), "the program ended")


if __name__ == "__main__":
    unittest.main()
