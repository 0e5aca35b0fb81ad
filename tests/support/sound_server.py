"""The session's private sound server (private-sound.sh): starting, stopping and
killing it, its view of the playback streams, and the environment of a session with no
sound at all."""

import os
import re
import subprocess
import threading
import time

from errors import SessionError
from programs import cpu_seconds

HERE = os.path.dirname(os.path.abspath(__file__))
PRIVATE_SOUND = os.path.join(HERE, "private-sound.sh")
SERVERS = ("pulse", "pipewire")
RATE = 44100
SINK = "nullsink"


def server_from_env(default="pulse"):
    """The sound server named by $HUMBIRD_SOUND_SERVER (pulse or pipewire)."""
    server = os.environ.get("HUMBIRD_SOUND_SERVER") or default
    if server not in SERVERS:
        raise SessionError(f"HUMBIRD_SOUND_SERVER={server!r}: not one of {SERVERS}")
    return server


class SoundServer:
    """A private server of private-sound.sh in RUN_DIR; start() gives what clients
    need in their environment."""

    def __init__(self, server, run_dir, env):
        if server not in SERVERS:
            raise SessionError(f"no such sound server: {server!r}")
        self.server = server
        self.run_dir = run_dir
        self._env = dict(env)
        if server == "pipewire":
            # At info level PipeWire logs the graph cycles its nodes missed
            # (missed_cycles); the default level logs none.
            self._env.setdefault("PIPEWIRE_DEBUG", "3")
        self.exports = {}

    def _run(self, command, timeout=60):
        return subprocess.run(["bash", PRIVATE_SOUND, self.server, command, self.run_dir],
                              capture_output=True, text=True, env=self._env, timeout=timeout)

    def start(self):
        try:
            out = self._run("start")
        except subprocess.TimeoutExpired:
            raise SessionError(f"the private {self.server} server did not start within 60 s; "
                               "its log:\n" + self.log()[-2000:]) from None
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

    def missed_cycles(self):
        """The graph cycles the PipeWire server logged as missed by a node (a client's
        stream, the recorder, the sink itself): (monotonic time, samples of the cycle),
        one for each cycle. The server logs at most about one in two seconds, so a
        cycle missed soon after a logged one is not among them. Empty on PulseAudio."""
        if self.server != "pipewire":
            return []
        return logged_missed_cycles(self.log(), monotonic_minus_raw())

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


# PipeWire's account of a cycle a node did not finish in time: the cycle's length and
# the graph's position, the line stamped on the raw monotonic clock.
_TOO_SLOW = re.compile(r"^\[\w\]\[(\d+\.\d+)\].* client too slow! rate:(\d+)/(\d+) pos:(\d+)")


def monotonic_minus_raw():
    """CLOCK_MONOTONIC less CLOCK_MONOTONIC_RAW now (they drift apart by a few parts
    in a million): what turns a PipeWire log stamp into time.monotonic()'s time."""
    return time.clock_gettime(time.CLOCK_MONOTONIC) - time.clock_gettime(time.CLOCK_MONOTONIC_RAW)


def logged_missed_cycles(log, raw_to_monotonic):
    """The cycles a PipeWire LOG names as missed (SoundServer.missed_cycles), its raw
    stamps moved by RAW_TO_MONOTONIC seconds; a cycle that several nodes missed is
    named once for each of them and listed once."""
    cycles = {}
    for line in log.splitlines():
        m = _TOO_SLOW.match(line)
        if m and int(m.group(3)) == RATE:
            cycles.setdefault(int(m.group(4)), (float(m.group(1)) + raw_to_monotonic, int(m.group(2))))
    return sorted(cycles.values())


def no_sound_env(folder, run_dir):
    """The environment of a session with no sound server and no sound device: the
    server's socket does not exist, no client may start one, and ALSA knows no device.
    Its files go in FOLDER."""
    conf = os.path.join(folder, "client.conf")
    with open(conf, "w") as f:
        f.write("autospawn = no\n")
    empty = os.path.join(folder, "alsa.conf")
    open(empty, "w").close()
    return dict(PULSE_SERVER=f"unix:{run_dir}/pulse/native", PULSE_CLIENTCONFIG=conf,
                ALSA_CONFIG_PATH=empty)


def pactl(env, *args):
    """pactl ARGS against the server of ENV, in the C locale; its output."""
    out = subprocess.run(["pactl", *args], capture_output=True, text=True,
                         env=dict(env, LC_ALL="C"), timeout=20)
    if out.returncode != 0:
        raise SessionError(f"pactl {' '.join(args)}: {out.stderr.strip()}")
    return out.stdout.strip()


def load_sink(env, server, name):
    """A null sink NAME like the session's own (mono float at RATE, on PulseAudio
    without rewinds, as private-sound.sh makes it), loaded through the server's
    PulseAudio protocol (PipeWire's service on PipeWire); its monitor is NAME.monitor.
    Gives the module's index."""
    rewinds = ["norewinds=1"] if server == "pulse" else []
    return int(pactl(env, "load-module", "module-null-sink", f"sink_name={name}",
                     "format=float32le", f"rate={RATE}", "channels=1", "channel_map=mono",
                     *rewinds))


def sink_owners(env):
    """Every sink's name -> (index, owning module's index or None)."""
    owners = {}
    for block in re.split(r"^Sink #", pactl(env, "list", "sinks"), flags=re.M)[1:]:
        name = re.search(r"^\s*Name: (.*)$", block, re.M)
        module = re.search(r"^\s*Owner Module: (\d+)$", block, re.M)
        if name:
            # PipeWire's own objects name module 2^32 - 1: none.
            owner = int(module.group(1)) if module else None
            owners[name.group(1).strip()] = (int(block.split("\n", 1)[0]),
                                             owner if owner is not None and owner < 2**32 - 1 else None)
    return owners


def remove_sink(env, name):
    """Removes sink NAME as a user would: its module unloaded, or on PipeWire, where the
    sink is an object of the daemon's own configuration, the node destroyed."""
    index, module = sink_owners(env)[name]
    if module is not None:
        pactl(env, "unload-module", str(module))
        return
    out = subprocess.run(["pw-cli", "destroy", str(index)], capture_output=True, text=True,
                         env=dict(env, LC_ALL="C"), timeout=20)
    if out.returncode != 0 or "rror" in out.stdout + out.stderr:
        raise SessionError(f"pw-cli destroy {index} ({name}): {(out.stdout + out.stderr).strip()}")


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
