"""Real input events and window look-ups on the session's X display: xdotool through
the XTEST extension, to the window that has the input focus."""

import subprocess
import time

from errors import SessionError
from polling import wait_until


def xdotool(env, *args, check=True):
    """xdotool ARGS on the display of ENV; its output (a failure raises when CHECK)."""
    out = subprocess.run(["xdotool", *args], capture_output=True, text=True, env=env,
                         timeout=20)
    if check and out.returncode != 0:
        raise SessionError(f"xdotool {' '.join(args)}: {out.stderr.strip()}")
    return out.stdout.strip()


class Windows:
    """The windows of a program and the input a user gives them. Mixed into App: needs
    self.session (its env, xdotool() and mark()), self.mapped, self.poll() and
    self.output(). Each input method returns the recording's mark taken just before the
    first event."""

    def windows(self, title):
        """Ids of the mapped windows whose title is exactly TITLE."""
        pattern = "^" + "".join("\\" + c if not c.isalnum() and c != " " else c
                                for c in title) + "$"
        out = self.session.xdotool("search", "--onlyvisible", "--name", pattern, check=False)
        return out.split()

    def wait_window(self, title, seconds=20):
        """Waits for a mapped window titled TITLE; gives its id."""
        found = wait_until(lambda: self.windows(title) or self.poll() is not None, seconds, 0.02)
        if not found or self.poll() is not None and not self.windows(title):
            raise SessionError(f"no window titled {title!r} appeared"
                               f" (program {'ended' if self.poll() is not None else 'running'})"
                               f"; its output: {self.output()!r}")
        if self.mapped is None:
            self.mapped = time.monotonic()
        return self.windows(title)[0]

    def focus(self, wid):
        self.session.xdotool("windowfocus", "--sync", wid)

    def key(self, wid, *keys, delay_ms=40):
        """Gives window WID the focus, then types KEYS as real key events."""
        self.focus(wid)
        mark = self.session.mark()
        self.session.xdotool("key", "--clearmodifiers", "--delay", str(delay_ms), *keys)
        return mark

    def type(self, wid, text, delay_ms=40):
        self.focus(wid)
        mark = self.session.mark()
        self.session.xdotool("type", "--clearmodifiers", "--delay", str(delay_ms), text)
        return mark

    def click(self, wid, x, y):
        """A left click at X, Y (pixels, relative to window WID)."""
        self.focus(wid)
        self.session.xdotool("mousemove", "--window", wid, "--sync", str(x), str(y))
        mark = self.session.mark()
        self.session.xdotool("click", "1")
        return mark

    def geometry(self, wid):
        """x, y, width, height of window WID on the screen."""
        out = self.session.xdotool("getwindowgeometry", "--shell", wid)
        v = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        return int(v["X"]), int(v["Y"]), int(v["WIDTH"]), int(v["HEIGHT"])

    def screenshot(self, wid, path):
        subprocess.run(["import", "-window", wid, path], env=self.session.env, check=True,
                       timeout=30, capture_output=True)
        return path
