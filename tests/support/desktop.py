"""A private desktop for whole-process runs of humbird: end-to-end tests, soak, faults
and benchmarks.

One Session owns, in a temporary 0700 folder of its own: an Xvfb display (its number
picked by Xvfb itself, no TCP), optionally a window manager, a private session bus and
a private sound server (PulseAudio or PipeWire, see private-sound.sh) whose default
sink "nullsink" is a mono float null sink, a recorder of that sink's monitor, and the
programs it starts. close() ends all of them.

Nothing outlives the test process, however it ends: the programs and helpers it
starts run under `setpriv --pdeathsig KILL` (they die with it), the sound server has
the watchdog of private-sound.sh, and a watchdog of the session's own stops the server
and removes the folder if the test process died without running close(). What a
helper started in turn (the screen readers' bus of at-spi's launcher) is ended by
close() and by that watchdog alike: every process left with the session's
XDG_RUNTIME_DIR in its environment.

Input reaches programs only as real events: xdotool through the XTEST extension, to
the window that has the input focus.

Options for other desktops: `window_manager` (a command started once the display
answers, e.g. ["openbox"]), `session_bus` (a private dbus-daemon for the programs,
e.g. for the screen readers' bus), `x11=False` (no Xvfb, e.g. under a Wayland
compositor started with spawn()).
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import wave

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from polling import wait_until  # noqa: E402,F401

ROOT = os.path.dirname(os.path.dirname(HERE))
PRIVATE_SOUND = os.path.join(HERE, "private-sound.sh")
SERVERS = ("pulse", "pipewire")
RATE = 44100
SINK = "nullsink"

# Variables of the caller's desktop that must not leak into the session.
FOREIGN = ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM", "SDL_AUDIODRIVER",
           "SDL_AUDIO_DEVICE_NAME", "PULSE_SERVER", "PULSE_SINK", "PULSE_RUNTIME_PATH",
           "PULSE_STATE_PATH", "PULSE_CONFIG_PATH", "PULSE_CLIENTCONFIG", "PULSE_COOKIE",
           "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "ALSA_CONFIG_PATH",
           "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "SESSION_MANAGER", "LD_PRELOAD",
           "HUMBIRD_SOUND_OWNER")

# Kills every process but the caller whose environment names $1 as XDG_RUNTIME_DIR:
# what the session started and what those started in turn, daemons included.
SWEEP = r"""
sweep() {
    local e pid
    for e in $(grep -lzFx -- "XDG_RUNTIME_DIR=$1" /proc/[0-9]*/environ 2>/dev/null); do
        pid=${e#/proc/} pid=${pid%/environ}
        [ "$pid" = $$ ] || kill -KILL "$pid" 2>/dev/null
    done
    return 0
}
"""

WATCHDOG = SWEEP + r"""
# Cleans up after a test process that died without doing so itself.
runner=$1 dir=$2 sound=$3 server=$4
echo $$ > "$dir/watchdog.pid"
while kill -0 "$runner" 2>/dev/null; do sleep 0.5; done
if [ -n "$server" ]; then bash "$sound" "$server" stop "$dir/run" >/dev/null 2>&1; fi
sweep "$dir/run"
rm -rf "$dir"
"""


class SessionError(RuntimeError):
    pass


_live = set()


def close_all():
    """Ends every session still open (at exit, or on a terminating signal)."""
    for session in list(_live):
        session.close()


def server_from_env(default="pulse"):
    """The sound server named by $HUMBIRD_SOUND_SERVER (pulse or pipewire)."""
    server = os.environ.get("HUMBIRD_SOUND_SERVER") or default
    if server not in SERVERS:
        raise SessionError(f"HUMBIRD_SOUND_SERVER={server!r}: not one of {SERVERS}")
    return server


def bound(cmd):
    """CMD run so that it dies with this process."""
    return ["setpriv", "--pdeathsig", "KILL", "--", *cmd]


def artifacts_root():
    root = os.environ.get("HUMBIRD_E2E_ARTIFACTS") or os.path.join(os.getcwd(), "e2e-artifacts")
    os.makedirs(root, exist_ok=True)
    return root


# ---------------------------------------------------------------------------
# Processes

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


# ---------------------------------------------------------------------------
# The sound server

class SoundServer:
    """A private server of private-sound.sh in RUN_DIR; env() gives what clients need."""

    def __init__(self, server, run_dir, env):
        if server not in SERVERS:
            raise SessionError(f"no such sound server: {server!r}")
        self.server = server
        self.run_dir = run_dir
        self._env = dict(env)
        self.exports = {}

    def _run(self, command, timeout=60):
        return subprocess.run(["bash", PRIVATE_SOUND, self.server, command, self.run_dir],
                              capture_output=True, text=True, env=self._env, timeout=timeout)

    def start(self):
        out = self._run("start")
        if out.returncode != 0:
            raise SessionError(f"the private {self.server} server did not start; its log:\n"
                               + self.log()[-2000:])
        for line in out.stdout.splitlines():
            name, _, value = line.removeprefix("export ").partition("=")
            self.exports[name] = value.strip("'\"")
        return self.exports

    def stop(self):
        self._run("stop")

    def kill(self):
        """Ends the server abruptly, as a crash would."""
        if self._run("kill").returncode != 0:
            raise SessionError(f"the {self.server} server could not be killed")

    def log_path(self):
        return os.path.join(self.run_dir, f"{self.server}.log")

    def log(self):
        try:
            with open(self.log_path(), "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    def pids(self):
        """The server's processes (PipeWire: the graph, its session manager and its
        PulseAudio service), for their CPU time."""
        files = ([os.path.join("pulse", "pid")] if self.server == "pulse" else
                 ["pipewire.pid", "pipewire-pulse.pid", "wireplumber.pid"])
        pids = []
        for name in files:
            with open(os.path.join(self.run_dir, name)) as f:
                pids.append(int(f.read().strip()))
        return pids

    def cpu_seconds(self):
        return sum(cpu_seconds(pid) for pid in self.pids())

    @property
    def name(self):
        return {"pulse": "PulseAudio", "pipewire": "PipeWire"}[self.server]


# ---------------------------------------------------------------------------
# The recorder

class Recorder:
    """Records the sink's monitor as mono float32 at 44100 Hz into memory.

    mark() places the present moment on the recording's time line. The sink renders
    in real time on the monotonic clock and the monitor hands each block over when it
    has been rendered, so every arrival gives a lower bound of where the recording
    stood at that moment; the least delayed arrival fixes the line
    position = RATE * (now - offset). A mark taken just before an input event is thus
    at most a millisecond or two before the event's true place: delays measured from
    it include the whole sound path after the program, as a listener hears them."""

    def __init__(self, env, source=f"{SINK}.monitor"):
        self.proc = subprocess.Popen(
            bound(["parec", "--raw", "--latency-msec=20", "-d", source, f"--rate={RATE}",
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

    def time_of(self, index):
        """The monotonic time at which sample INDEX was rendered (None before any)."""
        with self._lock:
            return None if self._offset is None else self._offset + index / RATE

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


def write_wav(path, x):
    """Writes float samples X as a 16-bit mono WAV (for a person to listen to)."""
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(np.clip(np.rint(x * 32768), -32768, 32767).astype("<i2").tobytes())
    return path


# ---------------------------------------------------------------------------
# The server's view of the streams

def parse_sink_inputs(listing):
    """`pactl list sink-inputs` (C locale) as a list of dicts: "volumes" (percent, per
    channel) and "properties" (name -> value)."""
    streams = []
    for block in re.split(r"^Sink Input #", listing, flags=re.M)[1:]:
        stream = {"index": int(block.split("\n", 1)[0]), "volumes": [], "properties": {}}
        m = re.search(r"^\s*Volume: (.*)$", block, re.M)
        if m:
            stream["volumes"] = [int(p) for p in re.findall(r"(\d+)%", m.group(1))]
        for name, value in re.findall(r'^\s*([\w.]+) = "(.*)"$', block, re.M):
            stream["properties"][name] = value
        streams.append(stream)
    return streams


class VolumeWatch:
    """Polls the server's stream list every STEP seconds while it runs and keeps, for
    every stream of process PID (or any stream when PID is None), the volumes it
    showed: the server's own volume of the stream, which a program must leave at
    100 %."""

    def __init__(self, session, pid=None, step=0.1):
        self.session = session
        self.pid = pid
        self.step = step
        self.seen = []   # (monotonic time, stream index, volumes)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._poll, daemon=True)
        self._thread.start()

    def _poll(self):
        while not self._stop.is_set():
            try:
                for s in self.session.sink_inputs(self.pid):
                    self.seen.append((time.monotonic(), s["index"], s["volumes"]))
            except (SessionError, subprocess.TimeoutExpired):
                pass  # the server is away (a fault test) or busy
            self._stop.wait(self.step)

    def stop(self):
        self._stop.set()
        self._thread.join(5)
        return self.seen

    def not_full(self):
        """What was seen other than 100 % on every channel. A stream PipeWire is still
        setting up is listed at 0 % until its node tells its volume, also after the
        first input event: looks at 0 % before a stream's first other look are its
        set-up, not its volume. A stream held at 0 %, or at any other level, still
        shows."""
        told = {}  # stream -> time of its first look at a level other than 0 %
        for t, i, v in self.seen:
            if any(p != 0 for p in v):
                told.setdefault(i, t)
        return [(t, i, v) for t, i, v in self.seen
                if (not v or any(p != 100 for p in v)) and not (i in told and t < told[i])]


# ---------------------------------------------------------------------------
# Programs

class App:
    """A program started in the session, as a user starts it: from a folder of its
    own (which holds the help page), with no standard input."""

    def __init__(self, session, argv, cwd, env=None, log_name="app.log"):
        self.session = session
        self.log_path = os.path.join(session.dir, log_name)
        self._log = open(self.log_path, "wb")
        self.started = time.monotonic()
        self.proc = subprocess.Popen(bound(argv), cwd=cwd, env=env or session.env,
                                     stdin=subprocess.DEVNULL, stdout=self._log,
                                     stderr=subprocess.STDOUT)
        self.pid = self.proc.pid  # setpriv execs the program: the same process
        self.wid = None
        self.mapped = None
        self.exit_code = None
        self.ended = None
        self.rusage = None

    # -- windows and input ---------------------------------------------------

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

    # -- the process ---------------------------------------------------------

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


# ---------------------------------------------------------------------------
# The session

class Session:
    """Xvfb, optionally a window manager, a session bus, the sound server with its
    recorder, and the programs started.

    SERVER: "pulse", "pipewire", or None for no sound server at all (and no sound
    device). RECORD: start the recorder of the sink's monitor (with a second of
    lead-in) at once."""

    def __init__(self, name, server="pulse", record=True, window_manager=None,
                 session_bus=False, x11=True, keep=False):
        self.name = name
        self.server = server
        self.keep = keep
        self.dir = tempfile.mkdtemp(prefix=f"humbird-{name}-")
        os.chmod(self.dir, 0o700)
        self.run_dir = os.path.join(self.dir, "run")  # XDG_RUNTIME_DIR
        self.home = os.path.join(self.run_dir, "home")
        os.makedirs(self.home, mode=0o700)
        os.chmod(self.run_dir, 0o700)
        self.env = {k: v for k, v in os.environ.items() if k not in FOREIGN}
        # No session bus unless asked for: nothing may start one (a bus started for
        # the display would outlive the session).
        self.env.update(XDG_RUNTIME_DIR=self.run_dir, HOME=self.home, LC_ALL="C.UTF-8",
                        DBUS_SESSION_BUS_ADDRESS=f"unix:path={self.dir}/no-bus")
        self.display = None
        self.xvfb = None
        self.sound = None
        self.recorder = None
        self.apps = []
        self.helpers = []
        self.watchdog_pid = None
        _live.add(self)
        self._start_watchdog()
        try:
            if x11:
                self._start_x()
                if window_manager:
                    self._start_window_manager(window_manager)
            if session_bus:
                self._start_bus()
            if server:
                self._start_sound(record)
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
                        script, str(os.getpid()), self.dir, PRIVATE_SOUND, self.server or ""],
                       check=True, timeout=10)
        pid_file = os.path.join(self.dir, "watchdog.pid")
        if wait_until(lambda: os.path.exists(pid_file) and os.path.getsize(pid_file), 5):
            with open(pid_file) as f:
                self.watchdog_pid = int(f.read().strip())

    def _start_x(self):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(
            bound(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24",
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

    def _start_window_manager(self, argv):
        """ARGV, a window manager for the display; waits until it has taken the display
        over (it names itself on the root window, as wmctrl -m reads)."""
        wm = self.spawn(argv, "window-manager")
        managed = lambda: wm.poll() is not None or subprocess.run(  # noqa: E731
            ["wmctrl", "-m"], env=self.env, capture_output=True, timeout=5).returncode == 0
        if not wait_until(managed, 15, 0.05) or wm.poll() is not None:
            raise SessionError(f"the window manager {argv[0]} did not start: {wm.output()!r}")

    def _start_bus(self):
        """A private session bus for the programs (not the sound server's own)."""
        address = f"unix:path={self.dir}/bus"
        self.spawn(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                    f"--address={address}"], "session-bus")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        answers = lambda: subprocess.run(  # noqa: E731
            ["dbus-send", f"--bus={address}", "--dest=org.freedesktop.DBus", "--print-reply",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.GetId"],
            capture_output=True, timeout=5).returncode == 0
        if not wait_until(answers, 10, 0.05):
            raise SessionError("the session bus did not answer")

    def _start_sound(self, record):
        self.sound = SoundServer(self.server, self.run_dir, self.env)
        exports = self.sound.start()
        # The programs keep the session's own bus (or none): PipeWire's bus is its own.
        exports.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.env.update(exports)
        if record:
            self.start_recorder()

    def start_recorder(self):
        """A new recorder of the monitor (the old one ends), after a second of lead-in."""
        if self.recorder:
            self.recorder.stop()
        self.recorder = Recorder(self.env)
        self.recorder.wait_samples(RATE, 10)
        return self.recorder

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

    def restart_sound(self):
        """Brings a killed server back (same folder, same sink, same stored state)."""
        self.sound.start()

    def close(self):
        _live.discard(self)
        for app in self.apps:
            app.end()
        if self.recorder:
            self.recorder.stop()
        if self.sound:
            self.sound.stop()
            self.sound = None
        for helper in reversed(self.helpers):
            helper.end()
        self.helpers = []
        if self.xvfb:
            self.xvfb.terminate()
            try:
                self.xvfb.wait(5)
            except subprocess.TimeoutExpired:
                self.xvfb.kill()
                self.xvfb.wait()
            self.xvfb = None
        subprocess.run(["bash", "-c", SWEEP + 'sweep "$0"', self.run_dir], timeout=30)
        if self.watchdog_pid:
            try:
                os.kill(self.watchdog_pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.watchdog_pid = None
        if not self.keep:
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
        out = subprocess.run(["pactl", *args], capture_output=True, text=True,
                             env=dict(self.env, LC_ALL="C"), timeout=20)
        if out.returncode != 0:
            raise SessionError(f"pactl {' '.join(args)}: {out.stderr.strip()}")
        return out.stdout.strip()

    def sink_inputs(self, pid=None):
        """The server's playback streams (parse_sink_inputs), only process PID's when
        given."""
        streams = parse_sink_inputs(self.pactl("list", "sink-inputs"))
        return [s for s in streams
                if pid is None or s["properties"].get("application.process.id") == str(pid)]

    def mark(self):
        return self.recorder.mark() if self.recorder else 0

    def start(self, argv, cwd=None, log_name=None):
        """Starts a program of the test in the session (ended by close())."""
        app = App(self, argv, cwd or self.dir,
                  log_name=log_name or ("app.log" if not self.apps else f"app-{len(self.apps)}.log"))
        self.apps.append(app)
        return app

    def spawn(self, argv, name, env=None):
        """Starts a helper of the session (a window manager, a compositor, a bus), its
        output in NAME.log in the session's folder; ended by close(), after the
        programs and the sound server."""
        helper = App(self, argv, self.dir, env=env, log_name=f"{name}.log")
        self.helpers.append(helper)
        return helper

    def keep_artefacts(self, folder, app=None):
        """Leaves in FOLDER what a person needs to see what happened: APP's output
        (humbird.log), the recording so far (recording.wav) and the sound server's log."""
        os.makedirs(folder, exist_ok=True)
        if app:
            with open(os.path.join(folder, "humbird.log"), "w") as f:
                f.write(app.output())
        if self.recorder:
            self.save_recording(os.path.join(folder, "recording.wav"))
        if self.sound and os.path.exists(self.sound.log_path()):
            shutil.copy(self.sound.log_path(), folder)

    def save_recording(self, path):
        """Writes what was recorded so far as a 16-bit WAV (for a person to listen to)."""
        if not self.recorder:
            return None
        x = self.recorder.samples if self.recorder.samples is not None else self.recorder.snapshot()
        return write_wav(path, x)
