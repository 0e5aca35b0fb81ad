"""The recorder of the sink's monitor, and WAV files of what it heard."""

import signal
import subprocess
import threading
import time
import wave

import numpy as np

from errors import SessionError
from polling import wait_until
from sound_server import RATE, SINK


class Recorder:
    """Records the sink's monitor as mono float32 at 44100 Hz into memory.

    mark() places the present moment on the recording's time line. The sink renders
    in real time on the monotonic clock and the monitor hands each block over when it
    has been rendered, so every arrival gives a lower bound of where the recording
    stood at that moment; the least delayed arrival fixes the line
    position = RATE * (now - offset). A mark taken just before an input event is thus
    at most a millisecond or two before the event's true place: delays measured from
    it include the whole sound path after the program, as a listener hears them."""

    def __init__(self, env, source=f"{SINK}.monitor", latency_ms=20):
        self.source = source
        # On PipeWire a recording of the default sink's monitor would follow a new
        # default sink: it stays on SOURCE (and ends with it).
        self.proc = subprocess.Popen(
            ["parec", "--raw", f"--latency-msec={latency_ms}", "-d", source, f"--rate={RATE}",
             "--channels=1", "--format=float32le", "--property=node.dont-reconnect=true"],
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, env=env)
        self._chunks = []
        self._bytes = 0
        self._offset = None  # monotonic time of sample 0, from the least delayed arrival
        self._arrivals = []  # (monotonic time, samples received by then) of each arrival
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
                self._arrivals.append((now, self._bytes // 4))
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

    def index_of(self, when, around=2.0):
        """The sample index rendered at monotonic time WHEN, by the least delayed
        arrival within AROUND seconds of it (a cycle the server missed, not rendered at
        all, puts the recording's later samples a cycle behind its start's time line);
        None before any."""
        with self._lock:
            near = [t - n / RATE for t, n in self._arrivals if abs(t - when) <= around]
            if not near and self._offset is None:
                return None
            return int(round((when - (min(near) if near else self._offset)) * RATE))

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
