#!/usr/bin/python3
"""Whose are the skips on PipeWire: the real humbird's slider and Enter runs (as
restarts.py makes them) with a plain pw-play stream of 3000 Hz beside it, both into the
one sink, its monitor recorded by the one recorder. Each tone's phase is followed in
10 ms blocks (the two are orthogonal over a block). Prints each place where pw-play's
tone goes on 512 or 1024 samples on with no silence between, or 512 back (a graph cycle
heard twice), and whether humbird's tone turned as far in the same 20 ms: a skip of
both at once was made after the mix (in the sink or the recording), one of pw-play's
alone by the server's handling of a plain client. Beside each graph cycle the server
missed (exact silence), prints each tone's phase turn across the start of the cycle
before it and the end of the cycle after it, where the restart soak under load now and
then finds a step.

Usage: skips.py HUMBIRD [--laps N] [--load] [--seed S]
"""

import argparse
import os
import random
import subprocess
import sys
import time
import wave

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import analysis as an  # noqa: E402
import desktop as dk  # noqa: E402
import restarts  # noqa: E402
import stop_load as sl  # noqa: E402
import test_humbird as th  # noqa: E402

CONTROL = 3000.0
TONE = 1000.0
BLOCK = an.BLOCK   # 10 ms: whole periods of both tones
TOLERANCE = 6.0    # degrees


def control_wav(path, seconds):
    t = np.arange(int(seconds * an.RATE))
    samples = np.round(0.1 * 32767 * np.sin(2 * np.pi * CONTROL * t / an.RATE)).astype("<i2")
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(an.RATE)
        w.writeframes(samples.tobytes())


def block_turns(x, freq):
    """Per block boundary: the tone's phase turn against its usual turn, in degrees
    from -180 to 180 (NaN where the tone is not there on both sides)."""
    nb = len(x) // BLOCK
    t = np.arange(nb * BLOCK)
    z = (x[:nb * BLOCK] * np.exp(-2j * np.pi * freq * t / an.RATE)).reshape(nb, BLOCK).sum(axis=1)
    live = np.abs(z) > 0.5 * np.median(np.abs(z))
    turn = np.degrees(np.angle(z[1:] * np.conj(z[:-1])))
    turn = (turn - np.median(turn[live[1:] & live[:-1]]) + 180.0) % 360.0 - 180.0
    turn[~(live[1:] & live[:-1])] = np.nan
    return turn


# A graph cycle or two lost, or one heard twice (-512).
SKIPS = (an.GRAPH_CYCLE, 2 * an.GRAPH_CYCLE, -an.GRAPH_CYCLE)


def skips(turn, freq):
    """(block boundary, frames) where the turn, over one boundary or two, is that of
    512 or 1024 samples' loss, or of 512 heard twice (-512)."""
    found, b = [], 0
    while b < len(turn):
        for span in (1, 2):
            total = np.nansum(turn[b:b + span]) if not np.isnan(turn[b]) else np.nan
            hit = [frames for frames in SKIPS
                   if abs(((total - 360.0 * frames * freq / an.RATE) + 180.0) % 360.0 - 180.0) < TOLERANCE]
            if hit and abs(turn[b]) > TOLERANCE:
                found.append((b, hit[0]))
                b += span
                break
        else:
            b += 1
    return found


def edge_turn(x, edge, freq, span=256):
    """The phase turn of the tone of FREQ Hz across sample EDGE, from the SPAN samples
    before it to the SPAN after, in degrees (None where either side is silent)."""
    if edge - span < 0 or edge + span > len(x):
        return None
    sides = []
    for lo in (edge - span, edge):
        seg = x[lo:lo + span]
        if not np.any(seg):
            return None
        t = np.arange(lo, lo + span)
        sides.append(np.dot(seg, np.exp(-2j * np.pi * freq * t / an.RATE)))
    return float(np.degrees(np.angle(sides[1] * np.conj(sides[0]))))


def fmt(turn):
    return "-" if turn is None else f"{turn:+.0f} deg"


def main():
    parser = argparse.ArgumentParser(usage=__doc__.rsplit("Usage: ", 1)[1])
    parser.add_argument("binary")
    parser.add_argument("--laps", type=int, default=3)
    parser.add_argument("--load", action="store_true")
    parser.add_argument("--seed", type=int, default=1)
    args = parser.parse_args()
    rng = random.Random(args.seed)
    busy = sl.busy_loops() if args.load else []
    try:
        with dk.Session("skips", server="pipewire") as session:
            wav = os.path.join(session.dir, "control.wav")
            control_wav(wav, 30 * args.laps + 20)
            app = session.start([os.path.abspath(args.binary)], cwd=session.dir)
            control = subprocess.Popen(["pw-play", "--latency", str(an.GRAPH_CYCLE), wav], env=session.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                wid = app.wait_window(th.TITLE, th.WINDOW_WAIT)
                time.sleep(1.0)
                if busy:
                    sl.make_ordinary(session.sound.pids())
                app.key(wid, "Return")
                time.sleep(1.5)
                run = restarts.Run(session, app, wid, rng, args.load)
                for _ in range(args.laps):
                    run.slider(20)
                    run.enter(10)
                session.recorder.wait_more(1.0)
                x = session.recorder.snapshot().astype(np.float64)
            finally:
                control.kill()
                control.wait()
                app.end()
    finally:
        for p in busy:
            p.kill()
            p.wait()
    tone, other = skips(block_turns(x, TONE), TONE), skips(block_turns(x, CONTROL), CONTROL)
    # Humbird's seams turn its tone's phase too (over a crossfade, any way): only its
    # turns where pw-play's tone skipped are told.
    shared = [(b, frames) for b, frames in other if any(abs(b - c) <= 2 for c, _ in tone)]
    print(f"{len(x) / an.RATE:.1f} s recorded{' under load' if args.load else ''}; exact silences of a "
          f"graph cycle or two: {len(an.missed_cycles(an.silent_stretches(x)))}")
    # Beside each missed cycle: each tone's turn across the far edge of the cycle before
    # it and of the cycle after it (a step there comes now and then in the restart soak).
    for start, length in an.missed_cycles(an.silent_stretches(x)):
        turns = []
        for edge in (start - an.GRAPH_CYCLE, start + length + an.GRAPH_CYCLE):
            for freq in (TONE, CONTROL):
                turns.append(edge_turn(x, edge, freq))
        print(f"missed cycle at {start / an.RATE:.3f} s: turns across the cycle before's start, "
              f"humbird {fmt(turns[0])}, pw-play {fmt(turns[1])}; across the cycle after's end, "
              f"humbird {fmt(turns[2])}, pw-play {fmt(turns[3])}")
    print(f"pw-play's tone skipped {len(other)} times, {len(shared)} of them as humbird's did"
          + "".join(f"\n  {(b + 1) * BLOCK / an.RATE:.2f} s, "
                    f"{f'{frames} frames' if frames > 0 else f'{-frames} frames heard twice'}"
                    f"{', humbird too' if (b, frames) in shared else ''}" for b, frames in other))
    return 0


if __name__ == "__main__":
    sys.exit(main())
