"""Humbird as a screen reader reads it: through at-spi2-core's bus on a private session
bus, Qt's bridge and pyatspi, what each control is called, what it is, its state and
its value, before and after the user moves the volume slider; the About box's notice
and a message box's text.

The accessibility tree is read by a reader process of its own (READER below, run with
the session's bus), which prints it as JSON: one object per node, with its role, name,
description, states, text and value.
"""

import json
import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import desktop as dk  # noqa: E402
import test_humbird as th  # noqa: E402

READER = r"""
import json, sys, time
import gi
gi.require_version("Atspi", "2.0")
from gi.repository import Atspi

def node(o):
    states = o.get_state_set()
    item = {"role": o.get_role_name(), "name": o.get_name() or "",
            "description": o.get_description() or "",
            "states": sorted(s.value_nick for s in states.get_states()) if states else []}
    interfaces = o.get_interfaces()
    if "Value" in interfaces:
        item["value"] = [Atspi.Value.get_current_value(o), Atspi.Value.get_minimum_value(o),
                         Atspi.Value.get_maximum_value(o)]
    if "Text" in interfaces:
        count = Atspi.Text.get_character_count(o)
        item["text"] = Atspi.Text.get_text(o, 0, count)
        # Where the text stands, where its object is, and the object's largest part
        # (the area that shows the text), on the screen.
        screen = Atspi.CoordType.SCREEN
        item["text_box"] = rect(Atspi.Text.get_range_extents(o, 0, count, screen))
        item["box"] = rect(Atspi.Component.get_extents(o, screen))
        parts = [rect(Atspi.Component.get_extents(o.get_child_at_index(i), screen))
                 for i in range(o.get_child_count()) if o.get_child_at_index(i)]
        item["shown"] = max(parts, key=lambda r: r[2] * r[3], default=item["box"])
    return item

def rect(e):
    return [e.x, e.y, e.width, e.height]

def walk(o, out):
    out.append(node(o))
    for i in range(o.get_child_count()):
        child = o.get_child_at_index(i)
        if child:
            walk(child, out)

deadline = time.monotonic() + 20
while True:
    desktop = Atspi.get_desktop(0)
    apps = [desktop.get_child_at_index(i) for i in range(desktop.get_child_count())]
    apps = [a for a in apps if a and a.get_name() == "humbird" and a.get_child_count()]
    out = []
    if apps:
        walk(apps[0], out)
    if any(n["name"] == sys.argv[1] for n in out) or time.monotonic() > deadline:
        break
    time.sleep(0.2)
print(json.dumps(out))
"""

OPTIONS = ["0.1 Hz", "1 Hz", "10 Hz", "100 Hz", "1000 Hz"]
BUTTONS = ["Play", "Close", "Stop", "Up", "Dn"]


class ScreenReaderSession(th.HumbirdTest):
    """A session with a private session bus, the screen readers' bus on it, and the
    program's accessibility always on; the sink's monitor recorded unless RECORD is
    false."""
    record = True

    def start_session(self):
        if self.session:
            self.finish_session()
        self.session = dk.Session(self.name, server=self.server, session_bus=True, record=self.record)
        self.addCleanup(self.finish_session)
        s = self.session
        s.spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], "at-spi-bus")
        answers = lambda: subprocess.run(  # noqa: E731
            ["dbus-send", "--session", "--dest=org.a11y.Bus", "--print-reply", "/org/a11y/bus",
             "org.a11y.Bus.GetAddress"], env=s.env, capture_output=True, timeout=5).returncode == 0
        if not dk.wait_until(answers, 15, 0.1):
            raise dk.SessionError("the screen readers' bus did not start")
        s.env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"

    def read_tree(self, until_name):
        """The program's accessibility tree, once a node named UNTIL_NAME is in it."""
        out = subprocess.run(["/usr/bin/python3", "-c", READER, until_name], env=self.session.env,
                             capture_output=True, text=True, timeout=60)
        self.assertEqual(out.returncode, 0, out.stderr)
        tree = json.loads(out.stdout)
        with open(os.path.join(self.artifacts, f"tree-{len(os.listdir(self.artifacts))}.json"), "w") as f:
            json.dump(tree, f, indent=1)
        return tree

    @staticmethod
    def named(tree, name, role=None):
        found = [n for n in tree if n["name"] == name and (role is None or n["role"] == role)]
        return found[0] if found else None


class ScreenReaderTest(ScreenReaderSession):

    def test_controls_are_told_by_role_name_state_and_value(self):
        self.launch()
        tree = self.read_tree("Volume")
        for label in BUTTONS:
            node = self.named(tree, label, "push button")
            self.assertIsNotNone(node, f"no push button {label!r}")
        for label in OPTIONS:
            node = self.named(tree, label)
            self.assertIsNotNone(node, f"no step option {label!r}")
            self.assertEqual(node["role"], "radio button", label)
            self.assertEqual("checked" in node["states"], label == "1 Hz", f"{label}: {node['states']}")
        box = self.named(tree, "Frequency (Hz):", "text")
        self.assertIsNotNone(box, "the frequency box is not named by its label")
        self.assertEqual(box["text"], "1000.0")
        slider = self.named(tree, "Volume", "slider")
        self.assertIsNotNone(slider, "no slider named Volume")
        self.assertEqual(slider["value"], [-20.0, -85.0, 0.0])
        self.assertEqual(slider["description"], "-20 dB")

        # Moved by the user: three steps down, each 1 dB less.
        self.tab_to("volume")
        self.key("Down", "Down", "Down")
        moved = None
        for _ in range(20):
            moved = self.named(self.read_tree("Volume"), "Volume", "slider")
            if moved["value"][0] == -23.0:
                break
            time.sleep(0.2)
        self.assertEqual(moved["value"][0], -23.0)
        self.assertEqual(moved["description"], "-23 dB")

        # The About box's notice, whole.
        self.key("alt+h", "a")
        self.app.wait_window(th.ABOUT, 10)
        tree = self.read_tree(th.ABOUT)
        notices = [n for n in tree if n.get("text", "").startswith("Humbird is freeware")]
        self.assertEqual(len(notices), 1, "the notice is not readable")
        self.assertEqual(len(notices[0]["text"]), 268)
        self.assertIn("read-only", notices[0]["states"])
        # All of it in sight: the text within the area that shows it, and clear of the
        # box's one-pixel edge.
        x, y, w, h = notices[0]["text_box"]
        for name, (ax, ay, aw, ah), inset in (("shown area", notices[0]["shown"], 0),
                                              ("box", notices[0]["box"], 1)):
            self.assertTrue(ax + inset <= x and ay + inset <= y and x + w <= ax + aw - inset
                            and y + h <= ay + ah - inset,
                            f"the notice's text {notices[0]['text_box']} passes its {name} "
                            f"{[ax, ay, aw, ah]}")
        self.report(slider_value=slider["value"][0], slider_text=slider["description"],
                    moved_value=moved["value"][0], moved_text=moved["description"])


class MessageBoxTextTest(ScreenReaderSession):
    sound = False

    def test_a_message_box_text_is_readable(self):
        """The setup failure's box (no sound server): its caption and its text."""
        folder = os.path.join(self.session.dir, "start here")
        os.makedirs(folder)
        self.app = self.session.start([th.binary()], cwd=folder)
        box = self.app.wait_window(th.SETUP_FAILED, th.WINDOW_WAIT)
        tree = self.read_tree("Failed to create DirectSound object. [INIT 01]")
        self.assertIsNotNone(self.named(tree, th.SETUP_FAILED), "the box's caption is not told")
        self.assertIsNotNone(self.named(tree, "Failed to create DirectSound object. [INIT 01]"),
                             "the box's text is not told")
        self.assertIsNotNone(self.named(tree, "OK", "push button"))
        self.app.key(box, "Return")
        self.assertIsNotNone(self.app.wait_exit(10))


if __name__ == "__main__":
    unittest.main()
