"""A private desktop session for end-to-end runs of humbird.

One Session owns, in a temporary 0700 folder of its own: an Xvfb display (its number
picked by Xvfb itself, no TCP), optionally a private PulseAudio server whose default
sink is a float null sink, a recorder of that sink's monitor, and the programs it
starts. close() ends all of them; so does a watchdog if the test process dies
without running close() (a hard kill on timeout). Direct children are started under
`setpriv --pdeathsig KILL`, so they die with the test process; the sound server
daemonises, so the watchdog stops it.

Input reaches programs only as real events: xdotool through the XTEST extension, to
the window that has the input focus.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import wave

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from polling import wait_until  # noqa: E402,F401

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PRIVATE_PULSE = os.path.join(ROOT, "tests", "support", "private-pulse.sh")
RATE = 44100
SINK = "e2esink"

# Variables of the caller's desktop that must not leak into the session.
FOREIGN = ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM", "SDL_AUDIODRIVER",
           "SDL_AUDIO_DEVICE_NAME", "PULSE_SERVER", "PULSE_SINK", "PULSE_RUNTIME_PATH",
           "PULSE_STATE_PATH", "PULSE_CONFIG_PATH", "PULSE_CLIENTCONFIG", "PULSE_COOKIE",
           "ALSA_CONFIG_PATH", "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR",
           "SESSION_MANAGER", "LD_PRELOAD")

WATCHDOG = r"""
# Cleans up after a test process that died without doing so itself.
runner=$1 dir=$2 pulse=$3
echo $$ > "$dir/watchdog.pid"
while kill -0 "$runner" 2>/dev/null; do sleep 0.5; done
if [ -d "$dir/run/pulse" ]; then bash "$pulse" stop "$dir/run" >/dev/null 2>&1; fi
rm -rf "$dir"
"""


class SessionError(RuntimeError):
    pass


_live = set()


def close_all():
    """Ends every session still open (at exit, or on a terminating signal)."""
    for session in list(_live):
        session.close()


def _bound(cmd):
    """CMD run so that it dies with this process."""
    return ["setpriv", "--pdeathsig", "KILL", "--", *cmd]


def artifacts_root():
    root = os.environ.get("HUMBIRD_E2E_ARTIFACTS") or os.path.join(os.getcwd(), "e2e-artifacts")
    os.makedirs(root, exist_ok=True)
    return root


class Recorder:
    """Records the sink's monitor as mono float32 at 44100 Hz into memory.

    mark() places the present moment on the recording's time line. The sink renders
    in real time on the monotonic clock and the monitor hands each block over when it
    has been rendered, so every arrival gives a lower bound of where the recording
    stood at that moment; the least delayed arrival fixes the line
    position = RATE * (now - offset). A mark taken just before an input event is thus
    at most a millisecond or two before the event's true place: delays measured from
    it include the whole sound path after the program, as a listener hears them."""

    def __init__(self, env, source):
        self.proc = subprocess.Popen(
            _bound(["parec", "--raw", "--latency-msec=20", "-d", source, f"--rate={RATE}",
                    "--channels=1", "--format=float32le"]),
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, env=env)
        self._chunks = []
        self._bytes = 0
        self._offset = None  # monotonic time of sample 0, from the least delayed arrival
        self._lock = threading.Lock()
        self._thread = threading.Thread(target=self._read, daemon=True)
        self._thread.start()
        self.samples = None

    def _read(self):
        while True:
            data = self.proc.stdout.read1(65536)
            now = time.monotonic()
            if not data:
                return
            with self._lock:
                self._chunks.append(data)
                self._bytes += len(data)
                offset = now - (self._bytes // 4) / RATE
                if self._offset is None or offset < self._offset:
                    self._offset = offset

    def received(self):
        """Samples received so far."""
        with self._lock:
            return self._bytes // 4

    def mark(self):
        """The recording's sample index of the present moment."""
        with self._lock:
            if self._offset is None:
                return 0
            return max(self._bytes // 4, int((time.monotonic() - self._offset) * RATE))

    def wait_samples(self, count, seconds=10):
        if not wait_until(lambda: self.received() >= count, seconds, 0.005):
            raise SessionError(f"the recorder gave {self.received()} samples, {count} expected")

    def wait_more(self, seconds):
        """Waits until SECONDS more of recording have arrived (bounded by 3 x that)."""
        self.wait_samples(self.received() + int(seconds * RATE), 3 * seconds + 5)

    def snapshot(self):
        with self._lock:
            data = b"".join(self._chunks)
        return np.frombuffer(data[:len(data) // 4 * 4], dtype="<f4")

    def stop(self):
        """Ends the recording; returns all its samples (float32, 1.0 = full scale)."""
        if self.samples is not None:
            return self.samples
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self._thread.join(5)
        self.samples = self.snapshot()
        return self.samples


class App:
    """A program started in the session, as a user starts it: from a folder of its
    own (which holds the help page), with no standard input."""

    def __init__(self, session, argv, cwd):
        self.session = session
        self.log_path = os.path.join(session.dir, "app.log")
        self._log = open(self.log_path, "wb")
        self.started = time.monotonic()
        self.proc = subprocess.Popen(_bound(argv), cwd=cwd, env=session.env,
                                     stdin=subprocess.DEVNULL, stdout=self._log,
                                     stderr=subprocess.STDOUT)
        self.wid = None
        self.exit_code = None
        self.ended = None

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
        return self.windows(title)[0]

    def focus(self, wid):
        self.session.xdotool("windowfocus", "--sync", wid)

    def key(self, wid, *keys, delay_ms=40):
        """Gives window WID the focus, then types KEYS as real key events; returns the
        recording's mark taken just before the first one."""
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

    def poll(self):
        if self.exit_code is None and self.proc.poll() is not None:
            self.exit_code = self.proc.returncode
            self.ended = time.monotonic()
        return self.exit_code

    def wait_exit(self, seconds):
        """The exit status, or None if the program is still running after SECONDS."""
        wait_until(lambda: self.poll() is not None, seconds, 0.005)
        return self.poll()

    def output(self):
        self._log.flush()
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")[-2000:]

    def end(self):
        if self.poll() is None:
            self.proc.kill()
            self.proc.wait(10)
            self.poll()
        self._log.close()


class Session:
    """Xvfb, optionally the sound server with its recorder, and the programs started."""

    def __init__(self, name, sound=True):
        self.name = name
        self.dir = tempfile.mkdtemp(prefix=f"humbird-e2e-{name}-")
        os.chmod(self.dir, 0o700)
        self.run_dir = os.path.join(self.dir, "run")  # XDG_RUNTIME_DIR
        self.home = os.path.join(self.dir, "home")
        os.makedirs(self.run_dir, mode=0o700)
        os.makedirs(self.home)
        self.env = {k: v for k, v in os.environ.items() if k not in FOREIGN}
        # No session bus: nothing may start one (a bus started for the display would
        # outlive the session).
        self.env.update(XDG_RUNTIME_DIR=self.run_dir, HOME=self.home, LC_ALL="C.UTF-8",
                        DBUS_SESSION_BUS_ADDRESS=f"unix:path={self.dir}/no-bus")
        self.xvfb = None
        self.sound = False
        self.recorder = None
        self.apps = []
        self.watchdog_pid = None
        _live.add(self)
        self._start_watchdog()
        try:
            self._start_x()
            if sound:
                self._start_sound()
            else:
                self._no_sound()
        except BaseException:
            self.close()
            raise

    # -- lifecycle ---------------------------------------------------------

    def _start_watchdog(self):
        script = os.path.join(self.dir, "watchdog.sh")
        with open(script, "w") as f:
            f.write(WATCHDOG)
        # Detached twice over (setsid, and its starter ends at once), so that a kill of
        # the test's process tree does not reach it.
        subprocess.run(["bash", "-c", 'setsid bash "$0" "$@" </dev/null >/dev/null 2>&1 &',
                        script, str(os.getpid()), self.dir, PRIVATE_PULSE], check=True, timeout=10)
        pid_file = os.path.join(self.dir, "watchdog.pid")
        if wait_until(lambda: os.path.exists(pid_file) and os.path.getsize(pid_file), 5):
            with open(pid_file) as f:
                self.watchdog_pid = int(f.read().strip())

    def _start_x(self):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(
            _bound(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24",
                    "-nolisten", "tcp", "-noreset"]),
            pass_fds=(write,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.dir, "xvfb.log"), "wb"))
        os.close(write)
        number = b""
        end = time.monotonic() + 15
        os.set_blocking(read, False)
        while not number.endswith(b"\n") and time.monotonic() < end:
            try:
                chunk = os.read(read, 16)
                if not chunk:
                    break
                number += chunk
            except BlockingIOError:
                time.sleep(0.01)
        os.close(read)
        if not number.strip().isdigit():
            raise SessionError("Xvfb did not start")
        self.display = ":" + number.strip().decode()
        self.env["DISPLAY"] = self.display

    def _start_sound(self):
        out = subprocess.run(["bash", PRIVATE_PULSE, "start", self.run_dir], capture_output=True,
                             text=True, env=self.env, timeout=60)
        if out.returncode != 0:
            raise SessionError(f"the private sound server did not start: {out.stderr}")
        self.sound = True
        for line in out.stdout.splitlines():
            name, _, value = line.removeprefix("export ").partition("=")
            self.env[name] = value.strip("'\"")
        # A float sink: what the program sends arrives unrounded, so that a tone at
        # -85 dB (below one 16-bit step) can still be measured, and full level exactly.
        self.pactl("load-module", "module-null-sink", f"sink_name={SINK}", "format=float32le",
                   f"rate={RATE}", "channels=2", "norewinds=1")
        self.pactl("set-default-sink", SINK)
        self.recorder = Recorder(self.env, f"{SINK}.monitor")
        # About a second of lead-in before anything is started.
        self.recorder.wait_samples(RATE, 10)

    def _no_sound(self):
        """No sound server and no sound device: the server's socket does not exist, no
        client may start one, and ALSA knows no device."""
        conf = os.path.join(self.dir, "client.conf")
        with open(conf, "w") as f:
            f.write("autospawn = no\n")
        empty = os.path.join(self.dir, "alsa.conf")
        open(empty, "w").close()
        self.env.update(PULSE_SERVER=f"unix:{self.run_dir}/pulse/native",
                        PULSE_CLIENTCONFIG=conf, ALSA_CONFIG_PATH=empty)

    def close(self):
        _live.discard(self)
        for app in self.apps:
            app.end()
        if self.recorder:
            self.recorder.stop()
        if self.sound:
            subprocess.run(["bash", PRIVATE_PULSE, "stop", self.run_dir], env=self.env,
                           capture_output=True, timeout=60)
            self.sound = False
        if self.xvfb:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(5)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
            self.xvfb = None
        if self.watchdog_pid:
            try:
                os.kill(self.watchdog_pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.watchdog_pid = None
        shutil.rmtree(self.dir, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- tools -------------------------------------------------------------

    def xdotool(self, *args, check=True):
        out = subprocess.run(["xdotool", *args], capture_output=True, text=True, env=self.env,
                             timeout=20)
        if check and out.returncode != 0:
            raise SessionError(f"xdotool {' '.join(args)}: {out.stderr.strip()}")
        return out.stdout.strip()

    def pactl(self, *args):
        out = subprocess.run(["pactl", *args], capture_output=True, text=True, env=self.env,
                             timeout=20)
        if out.returncode != 0:
            raise SessionError(f"pactl {' '.join(args)}: {out.stderr.strip()}")
        return out.stdout.strip()

    def mark(self):
        return self.recorder.mark() if self.recorder else 0

    def start(self, argv, cwd=None):
        app = App(self, argv, cwd or self.dir)
        self.apps.append(app)
        return app

    def save_recording(self, path):
        """Writes what was recorded so far as a 16-bit WAV (for a person to listen to)."""
        if not self.recorder:
            return None
        x = self.recorder.stop() if self.recorder.samples is not None else self.recorder.snapshot()
        with wave.open(path, "wb") as w:
            w.setnchannels(1)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(np.clip(np.rint(x * 32768), -32768, 32767).astype("<i2").tobytes())
        return path
