#!/usr/bin/python3
"""Soak: the real humbird plays 1000 Hz for SECONDS under Xvfb through a private
sound server (PulseAudio or PipeWire) while other processes keep every core busy;
the sink's monitor is
recorded throughout. Passes when the whole tone is there without a gap: every 10 ms
block within one degree of its local phase line and none of them losing a tenth of
its level, the frequency right, no thread added while it plays, and a clean end on Escape.

Usage: soak.py HUMBIRD SECONDS [pulse|pipewire]
Runs only with HUMBIRD_SOAK=1 in the environment (make soak, make soak-short);
otherwise it reports itself skipped (exit 77), so that a plain test run stays short.
"""

import os
import re
import subprocess
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import desktop as dk  # noqa: E402
import phase  # noqa: E402

SKIPPED = 77
BUSY = "while True: pass"
TITLE = "Humbird 1.1"


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[3:] and sys.argv[3] not in dk.SERVERS:
        print("usage: soak.py HUMBIRD SECONDS [pulse|pipewire]", file=sys.stderr)
        return 2
    if os.environ.get("HUMBIRD_SOAK") != "1":
        print("soak skipped: set HUMBIRD_SOAK=1 (make soak, make soak-short)")
        return SKIPPED
    binary, seconds = os.path.abspath(sys.argv[1]), int(sys.argv[2])
    server = sys.argv[3] if len(sys.argv) == 4 else "pulse"
    failures = []
    busy = []
    # The server's own account of its streams (PipeWire logs each underflow at info
    # level), kept for a failure's report.
    os.environ.setdefault("PIPEWIRE_DEBUG", "3")
    with dk.Session(f"soak-{server}", server=server) as session:
        rec = session.recorder
        app = session.start([binary])
        max_threads = 0
        playing_threads = None
        try:
            wid = app.wait_window(TITLE, 60)
            base_threads = app.threads()
            # Bound to this process: a soak killed (by ctest's timeout, say) leaves
            # no busy loop behind.
            busy = [subprocess.Popen(dk.bound([sys.executable, "-c", BUSY]))
                    for _ in range(os.cpu_count() or 2)]
            app.key(wid, "Return")
            end = time.monotonic() + seconds
            while time.monotonic() < end:
                time.sleep(1)
                # Play starts the pump and the output's own threads; from two seconds
                # on, the count must stay as it is.
                if playing_threads is None and time.monotonic() > end - seconds + 2:
                    playing_threads = app.threads()
                if playing_threads is not None:
                    max_threads = max(max_threads, app.threads())
                if app.poll() is not None:
                    failures.append("humbird ended by itself while playing")
                    break
            for p in busy:
                p.kill()
                p.wait()
            busy = []
            app.key(wid, "Escape")
            code = app.wait_exit(10)
            if code != 0:
                failures.append(f"humbird did not end cleanly on Escape (status {code})")
        finally:
            for p in busy:
                p.kill()
                p.wait()
            app.end()
        recording = rec.stop()
        failures += judge(recording.astype(np.float64) * 32768,  # in steps of the 16-bit ring
                          seconds, server, (base_threads, playing_threads, max_threads))
        for f in failures:
            print("FAIL:", f)
        if failures:
            keep_evidence(session, app, recording)
    return 1 if failures else 0


def judge(x, seconds, server, threads):
    """What is wrong with the tone X of a soak of SECONDS, the threads being (idle,
    playing, at most); prints the figures."""
    base_threads, playing_threads, max_threads = threads
    failures = []
    r = phase.analyse(x)
    if r is None:
        failures.append("no tone recorded")
    elif "error" in r:
        failures.append(f"tone only {r['seconds']:.1f} s long")
    else:
        print(f"soak on {server}: {r['seconds']:.2f} s of tone at {r['frequency']:.4f} Hz under "
              f"{os.cpu_count()} busy processes; worst local phase deviation "
              f"{r['max_phase_dev_deg']:.3f} deg at {r['at_seconds']:.2f} s; lowest block "
              f"level {r['min_level_ratio']:.3f} of the median; threads {base_threads} idle, "
              f"{playing_threads} playing, {max_threads} at most")
        if r["seconds"] < seconds - 0.5:
            failures.append(f"tone {r['seconds']:.2f} s long, expected {seconds} s")
        if abs(r["frequency"] - 1000.0) > 0.05:
            failures.append(f"frequency {r['frequency']:.4f} Hz")
        if r["max_phase_dev_deg"] >= 1.0:
            failures.append(f"phase jumped {r['max_phase_dev_deg']:.2f} deg at "
                            f"{r['at_seconds']:.2f} s")
        if r["min_level_ratio"] < 0.9:
            failures.append(f"a block fell to {r['min_level_ratio']:.2f} of the level at "
                            f"{r['min_level_at']:.2f} s")
    if playing_threads is not None and max_threads > playing_threads:
        failures.append(f"threads grew while playing: {playing_threads} to {max_threads}")
    return failures


def _stream_seconds(line):
    """LINE with its byte offset (float32 mono) also told as seconds of the stream."""
    m = re.search(r"offset:(\d+)", line)
    return f"{line} (at {int(m.group(1)) / 4 / dk.RATE:.3f} s of the stream)" if m else line


def keep_evidence(session, app, recording):
    """A failed soak leaves the session's artefacts and its recording's exact samples
    (float32) among the artefacts, and prints the underflows the server logged, every
    stretch of exact silence inside the tone (a graph cycle the server missed shows as
    one) and what humbird printed."""
    folder = os.path.join(dk.artifacts_root(), f"soak-{session.server}-{time.strftime('%H%M%S')}")
    session.keep_artefacts(folder, app)
    recording.astype("<f4").tofile(os.path.join(folder, "monitor.f32"))
    flows = [line for line in session.sound.log().splitlines()
             if "UNDERFLOW" in line or "OVERFLOW" in line]
    print(f"recording and server log kept in {folder}; the server logged "
          f"{len(flows)} underflow/overflow line(s) (the last is the tone's end)"
          + "".join(f"\n  {_stream_seconds(line)}" for line in flows[:10]))
    for start, length, change in phase.silences(recording.astype(np.float64) * 32768):
        how = ("its samples lost" if abs(change) < 5 else
               "its samples late" if abs(change - phase.delay_change(length)) < 5 else
               "neither lost nor only late")
        print(f"exact silence {start / dk.RATE:.4f} s after the tone's first loud sample, "
              f"{length} samples long, phase {change:+.1f} deg across it ({how})")
    if app.output().strip():
        print("humbird printed:", app.output())


if __name__ == "__main__":
    sys.exit(main())
