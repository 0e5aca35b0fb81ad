"""What the fault scenarios share: the real humbird started in a session (a private
sound server, Xvfb), keys sent to its window, the check that its user-interface thread
answers, and the server's list of its streams for a failure's message."""

import time

import desktop as dk

TITLE = "Humbird 1.1"
ABOUT = "About Humbird"
# The window's answer to the keys pressed before, as the About box opening: a window
# hung in a sound call never opens it (the time it took is printed).
ANSWER_WITHIN = 5.0      # s


class Failed(Exception):
    pass


def expect(cond, what):
    if not cond:
        raise Failed(what)


class WindowScenario:
    def __init__(self, session, binary):
        # A program on SDL's output reaches the server through SDL's PulseAudio driver.
        session.env["SDL_AUDIODRIVER"] = "pulseaudio"
        self.session = session
        self.app = session.start([binary])
        self.wid = None

    def key(self, *keys):
        self.app.key(self.wid, *keys)

    def answers(self, what):
        """The user-interface thread is not stuck: the About box opens from the Help
        menu and closes on Escape."""
        expect(self.app.poll() is None, f"humbird ended {what}")
        asked = time.monotonic()
        self.key("alt+h", "a")
        about = dk.wait_until(lambda: self.app.windows(ABOUT), ANSWER_WITHIN, 0.02)
        expect(about, f"the About box did not open within {ANSWER_WITHIN} s {what}")
        took = time.monotonic() - asked
        self.app.key(about[0], "Escape")
        expect(dk.wait_until(lambda: not self.app.windows(ABOUT), ANSWER_WITHIN, 0.02),
               f"the About box did not close {what}")
        print(f"the window answered in {took:.2f} s {what}")

    def streams(self):
        """What the server lists of the sinks and of humbird's streams, for a failure's
        message."""
        try:
            mine = self.session.sink_inputs(self.app.pid)
            sinks = sorted(self.session.sinks())
        except dk.SessionError as e:
            return f"the server's lists failed: {e}"
        return (f"sinks {sinks}; the server lists {len(mine)} stream(s) of humbird: "
                + "; ".join(f"#{st['index']} at {st['volumes']} %" for st in mine))
