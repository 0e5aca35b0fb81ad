"""A private desktop for whole-process runs of humbird: an Xvfb display, a private
PulseAudio server with a null sink, a recorder of the sink's monitor, and the real
binary driven with real key events (xdotool).

Everything lives in one temporary folder and is ended by close(); nothing outside
that folder is touched. Used by the soak run, the server-loss fault test and the
peer benchmark.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from polling import wait_until  # noqa: E402,F401

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PRIVATE_PULSE = os.path.join(ROOT, "tests", "support", "private-pulse.sh")
RATE = 44100
WINDOW_TITLE = "^Humbird 1.1$"


def cpu_seconds(pid):
    """User + system CPU time of a live process, from /proc (clock ticks)."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class PeakRss:
    """Follows a process's peak resident set (VmHWM, MB) until it ends. Read from
    /proc, because the rusage of a child forked from this (large) interpreter may
    report the interpreter's own peak."""

    def __init__(self, pid):
        self.pid = pid
        self.mb = 0.0
        self.thread = threading.Thread(target=self._poll, daemon=True)
        self.thread.start()

    def _poll(self):
        while True:
            try:
                with open(f"/proc/{self.pid}/status") as f:
                    for line in f:
                        if line.startswith("VmHWM:"):
                            self.mb = max(self.mb, int(line.split()[1]) / 1024.0)
            except (OSError, ValueError):
                return
            time.sleep(0.02)

    def result(self):
        self.thread.join(1)
        return self.mb


class Recorder:
    """Records nullsink.monitor as raw mono s16le at 44100 Hz into memory.

    samples_so_far() tells how many samples have arrived, so that an event (a key
    press) can be placed on the recording's time line to within the recorder's
    latency (20 ms)."""

    def __init__(self, env):
        self.proc = subprocess.Popen(
            ["parec", "--raw", "--latency-msec=20", "-d", "nullsink.monitor",
             f"--rate={RATE}", "--channels=1", "--format=s16le"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env)
        self.chunks = []
        self.arrivals = []  # (monotonic time, samples recorded up to then)
        self.count = 0
        self.first_arrival = None
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while True:
            data = self.proc.stdout.read1(65536)
            if not data:
                return
            with self.lock:
                if self.first_arrival is None:
                    self.first_arrival = time.monotonic()
                self.chunks.append(data)
                self.count += len(data)
                self.arrivals.append((time.monotonic(), self.count // 2))

    def samples_so_far(self):
        with self.lock:
            return self.count // 2

    def arrival_of(self, sample):
        """The time at which the chunk holding sample index SAMPLE arrived, or None."""
        with self.lock:
            for when, count in self.arrivals:
                if count > sample:
                    return when
        return None

    def stop(self):
        """Ends the recording and returns its samples as a numpy int16 array."""
        import numpy as np
        self.proc.send_signal(signal.SIGINT)
        try:
            self.proc.wait(5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.thread.join(5)
        data = b"".join(self.chunks)
        return np.frombuffer(data[: len(data) // 2 * 2], dtype="<i2")


class Desktop:
    """Xvfb display and private sound server; env holds what clients need."""

    def __init__(self, keep=False):
        self.dir = tempfile.mkdtemp(prefix="humbird-desktop-")
        os.chmod(self.dir, 0o700)
        self.keep = keep
        self.xvfb = None
        self.pulse_dir = os.path.join(self.dir, "pulse-run")
        self.env = dict(os.environ)
        for var in ("WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "SDL_AUDIODRIVER",
                    "PULSE_RUNTIME_PATH", "PULSE_STATE_PATH", "PULSE_CONFIG_PATH"):
            self.env.pop(var, None)
        self._start_x()
        self.start_pulse()

    def _start_x(self):
        # Xvfb picks a free display itself and writes its number to the pipe, so that
        # runs side by side never race for one.
        rfd, wfd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, pass_fds=(wfd,))
        os.close(wfd)
        number = b""
        with os.fdopen(rfd, "rb") as r:
            while not number.endswith(b"\n"):
                chunk = r.read(1)
                if not chunk:
                    break
                number += chunk
        if not number.strip().isdigit():
            self.xvfb.kill()
            self.xvfb.wait()
            raise RuntimeError("no Xvfb display could be started")
        self.env["DISPLAY"] = ":" + number.strip().decode()

    def start_pulse(self):
        out = subprocess.run(["bash", PRIVATE_PULSE, "start", self.pulse_dir],
                             capture_output=True, text=True, env=self.env, timeout=60)
        if out.returncode != 0:
            raise RuntimeError("private PulseAudio did not start")
        for line in out.stdout.splitlines():
            name, _, value = line.removeprefix("export ").partition("=")
            self.env[name] = value.strip("'")

    def kill_pulse(self):
        subprocess.run(["bash", PRIVATE_PULSE, "kill", self.pulse_dir],
                       env=self.env, timeout=60, capture_output=True)

    def stop_pulse(self):
        subprocess.run(["bash", PRIVATE_PULSE, "stop", self.pulse_dir],
                       env=self.env, timeout=60, capture_output=True)

    def pulse_pid(self):
        with open(os.path.join(self.pulse_dir, "pulse", "pid")) as f:
            return int(f.read().strip())

    def xdotool(self, *args, check=True):
        out = subprocess.run(["xdotool", *args], capture_output=True, text=True,
                             env=self.env, timeout=20)
        if check and out.returncode != 0:
            raise RuntimeError(f"xdotool {' '.join(args)} failed: {out.stderr.strip()}")
        return out.stdout.strip()

    def find_window(self, title=WINDOW_TITLE):
        """The id of a mapped window with that title, or None."""
        out = self.xdotool("search", "--onlyvisible", "--name", title, check=False)
        return out.split()[0] if out else None

    def key(self, wid, *keys):
        """Gives the window the focus and sends real key events to it."""
        self.xdotool("windowfocus", "--sync", wid)
        self.xdotool("key", "--clearmodifiers", *keys)

    def close(self):
        self.stop_pulse()
        if self.xvfb:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(5)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
        if not self.keep:
            shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Humbird:
    """The real binary on a Desktop, started in a folder of its own."""

    def __init__(self, desktop, binary):
        self.desktop = desktop
        self.started = time.monotonic()
        self.log = open(os.path.join(desktop.dir, "humbird.log"), "wb")
        self.proc = subprocess.Popen([os.path.abspath(binary)], cwd=desktop.dir,
                                     env=desktop.env, stdin=subprocess.DEVNULL,
                                     stdout=self.log, stderr=self.log)
        self.wid = None
        self.mapped = None
        self.rusage = None

    def wait_window(self, seconds=60):
        self.wid = wait_until(self.desktop.find_window, seconds)
        if not self.wid:
            raise RuntimeError("humbird's window never appeared")
        self.mapped = time.monotonic()
        return self.wid

    def key(self, *keys):
        self.desktop.key(self.wid, *keys)

    def threads(self):
        return len(os.listdir(f"/proc/{self.proc.pid}/task"))

    def wait_exit(self, seconds=10):
        """Waits for the end; returns the exit status and keeps the process's rusage."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            try:
                pid, status, usage = os.wait4(self.proc.pid, os.WNOHANG)
            except ChildProcessError:
                return self.proc.returncode
            if pid:
                self.proc.returncode = os.waitstatus_to_exitcode(status)
                self.rusage = usage
                return self.proc.returncode
            time.sleep(0.01)
        return None

    def kill(self):
        if self.proc.returncode is None:
            self.proc.kill()
            self.wait_exit(5)
