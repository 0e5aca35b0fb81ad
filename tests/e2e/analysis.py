"""Analysis of a recorded tone: frequency, level, exact samples, silence and gaps.

Recordings are float arrays at 44100 Hz in which 1.0 is full scale; a sample of the
program's 16-bit ring with value v arrives as v / 32768. Positions are sample indices
on the recording's own time line.
"""

import math

import numpy as np

RATE = 44100
BLOCK = 441                 # 10 ms
AMPLITUDE = 16384           # the oscillator's fixed amplitude
FULL = AMPLITUDE / 32768.0  # that amplitude on the recording: -6.02 dBFS
TWO_PI_F = np.float32(6.2831854820251465)  # the single-precision value nearest to 2 pi


# ---------------------------------------------------------------------------
# The oscillator, sample for sample

def increment(freq):
    """Phase step per sample: the frequency widened to double, times 2 pi_f, divided
    by 44100, both in double, rounded once to single precision."""
    return np.float32(float(np.float32(freq)) * float(TWO_PI_F) / 44100.0)


def oscillator_phases(freq, n, phase=0.0):
    """The phases (float32) the oscillator uses for N samples from PHASE on, and the
    phase it leaves. Each sample takes the phase before its increment; the increment
    is a single-precision addition and the wrap subtracts 2 pi_f once, in single
    precision, when the phase reaches 2 pi_f."""
    inc = increment(freq)
    out = np.empty(n, dtype=np.float32)
    p = np.float32(phase)
    # A stretch between two wraps is a running single-precision sum: accumulate() adds
    # in order, rounding each partial sum to float32, exactly as the loop does.
    span = int(float(TWO_PI_F) / float(inc)) + 2
    done = 0
    while done < n:
        steps = np.full(span + 1, inc, dtype=np.float32)
        steps[0] = p
        run = np.add.accumulate(steps, dtype=np.float32)
        over = np.flatnonzero(run[1:] >= TWO_PI_F)
        j = int(over[0]) + 1 if over.size else span + 1
        take = min(j, n - done)
        out[done:done + take] = run[:take]
        done += take
        if take < j:
            p = run[take]
        else:
            p = np.float32(run[j] - TWO_PI_F)
    return out, p


def oscillator(freq, n, phase=0.0):
    """The oscillator's N int16 samples from PHASE, and the phase it leaves: the sine
    in double of the widened phase, rounded to single, times 16384 (exact), truncated
    toward zero. math.sin is the C library's sin, as the program's."""
    ph, end = oscillator_phases(freq, n, phase)
    s = np.fromiter(map(math.sin, ph.astype(np.float64)), dtype=np.float64, count=n)
    v = np.trunc(s.astype(np.float32) * np.float32(AMPLITUDE))
    return v.astype(np.int16), end


def model_frequency(freq, seconds=4.0):
    """The frequency the oscillator really plays for FREQ, in Hz: the slope of its
    unwrapped sine argument over SECONDS (single-precision rounding of the phase
    makes it differ from FREQ by up to a few thousandths of a hertz)."""
    n = int(seconds * RATE)
    ph, _ = oscillator_phases(freq, n)
    wraps = np.concatenate(([0], np.cumsum(np.diff(ph.astype(np.float64)) < 0)))
    arg = ph.astype(np.float64) + 2 * np.pi * wraps
    k = np.arange(n, dtype=np.float64)
    slope = np.polyfit(k, arg, 1)[0]
    return slope * RATE / (2 * np.pi)


# ---------------------------------------------------------------------------
# Frequency

def block_len(freq):
    """10 ms, or four periods where that is longer, so a block's phase is well defined."""
    return max(BLOCK, int(math.ceil(4 * RATE / freq)))


def block_phases(x, freq, block=None, start=0):
    """Unwrapped phase (radians) of each whole block of X against a reference at FREQ,
    time measured from sample START of the recording."""
    block = block or block_len(freq)
    nb = len(x) // block
    if nb < 2:
        raise ValueError("too short for block phases")
    y = np.asarray(x[:nb * block], dtype=np.float64).reshape(nb, block)
    t = start + np.arange(nb * block, dtype=np.float64).reshape(nb, block)
    w = np.hanning(block)
    z = (y * w * np.exp(-2j * np.pi * freq * t / RATE)).sum(axis=1)
    return np.unwrap(np.angle(z)), block


def coarse_frequency(x):
    """Peak of a Hann-windowed, 4x zero-padded spectrum, parabolically interpolated."""
    x = np.asarray(x, dtype=np.float64)
    n = len(x)
    spectrum = np.abs(np.fft.rfft((x - x.mean()) * np.hanning(n), 4 * n))
    k = int(np.argmax(spectrum[1:]) + 1)
    a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-300)
    return (k + 0.5 * (a - c) / (a - 2 * b + c)) * RATE / (4 * n)


def frequency(x):
    """The tone's frequency in Hz: the spectrum's peak, refined twice by the slope of
    the block phases (each block's phase against a reference at the estimate)."""
    f = coarse_frequency(x)
    for _ in range(2):
        ph, block = block_phases(x, f)
        centres = np.arange(ph.size) * block
        slope = np.polyfit(centres, ph, 1)[0]
        f += slope * RATE / (2 * np.pi)
    return f


# ---------------------------------------------------------------------------
# Level and purity

def db(ratio):
    return 20 * math.log10(ratio) if ratio > 0 else -math.inf


def peak(x):
    return float(np.max(np.abs(x))) if len(x) else 0.0


def rms(x):
    return float(np.sqrt(np.mean(np.square(np.asarray(x, dtype=np.float64))))) if len(x) else 0.0


def sine_fit(x, freq):
    """Least-squares fit of a sine at FREQ (with offset): its amplitude and the RMS of
    what is left, both in recording units."""
    x = np.asarray(x, dtype=np.float64)
    t = np.arange(len(x)) * (2 * np.pi * freq / RATE)
    basis = np.stack([np.sin(t), np.cos(t), np.ones_like(t)], axis=1)
    coef, *_ = np.linalg.lstsq(basis, x, rcond=None)
    residual = x - basis @ coef
    return float(math.hypot(coef[0], coef[1])), rms(residual)


# ---------------------------------------------------------------------------
# Continuity

def phase_deviation(x, freq, half=50):
    """Degrees by which each 10 ms block's phase departs from a straight line fitted
    to the blocks within HALF blocks of it. A clean tone stays near 0; a lost or
    repeated sample at 1 kHz jumps by about 8 degrees, a dropout by more."""
    ph, _ = block_phases(x, freq, BLOCK)
    return line_deviation(ph, half)


def line_deviation(ph, half=50):
    """Degrees by which each of the block phases PH (radians) departs from a straight
    line fitted to the blocks within HALF blocks either side of it."""
    nb = ph.size
    dev = np.zeros(nb)
    for lo_block in range(0, nb, half):
        lo = max(0, lo_block - half)
        hi = min(nb, lo_block + 2 * half)
        idx = np.arange(lo, hi)
        fit = np.polyval(np.polyfit(idx, ph[lo:hi], 1), idx)
        part = slice(lo_block - lo, min(lo_block + half, nb) - lo)
        dev[lo_block:lo_block + half] = (ph[lo:hi] - fit)[part]
    return np.degrees(dev)


def block_levels(x, freq=None):
    """RMS of each whole block of X: 10 ms, or, given the tone's FREQ, the whole
    number of its periods nearest to at least 10 ms (so a slow tone's blocks do not
    rise and fall with its cycle)."""
    block = BLOCK
    if freq:
        periods = max(1, math.ceil(BLOCK * freq / RATE - 1e-9))
        block = int(round(periods * RATE / freq))
    nb = len(x) // block
    y = np.asarray(x[:nb * block], dtype=np.float64).reshape(nb, block)
    return np.sqrt(np.mean(y * y, axis=1))


def silent_stretches(x, min_samples=8):
    """(start, length) of every run of at least MIN_SAMPLES exact zeros in X: in a
    tone, a dropout."""
    zero = np.concatenate(([False], np.asarray(x) == 0, [False]))
    edges = np.flatnonzero(np.diff(zero.astype(np.int8)))
    starts, ends = edges[0::2], edges[1::2]
    keep = ends - starts >= min_samples
    return list(zip(starts[keep].tolist(), (ends - starts)[keep].tolist()))


# PipeWire's graph runs in cycles of 512 samples here (the recorder's 20 ms); on a busy
# machine it now and then misses a cycle of a stream, any client's (pacat's as well):
# exactly one or two cycles of exact silence. The program's own output never makes
# one: it answers the server in requests of 4410 frames.
GRAPH_CYCLE = 512


def missed_cycles(stretches):
    """The silent stretches (start, length) that are whole missed graph cycles."""
    return [(s, n) for s, n in stretches if n in (GRAPH_CYCLE, 2 * GRAPH_CYCLE)]


# How far from the silence a PipeWire server's log places a cycle it missed: the line is
# written once the next cycle finds a node unfinished (on a loaded machine a little
# later), and the recording's time line is a few milliseconds early.
LOGGED_WITHIN = RATE // 10


def logged_cycles(stretches, logged, within=LOGGED_WITHIN):
    """The silent STRETCHES (start, length) that are one or two whole graph cycles the
    server logged as missed: LOGGED holds (sample index, samples of the cycle) of each
    logged cycle on the same time line, and a stretch is one when it is one or two
    such cycles long and begins within WITHIN samples of it. Any other silence, a
    whole cycle's too, has no account of the server's."""
    return [(s, n) for s, n in stretches
            if any(n in (q, 2 * q) and abs(s - i) <= within for i, q in logged)]


def shared_silences(stretches, control):
    """The silent STRETCHES (start, length) of the program's tone that lie within a
    silence of a control stream played beside it: CONTROL holds (first sample, end) of
    each of the control's silences, already widened by the recorders' uncertainty, on
    the same time line. A silence of the program's that begins or ends outside every
    one of them has no such account."""
    return [(s, n) for s, n in stretches if any(a <= s and s + n <= b for a, b in control)]


# ---------------------------------------------------------------------------
# Sound and silence on the time line

def first_sound(x, start=0, threshold=1e-3):
    """Index of the first sample at or after START whose magnitude exceeds THRESHOLD,
    or None."""
    loud = np.flatnonzero(np.abs(x[start:]) > threshold)
    return start + int(loud[0]) if loud.size else None


def last_sound(x, start=0):
    """Index of the last non-zero sample at or after START, or None when all of it is
    exact silence."""
    loud = np.flatnonzero(x[start:] != 0)
    return start + int(loud[-1]) if loud.size else None


def goertzel_power(x, freq):
    """Power of each 10 ms block at FREQ (Hann window)."""
    nb = len(x) // BLOCK
    y = np.asarray(x[:nb * BLOCK], dtype=np.float64).reshape(nb, BLOCK)
    t = np.arange(BLOCK)
    ref = np.hanning(BLOCK) * np.exp(-2j * np.pi * freq * t / RATE)
    return np.abs(y @ ref) ** 2


def switch_point(x, start, old, new):
    """Index of the first 10 ms block from START on after which every block holds
    more of NEW than of OLD (for tones at least 200 Hz apart), or None. For a NEW
    below 100 Hz: after which OLD has gone (below 1 % of its strongest block). Blocks
    of exact silence (dropouts) count for neither."""
    seg = x[start:]
    silent = block_levels(seg) == 0
    old_power = goertzel_power(seg, old)
    if new >= 100:
        holds = goertzel_power(seg, new) > old_power
    else:
        holds = old_power < 0.01 * old_power.max()
    bad = np.flatnonzero(~holds & ~silent)
    first = int(bad[-1]) + 1 if bad.size else 0
    if first >= holds.size:
        return None
    return start + first * BLOCK


def longest_clean(x, margin=2 * BLOCK):
    """Start and length of the longest part of X that holds no dropout (a run of
    exact zeros), MARGIN samples kept away from each."""
    edges = [(-margin, 0)] + [(s, n) for s, n in silent_stretches(x)] + [(len(x) + margin, 0)]
    best = (0, 0)
    for (s0, n0), (s1, _) in zip(edges, edges[1:]):
        lo, hi = s0 + n0 + margin, s1 - margin
        lo, hi = max(lo, 0), min(hi, len(x))
        if hi - lo > best[1]:
            best = (lo, hi - lo)
    return best


# ---------------------------------------------------------------------------
# Exact samples

def exact_runs(rec, expected, min_run=32):
    """Covers the int16 recording REC with runs copied exactly from EXPECTED (the
    oscillator's output in the order it was generated): a list of
    (recording index, expected index, length), and the indices of recording samples
    that no run of at least MIN_RUN samples covers (at most the first of each
    stretch is listed). A tone player writes each lap of the ring from the
    oscillator's running output, and a restart makes the played stream jump to
    another place in it, so a correct recording is a few long runs."""
    rec = np.asarray(rec)
    expected = np.asarray(expected)
    runs, holes = [], []
    i, n = 0, len(rec)
    while i + min_run <= n:
        cand = np.flatnonzero(expected[:len(expected) - min_run + 1] == rec[i])
        for k in range(1, min_run):
            if cand.size == 0:
                break
            cand = cand[expected[cand + k] == rec[i + k]]
        if cand.size == 0:
            holes.append(i)
            i += 1
            while i + min_run <= n and not _starts_run(rec, expected, i, min_run):
                i += 1
            continue
        best_len, best_k = 0, 0
        for k in cand[:64]:
            m = min(n - i, len(expected) - k)
            diff = np.flatnonzero(rec[i:i + m] != expected[k:k + m])
            length = int(diff[0]) if diff.size else m
            if length > best_len:
                best_len, best_k = length, int(k)
        runs.append((i, best_k, best_len))
        i += best_len
    if i < n:
        # A tail too short to place on its own must continue the last run.
        if runs:
            ri, rk, rl = runs[-1]
            k = rk + rl
            tail = rec[i:]
            if k + len(tail) <= len(expected) and np.array_equal(expected[k:k + len(tail)], tail):
                runs[-1] = (ri, rk, rl + len(tail))
            else:
                holes.append(i)
        else:
            holes.append(i)
    return runs, holes


SEAM = 441  # samples of the crossfade where a restarted tone meets the old one
# A restart around the ring's end: the old player's crossfade back into the tone before
# it, at most a stretch of that tone too short to place, and the new crossfade.
AROUND_END = 2 * SEAM + 32


def unexplained_holes(rec, runs, holes, freq):
    """The HOLES of exact_runs (in the int16 ring samples REC) that are not a seam:
    a stretch of at most SEAM samples between two exact runs, the second not the first's
    continuation, where a restarted tone is
    crossfaded from the old one (from the last restart's, when two came within a few
    milliseconds), no louder than the oscillator and with no step beyond 1.5 times the
    largest a clean sine of FREQ makes; around the ring's end at most AROUND_END."""
    rec = np.asarray(rec, dtype=np.float64)
    clean = 2.0 * AMPLITUDE * math.sin(math.pi * freq / RATE)
    left = []
    for h in holes:
        before = [r for r in runs if r[0] + r[2] <= h]
        after = [r for r in runs if r[0] > h]
        if not before or not after:
            left.append(h)
            continue
        start, end = before[-1][0] + before[-1][2], after[0][0]
        seam = rec[start - 1:end + 1]
        restarted = after[0][1] - before[-1][1] != after[0][0] - before[-1][0]
        if (not restarted or end - start > AROUND_END or np.max(np.abs(seam)) > AMPLITUDE
                or np.max(np.abs(np.diff(seam))) > 1.5 * clean):
            left.append(h)
    return left


def worst_step(x, freqs, margin=BLOCK):
    """The largest sample-to-sample step of X against the largest a clean sine can make
    at the local amplitude (the peak within MARGIN samples either side) and the
    frequency FREQS gives for each sample (an array, or one value; infinite where a
    step is not to be counted): the ratio and its index."""
    x = np.asarray(x, dtype=np.float64)
    nb = -(-len(x) // margin)
    padded = np.concatenate((np.abs(x), np.zeros(nb * margin - len(x))))
    block = padded.reshape(nb, margin).max(axis=1)
    near = np.maximum(block, np.maximum(np.concatenate(([0.0], block[:-1])),
                                        np.concatenate((block[1:], [0.0]))))
    local = np.repeat(near, margin)[:len(x)]
    freqs = np.broadcast_to(np.asarray(freqs, dtype=np.float64), x.shape)
    clean = 2.0 * local * np.sin(np.pi * freqs / RATE)
    step = np.abs(np.diff(x))
    with np.errstate(invalid="ignore"):
        ratio = step / np.maximum(np.maximum(clean[1:], clean[:-1]), 1e-12)
    ratio[~np.isfinite(freqs[1:]) | ~np.isfinite(freqs[:-1])] = 0.0
    worst = int(np.argmax(ratio))
    return float(ratio[worst]), worst


def _starts_run(rec, expected, i, min_run):
    cand = np.flatnonzero(expected[:len(expected) - min_run + 1] == rec[i])
    for k in range(1, min_run):
        if cand.size == 0:
            return False
        cand = cand[expected[cand + k] == rec[i + k]]
    return cand.size > 0


def to_int16(x, gain=1.0):
    """Recording units back to the ring's 16-bit values, or None where a sample is not
    a whole number of 1/32768 steps (so it cannot be one of the ring's samples). At a
    GAIN other than 1 the samples are first divided by it, and a step may be off by
    the rounding of one single-precision product (at most 0.01 of a step)."""
    v = np.asarray(x, dtype=np.float64) * 32768.0 / gain
    r = np.rint(v)
    off = np.abs(r - v)
    if np.any(off > (0.0 if gain == 1.0 else 0.01)) or np.any(np.abs(r) > 32767):
        return None
    return r.astype(np.int16)
