#!/usr/bin/python3
"""Restarts as people make them, with the real humbird under Xvfb through a private
sound server, the sink's monitor recorded throughout:

- enter: Enter pressed RESTARTS times at random spacing (0.2 to 0.6 s, so that a player
  often lives less than a lap of the one-second ring and the play cursor now and then
  passes the ring's end between two players), 1000 Hz;
- slider: the slider moved Down and Up in turn SLIDER times, 0.25 to 0.6 s apart, at
  1000 Hz just below 0 dB (each move restarts the tone at a new level);
- held: the slider's Up key held for 3 s (the key repeating 25 times a second);
  held-up: the Up button pressed 25 times a second for 3 s at each step size, from
  1000 Hz;
- playstop: Play and Stop clicked in turn 20 times, 0.1 to 0.5 s apart;
- low: 10, 20, 50 and 1000 Hz typed, each at 0 dB and at -20 dB, with three restarts.

A jump is a sample-to-sample step above the line: 1.5 times the largest a clean sine
makes at the local amplitude and the highest frequency in play (2 times at 10 to 50 Hz);
one of a tone of 50 Hz or less on a level edge (the level 3 dB apart either side: a
low tone's 5 ms ramp), no larger than such a ramp makes, is listed but not counted, and one where the tone goes on 512 or
1024 samples on is listed as frames skipped; steps within a graph cycle a PipeWire server missed are the server's
and are not counted, nor are (listed as the server's) skips of a graph cycle or two
on PipeWire (a plain pw-play stream beside the program skips alike, now and then at the
very moment the program's tone does: skips.py), also one right beside a missed cycle
(its turn then fitted within the graph cycle). Any other jump one graph cycle from a
missed cycle is counted and told as such. A dip is a stretch of the tone's envelope below
half its level around it; one where the tone's phase turns within 15 degrees of
opposite is listed but not counted (two sounds of one tone that near opposite phase
cancel, however they are crossfaded).
Prints per server and scenario every jump and every dip with its time from the first
onset, and the worst step; keeps the recording (WAV and float32) under
$HUMBIRD_E2E_ARTIFACTS (default ./e2e-artifacts)/restarts-SERVER. With --load, one
busy loop per core runs throughout and the server's threads are kept at ordinary
priority. --short runs a shortened form of every scenario (restarts_short_SERVER). Exit status 1 when a
restart jumped, or dipped below half in more than one level change in ten; 77 (skipped)
when run as a test without HUMBIRD_SOAK=1.

Usage: restarts.py HUMBIRD [--restarts N] [--servers pulse,pipewire] [--load] [--seed S]
       [--scenarios enter,slider,held,playstop,low] [--short] [--as-test]
"""

import argparse
import json
import os
import random
import re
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
LOW_JUMP = 2.0    # the same at 10 to 50 Hz
APART_S = 0.01    # steps closer than this are one jump
FLOOR = 16 / 32768  # a tone quieter than this (-60 dB) is not judged by its steps
SCENARIOS = ("enter", "slider", "held", "playstop", "low")
# The step options: their size in Hz and their place in dialog units, clicked on the
# round indicator.
STEPS = {"step01": (0.1, 42), "step1": (1.0, 54), "step10": (10.0, 65), "step100": (100.0, 76),
         "step1000": (1000.0, 87)}
TOP = 20000.0     # the highest frequency
REPEAT_S = 0.04   # a held key's repeat
SKIPPED = 77
GLIDE = 220       # frames of a level's glide (5 ms)
# A skip's turn next to a missed cycle is fitted over this many samples, within one graph
# cycle, at tones from SHORT_FIT_HZ up (there several periods).
SHORT_FIT = 400
SHORT_FIT_HZ = 300.0


def limit_of(freq):
    return LOW_JUMP if freq <= 50 else JUMP


def jumps_in(x, freqs, limit, margin):
    found, start = [], 0
    while start < len(x) - 1:
        ratio, at = an.worst_step(x[start:], freqs[start:], margin)
        if ratio <= limit:
            break
        found.append((start + at, ratio))
        start += at + int(APART_S * an.RATE)
    return sorted(found)


def envelope(x):
    """The tone's envelope: the magnitude of its analytic signal."""
    n = len(x)
    spectrum = np.fft.rfft(x)
    weights = np.zeros(n // 2 + 1)
    weights[0] = 1.0
    weights[1:(n + 1) // 2] = 2.0
    if n % 2 == 0:
        weights[-1] = 1.0
    analytic = np.fft.ifft(np.concatenate((spectrum * weights, np.zeros(n - len(weights)))))
    return np.abs(analytic[:n])


def dips_in(x, freq):
    """(index, lowest ratio, phase step) of each stretch where the envelope falls below
    half the level on both sides of it: the median of the 200 ms around it, and that of
    the 50 ms before the stretch and after it (a level set lower, a Stop or the tone's
    first fade-in is no dip). The phase step is the tone's across the stretch, in
    degrees (None where it cannot be told): a crossfade between two sounds of one tone
    near opposite phase dips whatever its weights."""
    env = envelope(x)
    block = max(int(an.RATE / freq), an.BLOCK)
    side, gap = int(0.05 * an.RATE), max(int(0.01 * an.RATE), block // 2)
    found, i = [], 0
    step = int(0.1 * an.RATE)
    while i < len(x):
        lo, hi = max(0, i - step), min(len(x), i + 2 * step)
        level = np.median(env[lo:hi])
        part = env[i:i + step]
        low = np.flatnonzero(part < 0.5 * level)
        # A tone within a few sample values of silence has no envelope to judge.
        if level > FLOOR and low.size and lo > 0 and hi < len(x):
            at = i + int(low[0])
            end = at + int(np.argmax(env[at:] >= 0.5 * level)) if (env[at:] >= 0.5 * level).any() else len(x)
            deepest = at + int(np.argmin(env[at:max(end, at + 1)]))
            before = np.median(env[max(0, at - gap - side):max(1, at - gap)])
            after = np.median(env[min(len(x) - 1, end + gap):end + gap + side]) if end + gap < len(x) else 0.0
            if env[deepest] < 0.5 * min(before, after):
                found.append((at, float(env[deepest] / min(before, after)), phase_step(x, deepest, freq, gap)))
        i += step
    merged = []
    for at, ratio, turn in found:
        if merged and at - merged[-1][0] < int(0.05 * an.RATE):
            if ratio < merged[-1][1]:
                merged[-1] = (merged[-1][0], ratio, turn)
        else:
            merged.append((at, ratio, turn))
    return merged


def counts(how, server):
    """Whether a jump of that kind (0, frames skipped, "edge" or "beside") is held
    against the program."""
    return how in (0, "beside") or (how in (an.GRAPH_CYCLE, 2 * an.GRAPH_CYCLE) and server != "pipewire")


def how(kind, server_s):
    """A jump's kind as its listing tells it."""
    if kind == "edge":
        return ", at a level edge"
    if kind == "beside":
        return ", one cycle from a missed graph cycle"
    return f", {kind} frames skipped{server_s}" if kind else ""


def beside(at, missed):
    """"beside" where the step at AT lies at the far edge of the graph cycle next to one
    the server missed (MISSED: (start, length) of each), within 4 samples, else 0. Most
    such steps are a graph cycle skipped (the graph dropped the buffer of a late process
    call and played the next, which a pw-play tone beside the program shows at the same
    edges: skips.py) and are told as skips; what is left here is counted."""
    for s, n in missed:
        if abs(at + 1 - (s - an.GRAPH_CYCLE)) <= 4 or abs(at + 1 - (s + n + an.GRAPH_CYCLE)) <= 4:
            return "beside"
    return 0


def opposite(turn):
    """Whether a dip's phase turn (degrees, or None) is within 15 degrees of opposite."""
    return turn is not None and abs(turn) >= 165.0


def at_edge(x, at, freq, ratio):
    """Whether the step at AT, RATIO times a clean sine's of FREQ Hz, is one a level's
    glide makes: the tone's amplitude 10 to 20 ms after it differs from that 10 to 20 ms
    before it by more than 3 dB, and the step is within the line plus what a raised
    cosine over a 5 ms glide between the two adds at its steepest (pi / 2 of its mean
    slope). A low tone's glide steps further than the tone does (by design: a new level
    is heard at once); a seam between two sounds of one level keeps it, and a jump of
    the gain is no glide. The amplitudes are those of a sine of FREQ Hz fitted to each
    stretch: a stretch's RMS is no level at 10 Hz, where 10 ms is a tenth of a period."""
    a, b = int(0.01 * an.RATE), int(0.02 * an.RATE)
    if at - b < 0 or at + b > len(x) or not np.isfinite(freq):
        return False
    before, after = amplitude(x, at - b, at - a, freq), amplitude(x, at + a, at + b, freq)
    low, high = min(before, after), max(before, after)
    if not high > 1.41 * low:
        return False
    local = np.max(np.abs(x[max(0, at - 2205):at + 2205]))
    clean = 2.0 * local * np.sin(np.pi * freq / an.RATE)
    glide = (high - low) * np.pi / (2.0 * GLIDE)
    return ratio <= limit_of(freq) + glide / max(clean, 1e-12)


def amplitude(x, lo, hi, freq):
    """The amplitude of the sine of FREQ Hz fitted to X[LO:HI] (least squares)."""
    t = np.arange(lo, hi)
    basis = np.stack((np.sin(2.0 * np.pi * freq * t / an.RATE), np.cos(2.0 * np.pi * freq * t / an.RATE)), axis=1)
    c, *_ = np.linalg.lstsq(basis, np.asarray(x[lo:hi], dtype=np.float64), rcond=None)
    return float(np.hypot(c[0], c[1]))


def skipped(x, at, freq):
    """Frames the tone skips at the jump at AT: 512 or 1024 (a graph cycle or two) where
    the same tone of FREQ Hz goes on across it, turned as far as that many of its samples
    turn it (within 4 degrees); else 0. A seam's jump turns it any way."""
    if not np.isfinite(freq):
        return 0
    turn = phase_step(x, at, freq, int(0.002 * an.RATE))
    if turn is None and freq >= SHORT_FIT_HZ:
        # Beside a cycle the server missed, 20 ms reach into its silence: fitted within
        # the graph cycle either side of the step instead.
        turn = phase_step(x, at, freq, 8, SHORT_FIT)
    for frames in (an.GRAPH_CYCLE, 2 * an.GRAPH_CYCLE):
        expected = (360.0 * frames * freq / an.RATE + 180.0) % 360.0 - 180.0
        if turn is not None and abs((turn - expected + 180.0) % 360.0 - 180.0) < 4.0:
            return frames
    return 0


def phase_step(x, at, freq, gap, span=None):
    """The phase of the tone of FREQ Hz after sample AT less its phase before, in
    degrees from -180 to 180, each fitted over SPAN samples (20 ms, or two periods)
    GAP samples from AT; None where either side is not that tone."""
    span = span or max(int(0.02 * an.RATE), int(2 * an.RATE / freq))
    phases = []
    for lo in (at - gap - span, at + gap):
        if lo < 0 or lo + span > len(x):
            return None
        t = np.arange(lo, lo + span)
        basis = np.exp(-2j * np.pi * freq * t / an.RATE)
        seg = np.asarray(x[lo:lo + span], dtype=np.float64)
        c = 2.0 * np.dot(seg, basis) / span
        if np.sum((seg - np.real(c * np.conj(basis))) ** 2) > 0.05 * np.sum(seg ** 2):
            return None
        phases.append(np.angle(c))
    return float((np.degrees(phases[1] - phases[0]) + 180.0) % 360.0 - 180.0)


class Run:
    """One server's run: the program, its window and the events of each scenario."""

    def __init__(self, session, app, wid, rng, load):
        self.session, self.app, self.wid, self.rng, self.load = session, app, wid, rng, load
        self.layout = th.Layout(*app.geometry(wid)[2:])
        self.marks = []     # (sample index of the event, scenario, frequency, level change)
        self.focus = "play"
        self.playing = 1000.0   # the frequency in play; None after presses of Up

    def keep_ordinary(self):
        if self.load:
            sl.make_ordinary(self.session.sound.pids())

    def now(self):
        """The recording's index of the present moment: at most the samples received so
        far. The session's clock runs on over graph cycles the server lost to the
        recording (under load, most of a second over the whole soak), so that events
        placed by it alone fall late, after the new tone is heard."""
        return min(self.session.mark(), self.session.recorder.received())

    def key(self, *keys):
        """KEYS sent to the window; the recording's index of the moment before."""
        mark = self.now()
        self.app.key(self.wid, *keys)
        return mark

    def mark(self, mark, scenario, freq, changes=0, rise=0.0):
        """An event at sample MARK: the frequency from then on (rising by RISE Hz a
        second, up to the highest, where a key is held), and the level changes it makes."""
        self.marks.append((mark, scenario, freq, changes, rise))

    def tab_to(self, control):
        n = (th.TAB_ORDER.index(control) - th.TAB_ORDER.index(self.focus)) % len(th.TAB_ORDER)
        if n:
            self.app.key(self.wid, *["Tab"] * n)
        self.focus = control

    def at(self, x, y):
        """Pixel position in the window of a point in dialog units."""
        return (int(x * self.layout.bx / 4), self.layout.menu + int(y * self.layout.by / 8))

    def click(self, control):
        return self.app.click(self.wid, *self.layout.centre(control))

    def frequency(self, text, scenario, freq):
        self.tab_to("frequency")
        self.app.key(self.wid, "ctrl+a")
        self.app.type(self.wid, text)
        self.mark(self.key("Return"), scenario, freq)
        self.playing = freq
        time.sleep(1.3)   # the focus stays in the box

    def enter(self, presses, freq=1000.0, scenario="enter"):
        self.tab_to("play")
        for _ in range(presses):
            self.keep_ordinary()
            self.mark(self.key("Return"), scenario, freq)
            time.sleep(self.rng.uniform(0.2, 0.6))

    def slider(self, moves):
        self.tab_to("volume")
        self.app.key(self.wid, "Home")   # 0 dB
        self.app.key(self.wid, "Down")
        time.sleep(1.3)
        for k in range(moves):
            self.keep_ordinary()
            self.mark(self.key("Up" if k % 2 else "Down"), "slider", 1000.0, 1)
            time.sleep(self.rng.uniform(0.25, 0.6))
        time.sleep(1.3)

    def held(self, seconds, steps):
        repeats = int(seconds / REPEAT_S)
        self.tab_to("volume")
        self.app.key(self.wid, "End")      # -85 dB: room to go up
        time.sleep(0.5)
        self.mark(self.now(), "held", 1000.0, repeats)
        self.app.key(self.wid, *["Up"] * repeats, delay_ms=int(REPEAT_S * 1000))
        self.app.key(self.wid, "Home")
        time.sleep(1.3)
        for step in steps:
            size, y = STEPS[step]
            # The option clicked takes the focus: the frequency's box is clicked next, and
            # its Enter plays 1000 Hz.
            self.app.click(self.wid, *self.at(24, y + 5))
            self.app.click(self.wid, *self.at(92, 9))
            self.focus = "frequency"
            if self.playing != 1000.0:
                self.frequency("1000", "held-up", 1000.0)
            self.tab_to("up")
            # Each press may be heard from the moment it is sent: the highest frequency
            # in play rises with the presses sent.
            self.mark(self.session.mark(), "held-up", 1000.0, 0, size / REPEAT_S)
            self.app.key(self.wid, *["space"] * repeats, delay_ms=int(REPEAT_S * 1000))
            self.playing = None
            time.sleep(1.3)
        self.frequency("1000", "held-up", 1000.0)   # as the scenarios after it expect

    def playstop(self, clicks):
        self.tab_to("play")
        for k in range(clicks):
            self.keep_ordinary()
            if k % 2:
                self.tab_to("play")
                self.mark(self.key("Return"), "playstop", 1000.0)
            else:
                self.tab_to("stop")
                self.mark(self.key("space"), "playstop", 1000.0)
            time.sleep(self.rng.uniform(0.1, 0.5))
        self.tab_to("play")
        self.app.key(self.wid, "Return")
        time.sleep(1.3)

    def low(self, freqs, restarts):
        for freq in freqs:
            for level in ("Home", "top-20"):
                self.tab_to("volume")
                self.app.key(self.wid, "Home")
                if level != "Home":
                    self.app.key(self.wid, *["Down"] * 20)
                self.frequency(f"{freq:g}", "low", float(freq))
                self.enter(restarts, float(freq), "low")
                time.sleep(1.3)


def analyse(x, marks, onset, server):
    """Per scenario: its jumps and dips (sample, ratio), and the worst step."""
    freqs = np.full(len(x), 1000.0)
    # The frequency each mark names, without the presses after it: while a key is held,
    # the tone heard stays that until the first press comes round.
    named = np.full(len(x), 1000.0)
    scenario = np.full(len(x), "", dtype=object)
    bounds = [max(m - onset, 0) for m, *_ in marks] + [len(x)]
    lag = int(1.3 * an.RATE)   # a new frequency is heard up to a lap later
    before = 1000.0
    for (m, name, freq, _, rise), end in zip(marks, bounds[1:]):
        s = max(m - onset, 0)
        # The old frequency plays on until the new one comes round: the higher counts,
        # from 0.2 s before the mark (taken once the key is sent; 70 ms late seen).
        freqs[max(s - int(0.2 * an.RATE), 0):min(s + lag, len(x))] = max(before, freq)
        freqs[min(s + lag, len(x)):] = freq
        named[s:] = freq
        if rise:
            # Presses sent while a key is held: each may be heard from when it is sent.
            top = np.minimum(TOP, freq + rise * np.arange(len(x) - s) / an.RATE)
            freqs[s:] = np.maximum(freqs[s:], top)
            freq = float(top[min(end, len(x)) - s - 1]) if end > s else freq
        before = freq
        scenario[s:end] = name
    stretches = an.silent_stretches(x)
    if server == "pipewire":
        for s, n in an.missed_cycles(stretches):
            freqs[max(s - 2, 0):s + n + 2] = np.inf
    results = {}
    for name in dict.fromkeys(n for _, n, *_ in marks):
        idx = np.flatnonzero(scenario == name)
        if idx.size == 0:
            continue
        # Up to the next scenario's first event: what follows it is that scenario's.
        lo, hi = int(idx[0]), int(idx[-1]) + 1
        part, f = x[lo:hi], freqs[lo:hi].copy()
        # Near the bottom of the slider (-85 dB is an amplitude of about one step of the
        # recording) a step of one sample value is no click.
        nb = -(-len(part) // an.BLOCK)
        peak = np.concatenate((np.abs(part), np.zeros(nb * an.BLOCK - len(part)))).reshape(nb, an.BLOCK).max(axis=1)
        f[np.repeat(peak, an.BLOCK)[:len(part)] < FLOOR] = np.inf
        low = np.isfinite(f) & (f <= 50)
        found = []
        with np.errstate(invalid="ignore"):
            for mask, limit, margin in ((low, LOW_JUMP, 2205), (~low, JUMP, an.BLOCK)):
                g = np.where(mask, f, np.inf)
                found += [(lo + at, r) for at, r in jumps_in(part, g, limit, margin)]
            worst, worst_at = an.worst_step(part, f, an.BLOCK if not low.any() else 2205)
        # Dips: only where the sound plays (a Stop's silence is no dip), and none at a
        # graph cycle the server missed.
        missed = an.missed_cycles(stretches) if server == "pipewire" else []
        dips = [] if name == "playstop" else [
            (lo + at, r, turn) for at, r, turn in dips_in(part, float(np.min(f[np.isfinite(f)])))
            if not any(s - int(0.01 * an.RATE) <= lo + at <= s + n + int(0.01 * an.RATE) for s, n in missed)]
        changes = sum(level for _, n, _, level, _ in marks if n == name)
        found = [(at, r, skipped(x, at, freqs[at]) or skipped(x, at, named[at]) or beside(at, missed)
                  or ("edge" if min(freqs[at], named[at]) <= 50 and at_edge(x, at, min(freqs[at], named[at]), r) else 0))
                 for at, r in found]
        results[name] = (sorted(found), dips, worst, lo + worst_at, changes)
    return results


def measure(server, binary, args, rng):
    """The scenarios on SERVER; prints the figures; gives (jumps, too many dips)."""
    folder = os.path.join(dk.artifacts_root(), f"restarts-{server}")
    os.makedirs(folder, exist_ok=True)
    short = args.short
    # The server's account of its streams (PipeWire logs each underflow at info level),
    # printed beside a jump.
    os.environ.setdefault("PIPEWIRE_DEBUG", "3")
    with dk.Session(f"restarts-{server}", server=server) as session:
        if args.load:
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
                return 1, False
            run = Run(session, app, wid, rng, args.load)
            for name in args.scenarios.split(","):
                if name == "enter":
                    run.enter(6 if short else args.restarts)
                elif name == "slider":
                    run.slider(8 if short else 100)
                elif name == "held":
                    # The short form: the smallest step and the largest.
                    run.held(1.0 if short else 3.0, ("step01", "step1000") if short else tuple(STEPS))
                elif name == "playstop":
                    run.playstop(6 if short else 20)
                elif name == "low":
                    # The short form: the lowest tone only (the other scenarios play 1000 Hz).
                    run.low((10,) if short else (10, 20, 50, 1000), 2 if short else 3)
            rec.wait_more(1.0 + th.INPUT_ALLOWANCE + 0.5)
            start = onset + int(th.FADE_ALLOWANCE * an.RATE)
            x = rec.snapshot()[start:]
            # The wall-clock time of the recording's first sample judged, for the log.
            wall = rec.time_of(start) + time.time() - time.monotonic()
        finally:
            app.end()
        flows = logged_flows(session.sound.log(), wall)
        results = analyse(x, run.marks, start, server)
        dk.write_wav(os.path.join(folder, "restarts.wav"), x)
        x.astype("<f4").tofile(os.path.join(folder, "restarts.f32"))
        with open(os.path.join(folder, "marks.json"), "w") as f:
            json.dump({"start": start, "marks": run.marks}, f)
        session.keep_artefacts(folder)
    name = dk.SoundServer(server, "", {}).name
    jumps, dipped = 0, False
    for scenario, (found, dips, worst, worst_at, changes) in results.items():
        server_s = " (the server's)" if server == "pipewire" else ""
        listed = ", ".join(f"{at / an.RATE:.3f} s ({r:.2f}x{how(n, server_s)})" for at, r, n in found)
        low = ", ".join(f"{at / an.RATE:.3f} s ({r:.2f}{'' if turn is None else f', {turn:+.0f} deg'}"
                        f"{', near opposite' if opposite(turn) else ''})"
                        for at, r, turn in dips)
        print(f"{name}{' under load' if args.load else ''}, {scenario}: {len(found)} jumps"
              f"{': ' + listed if found else ''}; {len(dips)} dips below half"
              f"{f' ({changes} level changes)' if changes else ''}{': ' + low if dips else ''}; "
              f"worst step {worst:.2f} times a clean sine's at {worst_at / an.RATE:.3f} s", flush=True)
        jumps += sum(1 for *_, n in found if counts(n, server))
        counted = [d for d in dips if not opposite(d[2])]
        dipped = dipped or (changes and len(counted) * 10 > max(changes, 10))
    if jumps:
        print(f"{name} logged {len(flows)} underflow/overflow line(s)"
              + "".join(f"\n  at {at:.3f} s: {line}" for at, line in flows[:20]), flush=True)
    print(f"{name}: the recording in {folder}", flush=True)
    return jumps, dipped


def logged_flows(log, wall):
    """(seconds from the recording's sample judged first, line) of each underflow or
    overflow the server logged, its clock time read from the line; WALL is that first
    sample's wall-clock time."""
    day = time.localtime(wall)
    zero = day.tm_hour * 3600 + day.tm_min * 60 + day.tm_sec + wall % 1.0
    found = []
    for line in log.splitlines():
        if "UNDERFLOW" not in line and "OVERFLOW" not in line:
            continue
        m = re.search(r"(\d\d):(\d\d):(\d\d(?:\.\d+)?)", line)
        at = (int(m.group(1)) * 3600 + int(m.group(2)) * 60 + float(m.group(3)) - zero) if m else float("nan")
        found.append((at, line.strip()))
    return found


def main():
    parser = argparse.ArgumentParser(usage=__doc__.rsplit("Usage: ", 1)[1].split("\n\n")[0])
    parser.add_argument("binary")
    parser.add_argument("--restarts", type=int, default=100)
    parser.add_argument("--servers", default="pulse,pipewire")
    parser.add_argument("--load", action="store_true")
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--scenarios", default=",".join(SCENARIOS))
    parser.add_argument("--short", action="store_true")
    parser.add_argument("--as-test", action="store_true")
    args = parser.parse_args()
    if args.as_test and os.environ.get("HUMBIRD_SOAK") != "1":
        print("restarts skipped: set HUMBIRD_SOAK=1 (HUMBIRD_SOAK=1 ctest -R restarts_short)")
        return SKIPPED
    if any(s not in dk.SERVERS for s in args.servers.split(",")):
        parser.error(f"--servers: each one of {dk.SERVERS}")
    if any(s not in SCENARIOS for s in args.scenarios.split(",")):
        parser.error(f"--scenarios: each one of {SCENARIOS}")
    seed = args.seed if args.seed is not None else random.randrange(1 << 30)
    print(f"seed {seed}")
    rng = random.Random(seed)
    busy = sl.busy_loops() if args.load else []
    failed = False
    try:
        for server in args.servers.split(","):
            jumps, dipped = measure(server, os.path.abspath(args.binary), args, rng)
            failed = failed or jumps > 0 or dipped
    finally:
        for p in busy:
            p.kill()
            p.wait()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
