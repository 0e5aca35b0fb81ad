"""A screen reader in a session: Orca with speech-dispatcher (its dummy output, so
nothing is heard), on a session with a session bus and the screen readers' bus on it,
and what Orca says, from its debug log's SPEECH OUTPUT lines (one per utterance).

Orca writes its log to a file in blocks, but to a terminal line by line: it writes to
a pseudo-terminal, whose other end is read here as the lines come and copied to a
file. Orca runs once per user (it refuses to start beside another Orca of its user)."""

import os
import pty
import re
import select
import shutil
import subprocess
import threading
import time
import tty

from errors import SessionError
from polling import wait_until

ORCA = "/usr/bin/orca"
DUMMY_OUTPUT = "/usr/lib/speech-dispatcher-modules/sd_dummy"
SPEECH = re.compile(r"SPEECH OUTPUT: '(.*)'(?:\s*\{[^{}]*\})?\s*$")
START_WAIT = 30  # s, for Orca's first words on a cold machine


def unavailable():
    """Why Orca cannot run here, or None when it can."""
    if not (os.path.exists(ORCA) and shutil.which("speech-dispatcher")
            and os.path.exists(DUMMY_OUTPUT)):
        return "Orca is not installed (Debian packages orca and speech-dispatcher)"
    others = subprocess.run(["pgrep", "-u", str(os.getuid()), "-x", "orca"],
                            capture_output=True, text=True).stdout.split()
    if others:
        return (f"another Orca of this user runs (pid {others[0]}); Orca starts only "
                f"once per user")
    return None


class Orca:
    """Orca and speech-dispatcher started in SESSION, ready once Orca has said that it
    is on; its whole log is kept in LOG_PATH. said() gives the utterances so far."""

    def __init__(self, session, log_path):
        self._said = []
        self._changed = threading.Condition()
        self._master, self._slave = pty.openpty()
        tty.setraw(self._slave)  # the lines as written, no carriage returns added
        self._log = open(log_path, "wb")
        self._done = False
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        try:
            self._start(session)
        except BaseException:
            self.close()
            raise

    def _start(self, session):
        socket = os.path.join(session.run_dir, "speech-dispatcher", "speechd.sock")
        self.speech = session.spawn(["speech-dispatcher", "--run-single", "--timeout", "0"],
                                    "speech-dispatcher")
        wait_until(lambda: os.path.exists(socket) or self.speech.poll() is not None, 15, 0.02)
        if not os.path.exists(socket):
            raise SessionError(f"speech-dispatcher did not start: {self.speech.output()!r}")
        # Under the system's Python, which has Orca's bindings.
        self.proc = session.spawn(["/usr/bin/python3", ORCA, f"--debug-file={os.ttyname(self._slave)}"],
                                  "orca")
        if self.wait_for("Screen reader on.", 0, START_WAIT) is None:
            raise SessionError(f"Orca did not start (exit {self.proc.poll()}): {self.proc.output()!r}")

    def _read(self):
        pending = b""
        while not self._done:
            ready, _, _ = select.select([self._master], [], [], 0.1)
            if not ready:
                continue
            try:
                chunk = os.read(self._master, 65536)
            except OSError:
                return
            self._log.write(chunk)
            lines = (pending + chunk).split(b"\n")
            pending = lines.pop()
            spoken = [m.group(1) for m in (SPEECH.search(line.decode(errors="replace"))
                                           for line in lines) if m]
            if spoken:
                with self._changed:
                    self._said.extend(spoken)
                    self._changed.notify_all()

    def said(self, start=0):
        """The utterances from index START on."""
        with self._changed:
            return list(self._said[start:])

    def mark(self):
        """The index of the next utterance."""
        with self._changed:
            return len(self._said)

    def wait_for(self, text, start, seconds):
        """The index of the first utterance at or after START that is TEXT (or, for a
        function, that TEXT takes), waited for up to SECONDS; None if none came."""
        matches = text if callable(text) else text.__eq__
        end = time.monotonic() + seconds
        with self._changed:
            while True:
                for i in range(start, len(self._said)):
                    if matches(self._said[i]):
                        return i
                left = end - time.monotonic()
                if left <= 0 or self.proc.poll() is not None:
                    return None
                self._changed.wait(left)

    def close(self):
        """Stops reading (the session ends the processes)."""
        self._done = True
        self._reader.join(2)
        for fd in (self._master, self._slave):
            os.close(fd)
        self._log.close()

