#!/usr/bin/python3
"""A session leaves nothing running: a daemon that a helper of the session started
in a session of its own (as at-spi's launcher starts the screen readers' bus) ends
with close(), and with the watchdog when the test process is killed instead; so do the
display and the sound server, and the session's folder goes."""

import os
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import desktop as dk  # noqa: E402
import session  # noqa: E402

# A helper that leaves a detached daemon and tells its pid.
DAEMON = 'setsid sleep 600 </dev/null >/dev/null 2>&1 & echo $! >"$0"; wait'

# A test process that opens a session with a display and the sound server named by
# its argument, starts that helper, tells the daemon's pid and the session's folders,
# and waits to be killed.
KILLED = f"""
import os, sys, time
sys.path.insert(0, {os.path.join(HERE, "..", "support")!r})
import desktop as dk
s = dk.Session("cleanup-killed", server=sys.argv[1] or None, record=False)
pid_file = os.path.join(s.dir, "daemon.pid")
s.spawn(["bash", "-c", {DAEMON!r}, pid_file], "helper")
assert dk.wait_until(lambda: os.path.exists(pid_file) and os.path.getsize(pid_file), 10)
print(open(pid_file).read().strip(), s.dir, s.run_dir, flush=True)
time.sleep(600)
"""


def daemon_pid(pid_file):
    """The pid the helper wrote to PID_FILE, once it has."""
    assert dk.wait_until(lambda: os.path.exists(pid_file) and os.path.getsize(pid_file), 10)
    with open(pid_file) as f:
        return int(f.read())


def processes_of(run_dir):
    """The live processes whose environment names RUN_DIR as XDG_RUNTIME_DIR."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                names = f.read().split(b"\0")
        except OSError:
            continue
        if f"XDG_RUNTIME_DIR={run_dir}".encode() in names and alive(pid):
            found.append(int(pid))
    return found


def state(pid):
    """The state letter of PID (R, S, T, Z, ...), or None once it is gone."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except FileNotFoundError:
        return None


def alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except FileNotFoundError:
        return False


class LeavesNothing(unittest.TestCase):

    def test_close_ends_a_helpers_daemon(self):
        s = dk.Session("cleanup-close", server=None, x11=False)
        pid_file = os.path.join(s.dir, "daemon.pid")
        s.spawn(["bash", "-c", DAEMON, pid_file], "helper")
        daemon = daemon_pid(pid_file)
        self.assertTrue(alive(daemon))
        s.close()
        self.assertFalse(alive(daemon), "the helper's daemon outlived close()")
        self.assertFalse(os.path.exists(s.dir), "the session's folder outlived close()")

    def test_close_fails_while_the_watchdog_has_not_finished(self):
        s = dk.Session("cleanup-stuck", server=None, x11=False)
        watchdog = s.watchdog_pid
        limit, session.WATCHDOG_LIMIT = session.WATCHDOG_LIMIT, 1
        self.addCleanup(setattr, session, "WATCHDOG_LIMIT", limit)
        # A watchdog that cannot run (stopped) takes close()'s SIGTERM never; the test
        # then ends it and removes the folder itself.
        self.addCleanup(shutil.rmtree, s.dir, True)
        self.addCleanup(os.kill, watchdog, signal.SIGKILL)
        os.kill(watchdog, signal.SIGSTOP)
        self.assertTrue(dk.wait_until(lambda: state(watchdog) == "T", 10), "the watchdog did not stop")
        with self.assertRaisesRegex(dk.SessionError, "watchdog .* had not finished"):
            s.close()

    def test_killed_test_process_leaves_nothing(self):
        for server in ("", "pulse", "pipewire"):
            with self.subTest(server=server or "none"):
                test = subprocess.Popen([sys.executable, "-c", KILLED, server],
                                        stdout=subprocess.PIPE, text=True)
                try:
                    daemon, folder, run_dir = test.stdout.readline().split()
                    test.stdout.close()
                    self.assertTrue(alive(daemon))
                    # The display, the helper and its daemon, the server and its bus.
                    self.assertGreaterEqual(len(processes_of(run_dir)), 3 if server else 2)
                finally:
                    test.send_signal(signal.SIGKILL)
                    test.wait()
                self.assertTrue(dk.wait_until(lambda: not alive(daemon), 15, 0.1),
                                "the helper's daemon outlived the killed test process")
                self.assertTrue(dk.wait_until(lambda: not processes_of(run_dir), 15, 0.1),
                                f"outlived the killed test process: {processes_of(run_dir)}")
                self.assertTrue(dk.wait_until(lambda: not os.path.exists(folder), 15, 0.1),
                                "the session's folder outlived the killed test process")


if __name__ == "__main__":
    unittest.main(verbosity=2)
