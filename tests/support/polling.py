"""Waiting for a condition in the desktop-level tests and benchmarks."""

import time


def wait_until(check, seconds, step=0.01):
    """Polls CHECK until it gives something true; returns that, or None after SECONDS."""
    end = time.monotonic() + seconds
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() >= end:
            return None
        time.sleep(step)
