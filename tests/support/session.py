"""A private desktop for one test: its folder, its environment, the parts started in
it, and the one watchdog that cleans it up.

A Session owns, in a temporary 0700 folder of its own: an Xvfb display, optionally a
window manager, a private session bus and a private sound server (PulseAudio or
PipeWire, see private-sound.sh) whose default sink "nullsink" is a mono float null
sink, a recorder of that sink's monitor, and the programs it starts.

Nothing outlives the test process, however it ends: every part runs with the session's
runtime folder as XDG_RUNTIME_DIR, and the session's watchdog (watchdog.sh), started
first, stops the sound server, ends every process with that folder in its environment
(what the session started and what those started in turn) and removes the folder,
either when close() asks it to or when the test process has died without doing so.

Options for other desktops: `window_manager` (a command started once the display
answers, e.g. ["openbox"]), `session_bus` (a private dbus-daemon for the programs,
e.g. for the screen readers' bus), `x11=False` (no Xvfb, e.g. under a Wayland
compositor started with spawn())."""

import os
import shutil
import signal
import subprocess
import tempfile

import display
import input as x_input
import sound_server
from control_stream import TOGETHER, ControlStream
from errors import SessionError
from polling import wait_until
from programs import App, zombie
from recorder import RATE, Recorder, write_wav

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
WATCHDOG = os.path.join(HERE, "watchdog.sh")
# Seconds close() waits for the watchdog's clean-up (a server's stop takes up to 5 s,
# each process a moment); longer fails the test, since something then outlives it.
WATCHDOG_LIMIT = 60

# Variables of the caller's desktop that must not leak into the session.
FOREIGN = ("DISPLAY", "WAYLAND_DISPLAY", "XAUTHORITY", "QT_QPA_PLATFORM", "SDL_AUDIODRIVER",
           "SDL_AUDIO_DEVICE_NAME", "PULSE_SERVER", "PULSE_SINK", "PULSE_RUNTIME_PATH",
           "PULSE_STATE_PATH", "PULSE_CONFIG_PATH", "PULSE_CLIENTCONFIG", "PULSE_COOKIE",
           "PIPEWIRE_REMOTE", "PIPEWIRE_RUNTIME_DIR", "ALSA_CONFIG_PATH",
           "DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR", "SESSION_MANAGER", "LD_PRELOAD")

_live = set()


def close_all():
    """Ends every session still open (at exit, or on a terminating signal)."""
    for session in list(_live):
        session.close()


def artifacts_root():
    root = os.environ.get("HUMBIRD_E2E_ARTIFACTS") or os.path.join(os.getcwd(), "e2e-artifacts")
    os.makedirs(root, exist_ok=True)
    return root


def start_watchdog(runtime, server, folder):
    """Starts watchdog.sh for this process, detached twice over (setsid, and its
    starter ends at once), so that a kill of the test's process tree spares it; gives
    its pid."""
    out = subprocess.run(
        ["setsid", "-f", "bash", WATCHDOG, str(os.getpid()), runtime, server or "", folder],
        capture_output=True, text=True, timeout=10, stdin=subprocess.DEVNULL)
    if out.returncode != 0 or not out.stdout.strip().isdigit():
        raise SessionError(f"the session's watchdog did not start: {out.stderr.strip()}")
    return int(out.stdout.strip())


class Session:
    """Xvfb, optionally a window manager, a session bus, the sound server with its
    recorder, and the programs started.

    SERVER: "pulse", "pipewire", or None for no sound server at all (and no sound
    device). RECORD: start the recorder of the sink's monitor (with a second of
    lead-in) at once. CONTROL: a plain client beside the program, on a sink of its own
    (control_stream.py). KEEP: leave the folder in place after close()."""

    def __init__(self, name, server="pulse", record=True, window_manager=None,
                 session_bus=False, x11=True, keep=False, control=False):
        self.name = name
        self.server = server
        self.keep = keep
        # Below $TMPDIR, the name cut short: the sockets made below it (the sound
        # server's, the compositor's, the bus's) take a path of at most 107 bytes.
        self.dir = tempfile.mkdtemp(prefix=f"humbird-{name[:20]}-")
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
        self.control = None
        self.apps = []
        self.helpers = []
        self.watchdog_pid = None
        _live.add(self)
        try:
            self.watchdog_pid = start_watchdog(self.run_dir, server,
                                               "" if keep else self.dir)
            if x11:
                self.xvfb, self.display = display.start_xvfb(
                    self.env, os.path.join(self.dir, "xvfb.log"))
                self.env["DISPLAY"] = self.display
                if window_manager:
                    wm = self.spawn(window_manager, "window-manager")
                    display.wait_managed(wm, self.env, window_manager[0])
            if session_bus:
                self._start_bus()
            if server:
                self._start_sound(record)
                if control:
                    self.control = ControlStream(self.env, server)
            else:
                self.env.update(sound_server.no_sound_env(self.dir, self.run_dir))
        except BaseException:
            self.close()
            raise

    # -- parts -------------------------------------------------------------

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
        self.sound = sound_server.SoundServer(self.server, self.run_dir, self.env)
        exports = self.sound.start()
        # The programs keep the session's own bus (or none): PipeWire's bus is its own.
        exports.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.env.update(exports)
        if record:
            self.start_recorder()

    def start_recorder(self, latency_ms=20):
        """A new recorder of the monitor (the old one ends), after a second of lead-in;
        on PipeWire the graph's cycle is at most the LATENCY_MS it asks for."""
        if self.recorder:
            self.recorder.stop()
        self.recorder = Recorder(self.env, latency_ms=latency_ms)
        self.recorder.wait_samples(RATE, 10)
        return self.recorder

    def restart_sound(self):
        """Brings a killed server back (same folder, same sink, same stored state)."""
        self.sound.start()

    # -- the end -----------------------------------------------------------

    def close(self):
        """Ends the programs (their exit kept), the recording (its samples kept), the
        helpers and the display in that order; the watchdog does the rest and is waited
        for: SessionError when it has not finished within WATCHDOG_LIMIT seconds."""
        _live.discard(self)
        for app in self.apps:
            app.end()
        if self.recorder:
            self.recorder.stop()
        if self.control:
            control, self.control = self.control, None
            control.close()
        for helper in reversed(self.helpers):
            helper.end()
        self.helpers = []
        if self.xvfb:
            display.stop_xvfb(self.xvfb)
            self.xvfb = None
        self.sound = None
        if self.watchdog_pid:
            pid, self.watchdog_pid = self.watchdog_pid, None
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                return
            if not wait_until(lambda: zombie(pid), WATCHDOG_LIMIT, 0.02):
                raise SessionError(
                    f"the session's watchdog (pid {pid}) had not finished its clean-up after "
                    f"{WATCHDOG_LIMIT} s: the sound server, a program of the session or its "
                    f"folder {self.dir} may outlive the test")
        elif not self.keep:
            shutil.rmtree(self.dir, ignore_errors=True)  # no watchdog: nothing else started

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- tools -------------------------------------------------------------

    def xdotool(self, *args, check=True):
        return x_input.xdotool(self.env, *args, check=check)

    def pactl(self, *args):
        return sound_server.pactl(self.env, *args)

    def load_sink(self, name):
        """A null sink NAME beside the session's own (sound_server.load_sink)."""
        return sound_server.load_sink(self.env, self.server, name)

    def remove_sink(self, name):
        """Removes sink NAME, the session's own too (sound_server.remove_sink)."""
        sound_server.remove_sink(self.env, name)

    def sinks(self):
        """The names of the server's sinks. PipeWire's PulseAudio service lists a
        stand-in, auto_null, while the daemon has none: left out."""
        return set(sound_server.sink_owners(self.env)) - {"auto_null"}

    def sink_inputs(self, pid=None):
        """The server's playback streams (parse_sink_inputs), only process PID's when
        given."""
        streams = sound_server.parse_sink_inputs(self.pactl("list", "sink-inputs"))
        return [s for s in streams
                if pid is None or s["properties"].get("application.process.id") == str(pid)]

    def mark(self):
        return self.recorder.mark() if self.recorder else 0

    def control_silences(self):
        """Each silence of the control stream (ControlStream.silences) on the session
        recorder's time line, widened by TOGETHER either side: (first sample, end)."""
        if not self.control or not self.recorder:
            return []
        placed = [(self.recorder.index_of(a - TOGETHER), self.recorder.index_of(b + TOGETHER))
                  for a, b in self.control.silences()]
        return [(a, b) for a, b in placed if a is not None]

    def missed_cycles(self, recorder=None):
        """Each graph cycle the PipeWire server logged as missed (SoundServer.
        missed_cycles) on RECORDER's time line (the session's recorder by default):
        (sample index, samples of the cycle). Empty on PulseAudio."""
        recorder = recorder or self.recorder
        if not self.sound or not recorder:
            return []
        placed = [(recorder.index_of(t), n) for t, n in self.sound.missed_cycles()]
        return [(i, n) for i, n in placed if i is not None]

    def start(self, argv, cwd=None, log_name=None):
        """Starts a program of the test in the session (ended by close())."""
        app = App(self, argv, cwd or self.dir,
                  log_name=log_name or ("app.log" if not self.apps else f"app-{len(self.apps)}.log"))
        self.apps.append(app)
        return app

    def spawn(self, argv, name, env=None):
        """Starts a helper of the session (a window manager, a compositor, a bus), its
        output in NAME.log in the session's folder; ended by close(), after the
        programs."""
        helper = App(self, argv, self.dir, env=env, log_name=f"{name}.log")
        self.helpers.append(helper)
        return helper

    # -- artefacts ---------------------------------------------------------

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
