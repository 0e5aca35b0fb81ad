"""A plain client beside the program, for the checks on PulseAudio: pacat plays a
steady non-zero signal with the program's buffering (210 ms held, 100 ms requests)
into a null sink of its own, "controlsink", whose monitor is recorded the same way as
the session's sink. Its sound is never silent while it plays, so each stretch of exact
silence in its recording is a moment the server (or the machine) left a plain client
without sound: where the program's tone is silent at the same moment, the program is
not the cause."""

import subprocess

import numpy as np

from errors import SessionError
from recorder import RATE, Recorder
from sound_server import load_sink, pactl

SINK = "controlsink"
# The program's buffering: tlength of 210 ms (its 10 ms of latency and two requests),
# requests of 100 ms, in bytes of mono float32.
TLENGTH = (441 + 2 * 4410) * 4
MINREQ = 4410 * 4
# How far apart on the two recorders' time lines the two silences may lie and still be
# one moment: the recorders' own time lines are each a few milliseconds early, and two
# clients starved together are answered a moment apart.
TOGETHER = 0.1  # s


class ControlStream:
    def __init__(self, env, server):
        self._env = env
        self.module = load_sink(env, server, SINK)
        # `yes` writes the four bytes "abc\n" over and over: as float32 a small constant
        # (about 1e-32), never zero.
        self._source = subprocess.Popen(["yes", "abc"], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, env=env)
        self._player = subprocess.Popen(
            ["pacat", "--playback", "--raw", "--format=float32le", f"--rate={RATE}",
             "--channels=1", f"--device={SINK}", f"--latency={TLENGTH}",
             f"--process-time={MINREQ}", "--client-name=control", "--stream-name=control"],
            stdin=self._source.stdout, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=env)
        self._source.stdout.close()
        self.recorder = Recorder(env, source=f"{SINK}.monitor")
        self.recorder.wait_samples(RATE // 2, 10)

    def silences(self):
        """Each stretch of exact silence in the control's sound once it first sounded:
        (monotonic start, monotonic end)."""
        x = self.recorder.snapshot()
        sounding = np.flatnonzero(x != 0)
        if not sounding.size:
            return []
        first = int(sounding[0])
        silent = np.concatenate(([False], x[first:] == 0, [False]))
        edges = np.flatnonzero(np.diff(silent.astype(np.int8)))
        return [(self.recorder.time_of(first + int(a)), self.recorder.time_of(first + int(b)))
                for a, b in zip(edges[0::2], edges[1::2])]

    def close(self):
        for p in (self._player, self._source):
            if p.poll() is None:
                p.kill()
                p.wait(5)
        self.recorder.stop()
        try:
            pactl(self._env, "unload-module", str(self.module))
        except SessionError:
            pass  # the server has gone (a fault test)
