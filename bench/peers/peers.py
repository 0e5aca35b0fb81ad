#!/usr/bin/python3
"""Whole-process figures of humbird beside other tone players, all through one private
sound server (PulseAudio or PipeWire, null sink) on one Xvfb display:

  - CPU seconds of the client and of the sound server, and the client's peak RSS, for
    10 s of a 1000 Hz tone;
  - humbird's start-up: exec to window mapped, and Enter to the first sample heard.

Usage: peers.py HUMBIRD [--server pulse|pipewire] [--seconds S] [--runs N] [--startups N]
                [--markdown FILE]
Prints a table; the ratio line compares humbird's client + server CPU with sox's.
"""

import argparse
import os
import signal
import subprocess
import statistics
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                                "tests", "support"))
import desktop as dk  # noqa: E402

TITLE = "Humbird 1.1"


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


def run_peer(session, argv, interrupt, seconds):
    """Runs one peer to its end (or interrupts it after SECONDS); returns client CPU s,
    peak RSS MB, server CPU s, wall s."""
    s0 = session.sound.cpu_seconds()
    t0 = time.monotonic()
    proc = subprocess.Popen(dk.bound(argv), env=session.env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = dk.PeakRss(proc.pid)
    if interrupt:
        time.sleep(seconds)
        proc.send_signal(signal.SIGINT)
    # The server's figure is read before reaping, while the zombie still holds the
    # client's pid, so the peak-RSS poller has stopped.
    while not dk.zombie(proc.pid):
        time.sleep(0.01)
    s1 = session.sound.cpu_seconds()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - t0
    return cpu_of(usage), peak.result(), s1 - s0, wall


def run_humbird(session, binary, seconds):
    """Starts humbird, presses Enter (Play), lets it play SECONDS, presses Escape."""
    s0 = session.sound.cpu_seconds()
    t0 = time.monotonic()
    app = session.start([binary])
    peak = dk.PeakRss(app.pid)
    try:
        wid = app.wait_window(TITLE, 60)
        app.key(wid, "Return")
        time.sleep(seconds)
        app.key(wid, "Escape")
        if app.wait_exit(10) is None:
            raise RuntimeError("humbird did not end after Escape")
    finally:
        app.end()
    wall = time.monotonic() - t0
    s1 = session.sound.cpu_seconds()
    return cpu_of(app.rusage), peak.result(), s1 - s0, wall


def idle_server(session, seconds):
    s0 = session.sound.cpu_seconds()
    time.sleep(seconds)
    return session.sound.cpu_seconds() - s0


def startup(session, binary):
    """Exec to window mapped, and Enter to the first sample above -80 dBFS on the
    sink's monitor (on the recording's time line, from a mark taken just before the
    key)."""
    rec = session.start_recorder()
    app = session.start([binary])
    try:
        wid = app.wait_window(TITLE, 60)
        mapped = app.mapped - app.started
        time.sleep(0.3)
        at_enter = app.key(wid, "Return")
        time.sleep(1.5)
        app.key(wid, "Escape")
        app.wait_exit(10)
    finally:
        app.end()
    x = rec.stop()
    loud = np.flatnonzero(np.abs(x[at_enter:]) > 1e-4)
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
    ap.add_argument("--server", choices=dk.SERVERS, default="pulse")
    ap.add_argument("--seconds", type=int, default=10)
    ap.add_argument("--runs", type=int, default=2)
    ap.add_argument("--startups", type=int, default=5)
    ap.add_argument("--markdown")
    args = ap.parse_args()

    rows = {}
    humbird = os.path.abspath(args.humbird)
    with dk.Session(f"peers-{args.server}", server=args.server, record=False) as session:
        server_name = session.sound.name
        idle = idle_server(session, args.seconds)
        tools = [("humbird", None)] + list(peer_commands(args.seconds).items())
        for _ in range(args.runs):
            for name, command in tools:
                if command is None:
                    fig = run_humbird(session, humbird, args.seconds)
                else:
                    argv, interrupt = command
                    fig = run_peer(session, argv, interrupt, args.seconds)
                rows.setdefault(name, []).append(fig)
        starts = [startup(session, humbird) for _ in range(args.startups)]

    lines = [f"Whole process, {args.seconds} s of 1000 Hz through one private {server_name} "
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
              f"| Enter to first sample on the sink | {statistics.median(heard):.0f} | {min(heard):.0f} | {max(heard):.0f} |"]
    text = "\n".join(lines)
    print(text)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text + "\n")


if __name__ == "__main__":
    main()
