#!/usr/bin/python3
"""10 s of a 1000 Hz tone through one private sound server (PulseAudio or PipeWire
with its PulseAudio service, null sink): CPU
seconds of the player and of the server, the player's peak RSS and the latency the
server reports for the stream (its buffer plus what the sink has mixed ahead), for the
sound service on its PulseAudio output at several bufferings and on its SDL output at
several periods, beside sox, speaker-test and gst-launch; then, for the sound service,
how soon a volume step and a Stop are heard at the sink's monitor.

Usage: tone_bench.py BUILD_DIR [--server pulse|pipewire] [--seconds S] [--runs N] [--json FILE]
"""

import argparse
import json
import os
import re
import signal
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "support"))
import desktop as dk  # noqa: E402

# PulseAudio: frames mixed ahead and frames per request, beside the service's own.
PULSE = [(1323, 4410), (1764, 4410), (1323, 8820)]
# SDL: frames per callback; the first is the service's own.
PERIODS = [4096, 2048]


def stream_latency_ms(env):
    out = subprocess.run(["pactl", "list", "sink-inputs"], env=dict(env, LC_ALL="C"),
                         capture_output=True, text=True).stdout
    b = re.search(r"Buffer Latency: (\d+) usec", out)
    s = re.search(r"Sink Latency: (\d+) usec", out)
    return (int(b.group(1)) + int(s.group(1))) / 1000.0 if b and s else float("nan")


def run_player(session, env, argv, seconds, interrupt):
    """One player for about SECONDS: client CPU s, peak RSS MB, server CPU s, latency ms."""
    s0 = session.sound.cpu_seconds()
    proc = subprocess.Popen(dk.bound(argv), env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    peak = dk.PeakRss(proc.pid)
    latency = []
    sampler = threading.Timer(seconds / 2, lambda: latency.append(stream_latency_ms(env)))
    sampler.start()
    if interrupt:
        time.sleep(seconds)
        proc.send_signal(signal.SIGINT)
    while not dk.zombie(proc.pid):
        time.sleep(0.01)
    rss = peak.result()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = status
    s1 = session.sound.cpu_seconds()
    sampler.join()
    return {"client_cpu": usage.ru_utime + usage.ru_stime, "rss_mb": rss,
            "server_cpu": s1 - s0, "latency_ms": latency[0] if latency else float("nan"),
            "status": status}


def players(build, seconds):
    tone = os.path.join(build, "bin", "tone_bench")
    rows = [("humbird, PulseAudio protocol, its own buffering (chosen)",
             [tone, "--seconds", str(seconds)], False)]
    for ahead, request in PULSE:
        name = f"humbird, PulseAudio protocol, {ahead / 44.1:.0f} ms ahead, {request / 44.1:.0f} ms requests"
        rows.append((name, [tone, "--pulse", f"{ahead}:{request}", "--seconds", str(seconds)], False))
    for i, period in enumerate(PERIODS):
        name = f"humbird on SDL, {period} frames" + (" (its own)" if i == 0 else "")
        rows.append((name, [tone, "--sdl", "--period", str(period), "--seconds", str(seconds)], False))
    rows += [
        ("sox", ["sox", "-q", "-n", "-r", "44100", "-b", "16", "-c", "1", "-t", "pulseaudio", "default",
                 "synth", str(seconds), "sine", "1000", "vol", "0.5"], False),
        ("speaker-test", ["speaker-test", "-D", "pulse", "-t", "sine", "-f", "1000", "-c", "1", "-r", "44100",
                          "-F", "S16_LE", "-b", "100000", "-p", "20000"], True),
        ("gst-launch", ["gst-launch-1.0", "-q", "audiotestsrc", "freq=1000", "volume=0.5",
                        "samplesperbuffer=441", f"num-buffers={int(seconds * 100)}", "!",
                        "audio/x-raw,format=S16LE,rate=44100,channels=1", "!", "pulsesink"], False),
    ]
    return rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--server", choices=dk.SERVERS, default="pulse")
    ap.add_argument("--seconds", type=float, default=10.0)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--json")
    args = ap.parse_args()

    results = {}
    with dk.Session(f"tone-bench-{args.server}", server=args.server, record=False,
                    x11=False) as session:
        server_name = session.sound.name
        env = dict(session.env, SDL_AUDIODRIVER="pulseaudio")
        # The server with nothing to play, for the baseline.
        s0 = session.sound.cpu_seconds()
        time.sleep(args.seconds)
        idle = session.sound.cpu_seconds() - s0

        for name, argv, interrupt in players(args.build, args.seconds):
            runs = [run_player(session, env, argv, args.seconds, interrupt) for _ in range(args.runs)]
            results[name] = {k: statistics.median(r[k] for r in runs)
                             for k in ("client_cpu", "rss_mb", "server_cpu", "latency_ms")}

        respond = {}
        tone = os.path.join(args.build, "bin", "tone_bench")
        for name, options in (("PulseAudio protocol (chosen)", []), (f"SDL, {PERIODS[0]} frames", ["--sdl"])):
            out = subprocess.run(dk.bound([tone, *options, "--respond", "10"]), env=env,
                                 capture_output=True, text=True).stdout.strip()
            respond[name] = out

    sox = results["sox"]["client_cpu"] + results["sox"]["server_cpu"]
    print(f"\n{args.seconds:g} s of 1000 Hz through one private {server_name} (null sink), median of {args.runs} runs;"
          f" the idle server spent {idle:.2f} CPU s in the same time.\n")
    print("| player | client CPU s | server CPU s | total vs sox | peak RSS MB | stream latency ms |")
    print("|---|---|---|---|---|---|")
    for name, r in results.items():
        total = r["client_cpu"] + r["server_cpu"]
        print(f"| {name} | {r['client_cpu']:.2f} | {r['server_cpu']:.2f} | {total / sox:.2f} |"
              f" {r['rss_mb']:.1f} | {r['latency_ms']:.0f} |")
    print("\nHeard at the sink's monitor after the call, ms as min/median/max of 10, as the"
          " recorder received it (so including its own delay of a few ms; note that a"
          " recorder asking for low latency also makes the null sink mix less ahead):\n")
    for name, line in respond.items():
        print(f"  {name}: {line}")
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"server": args.server, "idle_server_cpu": idle, "players": results,
                       "respond": respond}, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
