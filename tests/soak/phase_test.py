#!/usr/bin/python3
"""The soak's gap detector must pass a clean tone and catch each kind of gap."""

import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import phase  # noqa: E402

RATE = phase.RATE


def tone(seconds, f=1000.0, amp=1638.0):
    t = np.arange(int(seconds * RATE))
    return (np.sin(2 * np.pi * f * t / RATE) * amp).astype(np.int16)


def with_lead(x, seconds=1.0):
    return np.concatenate([np.zeros(int(seconds * RATE), np.int16), x,
                           np.zeros(int(seconds * RATE), np.int16)])


def cases():
    clean = tone(12)
    dropped = np.delete(clean, 6 * RATE)                      # one lost sample
    repeated = np.insert(clean, 6 * RATE, clean[6 * RATE])    # one sample twice
    silent = clean.copy()
    silent[5 * RATE: 5 * RATE + 300] = 0                      # 7 ms of silence
    skipped = np.concatenate([clean[: 6 * RATE], clean[6 * RATE + 4423:]])  # 100.3 ms gone
    return [("clean", clean, True), ("one sample lost", dropped, False),
            ("one sample repeated", repeated, False), ("7 ms of silence", silent, False),
            ("a jump in the ring", skipped, False)]


def passes(r):
    return r["max_phase_dev_deg"] < 1.0 and r["min_level_ratio"] >= 0.9


def silence_cases():
    """A graph cycle of 512 samples missed by the server: lost, or only late."""
    clean = tone(6)
    lost = clean.copy()
    lost[3 * RATE: 3 * RATE + 512] = 0
    late = np.insert(clean, 3 * RATE, np.zeros(512, np.int16))
    return [("clean", clean, None), ("a cycle lost", lost, 0.0),
            ("a cycle late", late, phase.delay_change(512))]


def main():
    bad = 0
    for name, x, change in silence_cases():
        found = phase.silences(with_lead(x))
        if change is None:
            ok = found == []
        else:
            # Counted from the first loud sample (the tone's second); a zero crossing of
            # the tone may join the stretch.
            start, length, seen = found[0] if len(found) == 1 else (0, 0, 999.0)
            ok = (abs(start - (3 * RATE - 1)) <= 1 and 512 <= length <= 513
                  and abs(seen - change) < 0.5)
        print(f"{'ok  ' if ok else 'FAIL'} silences, {name}: {found}")
        bad += not ok
    for name, x, want in cases():
        r = phase.analyse(with_lead(x))
        ok = passes(r) == want and abs(r["frequency"] - 1000.0) < 0.01
        print(f"{'ok  ' if ok else 'FAIL'} {name}: {r['max_phase_dev_deg']:.3f} deg, "
              f"level {r['min_level_ratio']:.3f}, {r['frequency']:.4f} Hz")
        bad += not ok
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
