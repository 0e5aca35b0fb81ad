"""Processes of a desktop run: a program started in a session (App), and what the
benchmarks read of any process (CPU time, peak memory, its end)."""

import os
import subprocess
import threading
import time

from input import Windows
from polling import wait_until


def bound(cmd):
    """CMD run so that it dies with this process (for what a test starts outside a
    session; a session's own programs are ended by its watchdog)."""
    return ["setpriv", "--pdeathsig", "KILL", "--", *cmd]


def cpu_seconds(pid):
    """User + system CPU time of a live process, from /proc."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def zombie(pid):
    """True once PID has ended (or is a zombie waiting to be reaped)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


class PeakRss:
    """Follows a process's peak resident set (VmHWM, MB) until it ends. Read from
    /proc, because the rusage of a child forked from this (large) interpreter may
    report the interpreter's own peak."""

    def __init__(self, pid):
        self.pid = pid
        self.mb = 0.0
        self._done = False
        self._thread = threading.Thread(target=self._poll, daemon=True)
        self._thread.start()

    def _poll(self):
        while not self._done:
            try:
                with open(f"/proc/{self.pid}/status") as f:
                    for line in f:
                        if line.startswith("VmHWM:"):
                            self.mb = max(self.mb, int(line.split()[1]) / 1024.0)
            except (OSError, ValueError):
                return
            time.sleep(0.02)

    def result(self):
        self._done = True
        self._thread.join(1)
        return self.mb


class App(Windows):
    """A program started in the session, as a user starts it: from a folder of its
    own (which holds the help page), with no standard input; its output in LOG_NAME in
    the session's folder. Its windows and input: Windows."""

    def __init__(self, session, argv, cwd, env=None, log_name="app.log"):
        self.session = session
        self.log_path = os.path.join(session.dir, log_name)
        self._log = open(self.log_path, "wb")
        self.started = time.monotonic()
        self.proc = subprocess.Popen(argv, cwd=cwd, env=env or session.env,
                                     stdin=subprocess.DEVNULL, stdout=self._log,
                                     stderr=subprocess.STDOUT)
        self.pid = self.proc.pid
        self.wid = None
        self.mapped = None
        self.exit_code = None
        self.ended = None
        self.rusage = None

    def threads(self):
        return len(os.listdir(f"/proc/{self.pid}/task"))

    def poll(self):
        """The exit status once the program has ended (its rusage kept), else None."""
        if self.exit_code is None:
            try:
                pid, status, usage = os.wait4(self.pid, os.WNOHANG)
            except ChildProcessError:
                pid, status, usage = self.pid, None, None
            if pid:
                self.exit_code = (os.waitstatus_to_exitcode(status) if status is not None
                                  else self.proc.returncode)
                self.proc.returncode = self.exit_code
                self.rusage = usage
                self.ended = time.monotonic()
        return self.exit_code

    def wait_exit(self, seconds):
        """The exit status, or None if the program is still running after SECONDS."""
        wait_until(lambda: self.poll() is not None, seconds, 0.005)
        return self.poll()

    def output(self):
        """The last of what the program printed, also after it ended."""
        if not self._log.closed:
            self._log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")[-2000:]

    def end(self):
        if self.poll() is None:
            self.proc.kill()
            self.wait_exit(10)
        self._log.close()
