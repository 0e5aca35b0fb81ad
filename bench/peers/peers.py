#!/usr/bin/python3
"""Whole-process figures of humbird beside other tone players, all through one private
sound server (null sink) on one Xvfb display:

  - CPU seconds of the client and of the sound server, and the client's peak RSS, for
    10 s of a 1000 Hz tone;
  - humbird's start-up: exec to window mapped, and Enter to the first sample heard.

Usage: peers.py HUMBIRD [--seconds S] [--runs N] [--startups N] [--markdown FILE]
Prints a table; the ratio line compares humbird's client + server CPU with sox's.
"""

import argparse
import os
import signal
import subprocess
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "soak"))
import desktop as dk  # noqa: E402


def peer_commands(seconds):
    return {
        "sox": (["sox", "-q", "-n", "-r", "44100", "-b", "16", "-c", "1", "-t", "pulseaudio",
                 "default", "synth", str(seconds), "sine", "1000", "vol", "0.5"], False),
        "speaker-test": (["speaker-test", "-D", "pulse", "-t", "sine", "-f", "1000", "-c", "1",
                          "-r", "44100", "-F", "S16_LE", "-b", "100000", "-p", "20000"], True),
        "gst-launch": (["gst-launch-1.0", "-q", "audiotestsrc", "freq=1000", "volume=0.5",
                        "samplesperbuffer=441", f"num-buffers={seconds * 100}", "!",
                        "audio/x-raw,format=S16LE,rate=44100,channels=1", "!", "pulsesink"],
                       False),
    }


def cpu_of(usage):
    return usage.ru_utime + usage.ru_stime


def run_peer(desk, argv, interrupt, seconds):
    """Runs one peer to its end (or interrupts it after SECONDS); returns client CPU s,
    peak RSS MB, server CPU s, wall s."""
    server = desk.pulse_pid()
    s0 = dk.cpu_seconds(server)
    t0 = time.monotonic()
    proc = subprocess.Popen(argv, env=desk.env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = dk.PeakRss(proc.pid)
    if interrupt:
        time.sleep(seconds)
        proc.send_signal(signal.SIGINT)
    # The server's figure is read before reaping, while the zombie still holds the
    # client's pid, so the peak-RSS poller has stopped.
    while os.path.exists(f"/proc/{proc.pid}/status") and not _zombie(proc.pid):
        time.sleep(0.01)
    s1 = dk.cpu_seconds(server)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - t0
    return cpu_of(usage), peak.result(), s1 - s0, wall


def _zombie(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


def run_humbird(desk, binary, seconds):
    """Starts humbird, presses Enter (Play), lets it play SECONDS, presses Escape."""
    server = desk.pulse_pid()
    s0 = dk.cpu_seconds(server)
    t0 = time.monotonic()
    app = dk.Humbird(desk, binary)
    peak = dk.PeakRss(app.proc.pid)
    try:
        app.wait_window()
        app.key("Return")
        time.sleep(seconds)
        app.key("Escape")
        if app.wait_exit(10) is None:
            raise RuntimeError("humbird did not end after Escape")
    finally:
        app.kill()
    wall = time.monotonic() - t0
    s1 = dk.cpu_seconds(server)
    return cpu_of(app.rusage), peak.result(), s1 - s0, wall


def idle_server(desk, seconds):
    server = desk.pulse_pid()
    s0 = dk.cpu_seconds(server)
    time.sleep(seconds)
    return dk.cpu_seconds(server) - s0


def startup(desk, binary):
    """Exec to window mapped, and Enter to the first sample above the noise on the
    sink's monitor (stream time, +-20 ms recorder latency)."""
    rec = dk.Recorder(desk.env)
    dk.wait_until(lambda: rec.samples_so_far() > dk.RATE // 2, 10, 0.01)
    app = dk.Humbird(desk, binary)
    try:
        t_exec = app.started
        app.wait_window()
        mapped = app.mapped - t_exec
        time.sleep(0.3)
        desk.xdotool("windowfocus", "--sync", app.wid)
        at_enter = rec.samples_so_far()
        desk.xdotool("key", "Return")
        time.sleep(1.5)
        app.key("Escape")
        app.wait_exit(10)
    finally:
        app.kill()
    x = rec.stop()
    import numpy as np
    loud = np.flatnonzero(np.abs(x[at_enter:].astype(np.int32)) > 100)
    heard = loud[0] / dk.RATE if loud.size else float("nan")
    return mapped, heard


def fmt(values, digits=2):
    values = sorted(values)
    if len(values) == 1:
        return f"{values[0]:.{digits}f}"
    return f"{values[0]:.{digits}f}-{values[-1]:.{digits}f}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("humbird")
    ap.add_argument("--seconds", type=int, default=10)
    ap.add_argument("--runs", type=int, default=2)
    ap.add_argument("--startups", type=int, default=5)
    ap.add_argument("--markdown")
    args = ap.parse_args()

    rows = {}
    with dk.Desktop() as desk:
        idle = idle_server(desk, args.seconds)
        tools = [("humbird", None)] + list(peer_commands(args.seconds).items())
        for _ in range(args.runs):
            for name, spec in tools:
                if spec is None:
                    fig = run_humbird(desk, args.humbird, args.seconds)
                else:
                    argv, interrupt = spec
                    fig = run_peer(desk, argv, interrupt, args.seconds)
                rows.setdefault(name, []).append(fig)
        starts = [startup(desk, args.humbird) for _ in range(args.startups)]

    lines = [f"Whole process, {args.seconds} s of 1000 Hz through one private PulseAudio "
             f"server (null sink), {args.runs} run(s) each; the server idles at "
             f"{idle:.2f} CPU s per {args.seconds} s.", "",
             "| program | client CPU s | client peak RSS MB | server CPU s | client + server CPU s | wall s |",
             "|---|---|---|---|---|---|"]
    med = {}
    for name, figs in rows.items():
        cpu = [f[0] for f in figs]
        rss = [f[1] for f in figs]
        srv = [f[2] for f in figs]
        tot = [f[0] + f[2] for f in figs]
        med[name] = statistics.median(tot)
        lines.append(f"| {name} | {fmt(cpu)} | {fmt(rss, 1)} | {fmt(srv)} | {fmt(tot)} | "
                     f"{fmt([f[3] for f in figs], 1)} |")
    ratio = med["humbird"] / med["sox"] if med.get("sox") else float("nan")
    lines += ["", f"humbird / sox, client + server CPU (medians): {ratio:.2f}"
              f" ({'within' if ratio <= 1.0 else 'ABOVE'} the goal of 1.0)", ""]
    mapped = [s[0] * 1000 for s in starts]
    heard = [s[1] * 1000 for s in starts]
    lines += ["| humbird start-up, ms | median | min | max |", "|---|---|---|---|",
              f"| exec to window mapped | {statistics.median(mapped):.0f} | {min(mapped):.0f} | {max(mapped):.0f} |",
              f"| Enter to first sample on the sink (+-20 ms) | {statistics.median(heard):.0f} | {min(heard):.0f} | {max(heard):.0f} |"]
    text = "\n".join(lines)
    print(text)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text + "\n")


if __name__ == "__main__":
    main()
