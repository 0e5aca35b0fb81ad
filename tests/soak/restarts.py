#!/usr/bin/python3
"""Restarts: how often a restarted tone jumps where it meets the old one, over many
restarts. The real humbird plays 1000 Hz under Xvfb through a private sound server;
Enter is pressed RESTARTS times at random spacing (0.2 to 0.6 s, so that a player
often lives less than a lap of the one-second ring and the play cursor now and then
passes the ring's end between two players). The sink's monitor is recorded
throughout. A jump is a sample-to-sample step above 1.5 times the largest a clean sine
makes at the local amplitude, as the end-to-end seam check counts it; steps within a
graph cycle a PipeWire server missed are the server's and are not counted.

Prints per server the restarts, the jumps (each with its time from the first onset)
and the worst step; keeps the recording (WAV and float32, from the first onset on)
under $HUMBIRD_E2E_ARTIFACTS (default ./e2e-artifacts)/restarts-SERVER. With --load, one
busy loop per core runs throughout and the server's threads are kept at ordinary
priority. Exit status 1 when a restart jumped.

Usage: restarts.py HUMBIRD [--restarts N] [--servers pulse,pipewire] [--load] [--seed S]
"""

import argparse
import os
import random
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import analysis as an  # noqa: E402
import desktop as dk  # noqa: E402
import stop_load as sl  # noqa: E402
import test_humbird as th  # noqa: E402

JUMP = 1.5        # times a clean sine's largest step, as the seam check
APART_S = 0.01    # steps closer than this are one jump


def jumps(x, server):
    """(index, ratio) of each jump in the tone X, and the worst step (ratio, index)."""
    freqs = np.full(len(x), 1000.0)
    if server == "pipewire":
        for s, n in an.missed_cycles(an.silent_stretches(x)):
            freqs[max(s - 2, 0):s + n + 2] = np.inf
    with np.errstate(invalid="ignore"):  # no clean step where a cycle was missed
        worst, worst_at = an.worst_step(x, freqs)
        found = jumps_in(x, freqs)
    return found, (worst, worst_at)


def jumps_in(x, freqs):
    found, start = [], 0
    while start < len(x) - 1:
        ratio, at = an.worst_step(x[start:], freqs[start:])
        if ratio <= JUMP:
            break
        found.append((start + at, ratio))
        start += at + int(APART_S * an.RATE)
    return sorted(found)


def measure(server, binary, restarts, load, rng):
    """RESTARTS restarts on SERVER; prints the figures; gives the jumps."""
    folder = os.path.join(dk.artifacts_root(), f"restarts-{server}")
    os.makedirs(folder, exist_ok=True)
    with dk.Session(f"restarts-{server}", server=server) as session:
        if load:
            sl.make_ordinary(session.sound.pids())
        start_dir = os.path.join(session.dir, "start here")
        os.makedirs(start_dir)
        app = session.start([binary], cwd=start_dir)
        try:
            wid = app.wait_window(th.TITLE, th.WINDOW_WAIT)
            rec = session.recorder
            rec.wait_more(0.1)
            silent_from = rec.received()
            app.key(wid, "Return")
            rec.wait_more(1.0 + th.INPUT_ALLOWANCE)
            onset = an.first_sound(rec.snapshot(), silent_from, 1e-4)
            if onset is None:
                print(f"{server}: no tone")
                return 1
            for _ in range(restarts):
                if load:
                    sl.make_ordinary(session.sound.pids())
                app.key(wid, "Return")
                time.sleep(rng.uniform(0.2, 0.6))
            # The last restart is heard up to a lap later.
            rec.wait_more(1.0 + th.INPUT_ALLOWANCE + 0.5)
            x = rec.snapshot()[onset + int(th.FADE_ALLOWANCE * an.RATE):]
        finally:
            app.end()
        found, (worst, worst_at) = jumps(x, server)
        dk.write_wav(os.path.join(folder, "restarts.wav"), x)
        x.astype("<f4").tofile(os.path.join(folder, "restarts.f32"))
        session.keep_artefacts(folder)
    listed = ", ".join(f"{at / an.RATE:.3f} s ({ratio:.2f}x)" for at, ratio in found)
    print(f"{dk.SoundServer(server, '', {}).name}: {restarts} restarts over "
          f"{len(x) / an.RATE:.1f} s of tone{' under load' if load else ''}; "
          f"{len(found)} jumps{': ' + listed if found else ''}; worst step "
          f"{worst:.2f} times a clean sine's at {worst_at / an.RATE:.3f} s; the recording "
          f"in {folder}", flush=True)
    return len(found)


def main():
    parser = argparse.ArgumentParser(usage=__doc__.rsplit("Usage: ", 1)[1].split("\n")[0])
    parser.add_argument("binary")
    parser.add_argument("--restarts", type=int, default=100)
    parser.add_argument("--servers", default="pulse,pipewire")
    parser.add_argument("--load", action="store_true")
    parser.add_argument("--seed", type=int, default=None)
    args = parser.parse_args()
    if any(s not in dk.SERVERS for s in args.servers.split(",")):
        parser.error(f"--servers: each one of {dk.SERVERS}")
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    print(f"seed {seed}")
    rng = random.Random(seed)
    busy = sl.busy_loops() if args.load else []
    try:
        found = sum(measure(s, os.path.abspath(args.binary), args.restarts, args.load, rng)
                    for s in args.servers.split(","))
    finally:
        for p in busy:
            p.kill()
            p.wait()
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
