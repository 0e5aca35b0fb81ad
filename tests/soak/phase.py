"""Continuity of a recorded sine tone.

The recording is cut into 10 ms blocks; each block's phase against a reference
oscillator at the tone's measured frequency is found by complex demodulation. A clean
tone gives phases on a straight line. A lost or repeated sample, a gap of silence or a
stretch replayed from the wrong place shows as a jump of the block phase away from
its neighbours (a single lost sample at 1 kHz is about 8 degrees).

Slow drift (the oscillator's single-precision phase, clock rounding) is not a gap, so
each block is compared with a straight line fitted to the blocks within half a
second of it.
"""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from analysis import line_deviation, silent_stretches  # noqa: E402

RATE = 44100
BLOCK = 441  # 10 ms


def tone_span(x, threshold):
    """First and last sample index whose magnitude exceeds THRESHOLD, or None."""
    loud = np.flatnonzero(np.abs(x.astype(np.int32)) > threshold)
    if loud.size == 0:
        return None
    return int(loud[0]), int(loud[-1])


def frequency(x):
    """The tone's frequency in Hz: Hann-windowed FFT peak, parabolic interpolation,
    then refined by the slope of the block phases."""
    n = min(len(x), 4 * RATE)
    seg = x[:n].astype(np.float64) * np.hanning(n)
    spectrum = np.abs(np.fft.rfft(seg))
    k = int(np.argmax(spectrum[1:]) + 1)
    a, b, c = np.log(spectrum[k - 1: k + 2] + 1e-12)
    f = (k + 0.5 * (a - c) / (a - 2 * b + c)) * RATE / n
    ph, _ = block_phases(x[:n], f)
    slope = np.polyfit(np.arange(ph.size) * BLOCK, ph, 1)[0]
    return f + slope * RATE / (2 * np.pi)


def block_phases(x, f):
    """Unwrapped phase (radians) and RMS of every whole 10 ms block against a
    reference at F Hz."""
    nb = len(x) // BLOCK
    y = x[: nb * BLOCK].astype(np.float64)
    t = np.arange(nb * BLOCK)
    z = (y * np.exp(-2j * np.pi * f * t / RATE)).reshape(nb, BLOCK).sum(axis=1)
    rms = np.sqrt((y.reshape(nb, BLOCK) ** 2).mean(axis=1))
    return np.unwrap(np.angle(z)), rms


def analyse(x, threshold=200, margin=0.25):
    """Finds the tone in X, drops MARGIN seconds at each end and reports its
    frequency, the worst local phase deviation in degrees (with the time, in seconds
    from the tone's start, where it happens), the lowest block level relative to the
    median, and the tone's length in seconds."""
    span = tone_span(x, threshold)
    if span is None:
        return None
    first, last = span
    cut = int(margin * RATE)
    tone = x[first + cut: last - cut]
    if len(tone) < 4 * RATE:
        return {"seconds": (last - first) / RATE, "error": "tone shorter than 4 s"}
    f = frequency(tone)
    ph, rms = block_phases(tone, f)
    dev = line_deviation(ph)
    worst = int(np.argmax(np.abs(dev)))
    return {
        "frequency": f,
        "max_phase_dev_deg": float(np.abs(dev).max()),
        "at_seconds": margin + worst * BLOCK / RATE,
        "min_level_ratio": float(rms.min() / np.median(rms)),
        "min_level_at": margin + int(np.argmin(rms)) * BLOCK / RATE,
        "seconds": (last - first) / RATE,
        "start": first,
    }


def silences(x, f=1000.0, shortest=64, threshold=200):
    """Stretches of at least SHORTEST samples of exact silence inside the tone X at F Hz, as
    (start, length, phase change in degrees across them), start counted from the
    tone's first sample louder than THRESHOLD. A server graph that misses a cycle of
    the stream leaves one a whole cycle long: its samples lost (no phase change) or
    only late (the change of a delay by its length, delay_change())."""
    span = tone_span(x, threshold)
    if span is None:
        return []
    first, last = span
    inner = x[first:last + 1].astype(np.float64)
    t = np.arange(len(inner))
    found = []
    for start, length in silent_stretches(inner, shortest):
        end = start + length
        if start < BLOCK or end + BLOCK > len(inner):
            continue
        before, after = slice(start - BLOCK, start), slice(end, end + BLOCK)
        z = [np.sum(inner[s_] * np.exp(-2j * np.pi * f * t[s_] / RATE)) for s_ in (before, after)]
        change = float(np.degrees(np.angle(z[1] / z[0])))
        found.append((int(start), int(length), change))
    return found


def delay_change(samples, f=1000.0):
    """The phase change, in degrees within (-180, 180], of a tone at F Hz delayed by
    SAMPLES."""
    d = -360.0 * f * samples / RATE
    return float(d - 360.0 * np.ceil((d - 180.0) / 360.0))
