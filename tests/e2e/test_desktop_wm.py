"""Humbird under a window manager (openbox on Xvfb): where its windows open, how the
caption's close request ends it, and what the window manager is told of its fixed
windows and of the program's window class.

Positions are of the windows' frames as the window manager drew them (the client
window's place widened by _NET_FRAME_EXTENTS); "centred" is within CENTRE_TOL pixels,
what halving an odd size and a frame's rounding may shift. The frame is centred once
the toolkit has learnt its size, which it sometimes does not: the client area centred
(the frame then lower by half its title bar) is taken as centred too.
"""

import os
import re
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop as dk  # noqa: E402
import test_humbird as th  # noqa: E402

SCREEN = (1024, 768)
CENTRE_TOL = 3  # pixels
ENTRY = "org.humbird.Humbird.desktop"
# What openbox allows a window that can be maximized or resized (_NET_WM_ALLOWED_ACTIONS).
SIZING_ACTIONS = ("_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT",
                  "_NET_WM_ACTION_RESIZE")


def desktop_entry():
    """Key -> value of the [Desktop Entry] group of the entry installed beside the program
    (PREFIX/share/applications), else of the source tree's."""
    prefix = os.path.dirname(os.path.dirname(th.binary()))
    installed = os.path.join(prefix, "share", "applications", ENTRY)
    path = installed if os.path.isfile(installed) else os.path.join(dk.ROOT, "packaging", ENTRY + ".in")
    entry, group = {}, None
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                entry[key.strip()] = value.strip()
    return entry


class WindowManagerTest(th.HumbirdTest):
    """A session with openbox managing the display."""

    def start_session(self, window_manager=("openbox",)):
        if self.session:
            self.finish_session()
        self.session = dk.Session(self.name, server=self.server, window_manager=list(window_manager))
        self.addCleanup(self.finish_session)

    def client(self, wid):
        """x, y, width, height of window WID's client area on the screen (xwininfo)."""
        info = subprocess.run(["xwininfo", "-id", wid], env=self.session.env, capture_output=True,
                              text=True, timeout=10).stdout
        fields = dict(line.strip().split(":", 1) for line in info.splitlines() if ":" in line)
        return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]),
                int(fields["Width"]), int(fields["Height"]))

    def frame(self, wid):
        """x, y, width, height of window WID's frame on the screen: its client area
        widened by the frame's extents."""
        x, y, w, h = self.client(wid)
        out = subprocess.run(["xprop", "-id", wid, "_NET_FRAME_EXTENTS"], env=self.session.env,
                             capture_output=True, text=True, timeout=10).stdout
        left = right = top = bottom = 0
        if "=" in out:
            left, right, top, bottom = (int(v) for v in out.split("=", 1)[1].split(","))
        return x - left, y - top, w + left + right, h + top + bottom

    def xprop(self, wid, name):
        """Property NAME of window WID as xprop prints it (without the name)."""
        out = subprocess.run(["xprop", "-id", wid, name], env=self.session.env, capture_output=True,
                             text=True, timeout=10).stdout
        return out.split(")", 1)[1] if out.startswith(name + "(") else ""

    def size_hints(self, wid):
        """The (minimum, maximum) sizes of window WID's WM_NORMAL_HINTS, None where unset."""
        hints = self.xprop(wid, "WM_NORMAL_HINTS")
        sizes = dict(re.findall(r"program specified (minimum|maximum) size: (\d+ by \d+)", hints))

        def size(kind):
            return tuple(int(v) for v in sizes[kind].split(" by ")) if kind in sizes else None
        return size("minimum"), size("maximum")

    def atoms(self, wid, name):
        text = self.xprop(wid, name)
        return [a.strip() for a in text.split("=", 1)[1].split(",")] if "=" in text else []

    def wait_placed(self, wid):
        """The frame once the window manager has decorated and placed the window (its
        frame extents set and its place unchanged for a moment)."""
        seen = []

        def steady():
            seen.append(self.frame(wid))
            return len(seen) >= 3 and seen[-1] == seen[-2] == seen[-3]
        dk.wait_until(steady, 5, 0.1)
        return seen[-1]

    def assert_centred(self, frame, around, what, wid):
        ax, ay = around[0] + around[2] / 2, around[1] + around[3] / 2

        def centred(rect):
            cx, cy = rect[0] + rect[2] / 2, rect[1] + rect[3] / 2
            return abs(cx - ax) <= CENTRE_TOL and abs(cy - ay) <= CENTRE_TOL
        client = self.client(wid)
        self.assertTrue(centred(frame) or centred(client),
                        f"{what}: frame {frame}, client {client}, centre of {around}")


class PlacementTest(WindowManagerTest):

    def test_main_window_centred_and_about_over_it(self):
        """The main window opens centred on the screen; Help > About opens centred over
        it, after the main window was moved away from the centre."""
        self.launch()
        main = self.wait_placed(self.wid)
        self.assert_centred(main, (0, 0, *SCREEN), "the main window", self.wid)
        self.session.xdotool("windowmove", "--sync", self.wid, "40", "60")
        moved = self.wait_placed(self.wid)
        self.assertNotEqual(moved, main, "the window manager did not move the window")
        self.key("alt+h", "a")
        about = self.app.wait_window(th.ABOUT, 10)
        self.assert_centred(self.wait_placed(about), moved, "the About box over the main window", about)
        self.app.screenshot(about, os.path.join(self.artifacts, "about-over-main.png"))
        self.app.key(about, "Escape")
        self.report(main_frame=str(main), moved_frame=str(moved))

    def test_a_place_the_window_manager_chose_is_kept(self):
        """A rule of the window manager's that places the main window near the centre,
        by more than its frame's edges and less than its size, is kept: the program
        centres its window only where framing alone shifted it."""
        rule = (300, 180)  # about 80 pixels up and left of the centred frame, (378, 259)
        with open("/etc/xdg/openbox/rc.xml") as f:
            rc = f.read()
        place = (f'<application title="{th.TITLE}"><position force="yes"><x>{rule[0]}</x>'
                 f'<y>{rule[1]}</y></position></application>')
        config = os.path.join(self.artifacts, "openbox-rc.xml")
        with open(config, "w") as f:
            f.write(rc.replace("<applications>", "<applications>" + place, 1))
        self.start_session(["openbox", "--config-file", config])
        self.launch()
        placed = self.wait_placed(self.wid)
        self.assertLessEqual(max(abs(placed[0] - rule[0]), abs(placed[1] - rule[1])), CENTRE_TOL,
                             f"the window manager's rule did not place the frame {placed}")
        time.sleep(3.5)  # past the program's own look at its frame
        self.assertEqual(self.wait_placed(self.wid), placed, "the program moved its window from the rule's place")
        self.report(rule=str(rule), frame=str(placed))

    def test_close_request_while_playing_ends_with_code_0(self):
        """The caption's close request (WM_DELETE_WINDOW, as wmctrl -c sends it) while a
        tone plays ends the program as Cancel: the sound stops and the exit code is 0."""
        self.launch()
        _, onset = self.play()
        self.record_until(onset + th.RATE // 2)
        subprocess.run(["wmctrl", "-c", th.TITLE], env=self.session.env, check=True, timeout=10)
        code = self.app.wait_exit(10)
        self.assertEqual(code, 0, f"exit code; output {self.app.output()!r}")
        self.assertEqual(self.app.output(), "", "the program printed something")


class FixedWindowTest(WindowManagerTest):

    def test_fixed_windows_and_the_window_class(self):
        """The main window and the About box say min = max = their size in their size
        hints, so openbox allows neither maximizing nor resizing them (a maximize button
        its title layout keeps is drawn disabled) and a maximize request leaves them as
        they are; the window class is the desktop entry's StartupWMClass, so docks and
        task bars group the windows with the entry and its icon. A window is modal only
        over an owner: the About box is, over the main window (its WM_TRANSIENT_FOR);
        the main window, which has none, is not."""
        startup_class = desktop_entry().get("StartupWMClass")
        self.assertTrue(startup_class, f"{ENTRY} names no StartupWMClass")
        self.launch()
        self.key("alt+h", "a")
        about = self.app.wait_window(th.ABOUT, 10)
        for what, wid, owner in [("the main window", self.wid, None), ("the About box", about, self.wid)]:
            with self.subTest(window=what):
                modal = "_NET_WM_STATE_MODAL" in self.atoms(wid, "_NET_WM_STATE")
                self.assertEqual(modal, owner is not None, f"{what}: modal (_NET_WM_STATE "
                                 f"{self.atoms(wid, '_NET_WM_STATE')})")
                transient = re.findall(r"window id # (0x[0-9a-f]+)", self.xprop(wid, "WM_TRANSIENT_FOR"))
                self.assertEqual([int(t, 16) for t in transient], [int(owner)] if owner else [],
                                 f"{what}: WM_TRANSIENT_FOR")
                frame = self.wait_placed(wid)
                size = self.client(wid)[2:]
                self.assertEqual(self.size_hints(wid), (size, size), f"{what}: minimum and maximum size")
                actions = self.atoms(wid, "_NET_WM_ALLOWED_ACTIONS")
                self.assertTrue(actions, f"{what}: openbox set no allowed actions")
                offered = [a for a in SIZING_ACTIONS if a in actions]
                self.assertEqual(offered, [], f"{what}: openbox offers {offered}")
                subprocess.run(["wmctrl", "-i", "-r", wid, "-b", "add,maximized_vert,maximized_horz"],
                               env=self.session.env, check=True, timeout=10)
                self.assertEqual(self.wait_placed(wid), frame, f"{what}: a maximize request moved it")
                state = self.atoms(wid, "_NET_WM_STATE")
                self.assertFalse([s for s in state if "MAXIMIZED" in s], f"{what}: state {state}")
                names = re.findall(r'"([^"]*)"', self.xprop(wid, "WM_CLASS"))
                self.assertEqual(len(names), 2, f"{what}: WM_CLASS {names}")
                self.assertEqual(names[1], startup_class, f"{what}: the window class (instance {names[0]!r})")
                self.report(window=what, size=str(size), wm_class=",".join(names), allowed=",".join(actions))
        subprocess.run(["import", "-window", "root", os.path.join(self.artifacts, "frames.png")],
                       env=self.session.env, check=True, timeout=30, capture_output=True)
        self.app.key(about, "Escape")


class SetupFailureTest(WindowManagerTest):
    sound = False

    def test_setup_failure_box_centred_on_the_screen(self):
        """With no sound server, the setup failure's box, whose owner is never shown,
        opens centred on the screen; Enter ends the program."""
        folder = os.path.join(self.session.dir, "start here")
        os.makedirs(folder)
        self.app = self.session.start([th.binary()], cwd=folder)
        box = self.app.wait_window(th.SETUP_FAILED, th.WINDOW_WAIT)
        frame = self.wait_placed(box)
        self.app.screenshot(box, os.path.join(self.artifacts, "setup-failed-centred.png"))
        self.assert_centred(frame, (0, 0, *SCREEN), "the setup failure's box", box)
        self.app.key(box, "Return")
        self.assertIsNotNone(self.app.wait_exit(10), "the program did not end after the message")
        self.report(box_frame=str(frame))


if __name__ == "__main__":
    unittest.main()
