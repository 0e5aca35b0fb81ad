"""Humbird under a Wayland compositor (weston's headless backend, no X server): its
window appears and is drawn, the compositor knows it by the application id, and SIGTERM
ends it cleanly (code 0) without a word on its output. The same where no platform is
named and only the compositor answers: the program finds it by itself.

Weston gives no way to send keys, so the checks are the start, the drawing (a
screenshot with weston-screenshooter, kept among the artefacts), the application id
(weston's protocol log, weston-debug) and the end.
"""

import glob
import os
import shutil
import signal
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop as dk  # noqa: E402
import test_humbird as th  # noqa: E402

SOCKET = "wl-humbird"
APP_ID = "org.humbird.Humbird"
WINDOW_COLOUR = "srgb(239,239,239)"  # the Fusion style's window background
MIN_WINDOW_PIXELS = 150 * 150  # of the main window's about 270 x 260 pixels


class WaylandTest(th.HumbirdTest):

    def start_session(self):
        if self.session:
            self.finish_session()
        self.session = dk.Session(self.name, server=self.server, x11=False)
        self.addCleanup(self.finish_session)
        s = self.session
        self.weston = s.spawn(["weston", "--backend=headless-backend.so", "--use-pixman", "--debug",
                               f"--socket={SOCKET}", "--idle-time=0", "--width=1024", "--height=768"],
                              "weston")
        socket = os.path.join(s.run_dir, SOCKET)
        if not dk.wait_until(lambda: os.path.exists(socket) or self.weston.poll() is not None, 15, 0.05):
            raise dk.SessionError(f"weston did not start: {self.weston.output()!r}")
        s.env.update(WAYLAND_DISPLAY=SOCKET, QT_QPA_PLATFORM="wayland")

    def screenshot(self, name):
        """A picture of the whole output, moved to the artefacts as NAME."""
        shots = os.path.join(self.session.dir, "shots")
        os.makedirs(shots, exist_ok=True)
        for old in glob.glob(os.path.join(shots, "*.png")):
            os.remove(old)
        subprocess.run(["weston-screenshooter"], cwd=shots, env=self.session.env, timeout=20,
                       capture_output=True)
        taken = glob.glob(os.path.join(shots, "*.png"))
        if not taken:
            return None
        path = os.path.join(self.artifacts, name)
        shutil.move(taken[0], path)
        return path

    @staticmethod
    def window_pixels(path):
        """Pixels of a picture in the window colour of the toolkit's style (no part of
        weston's background or panel); -1 without a picture."""
        if not path:
            return -1
        out = subprocess.run(["convert", path, "-fuzz", "2%", "-fill", "white", "-opaque", WINDOW_COLOUR,
                              "-fill", "black", "+opaque", "white", "-format", "%[fx:mean*w*h]", "info:"],
                             capture_output=True, text=True, timeout=30)
        try:
            return float(out.stdout.strip())
        except ValueError:
            return -1

    def start_drawn(self):
        """Starts the program; asserts that its window is drawn and that the compositor
        knows it by the application id and title."""
        s = self.session
        protocol = s.spawn(["weston-debug", "proto"], "weston-protocol")
        self.assertEqual(self.window_pixels(self.screenshot("before.png")), 0, "a window before the start")
        self.app = s.start([th.binary()], cwd=s.dir)

        def drawn():
            return self.window_pixels(self.screenshot("humbird-on-weston.png")) >= MIN_WINDOW_PIXELS
        self.assertTrue(dk.wait_until(lambda: self.app.poll() is not None or drawn(), th.WINDOW_WAIT, 0.5),
                        "no window was drawn")
        self.assertIsNone(self.app.poll(), f"the program ended: {self.app.output()!r}")
        def told(request):
            with open(protocol.log_path, errors="replace") as f:
                return request in f.read()
        self.assertTrue(dk.wait_until(lambda: told(f'set_app_id("{APP_ID}")'), 10, 0.1),
                        "the compositor was never told the application id")
        self.assertTrue(told('set_title("Humbird 1.1")'), "no window titled Humbird 1.1")

    def end_cleanly(self):
        """SIGTERM ends the program with code 0 and not a word printed; gives the code."""
        os.kill(self.app.pid, signal.SIGTERM)
        code = self.app.wait_exit(10)
        self.assertEqual(code, 0, "SIGTERM did not end the program cleanly")
        self.assertEqual(self.app.output(), "", "the program printed something")
        return code

    def test_window_appears_with_its_app_id_and_sigterm_ends_it_cleanly(self):
        self.start_drawn()
        self.report(exit_status=self.end_cleanly())

    def test_only_wayland_answering_is_found_without_being_named(self):
        """No platform named, and no X display or one that nobody serves: the program
        finds that only the compositor answers and opens its window there."""
        absent = next(f":{n}" for n in range(917, 1000) if not os.path.exists(f"/tmp/.X11-unix/X{n}"))
        for display in (None, absent):
            with self.subTest(DISPLAY=display):
                self.start_session()
                env = self.session.env
                env.pop("QT_QPA_PLATFORM")
                env.pop("DISPLAY", None)
                if display:
                    env["DISPLAY"] = display
                self.start_drawn()
                self.end_cleanly()


if __name__ == "__main__":
    unittest.main()
