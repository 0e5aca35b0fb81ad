"""The session's X display: an Xvfb whose number Xvfb picks itself (no TCP), and the
wait for a window manager to take it over."""

import os
import subprocess
import time

from errors import SessionError
from polling import wait_until


def start_xvfb(env, log_path):
    """Starts Xvfb in ENV (which the watchdog's sweep finds it by); gives the process
    and its display name once it answers."""
    read, write = os.pipe()
    with open(log_path, "wb") as log:
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write,), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=log, env=env)
    os.close(write)
    number = b""
    end = time.monotonic() + 15
    os.set_blocking(read, False)
    while not number.endswith(b"\n") and time.monotonic() < end:
        try:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        except BlockingIOError:
            time.sleep(0.01)
    os.close(read)
    if not number.strip().isdigit():
        xvfb.kill()
        xvfb.wait()
        raise SessionError("Xvfb did not start")
    return xvfb, ":" + number.strip().decode()


def stop_xvfb(xvfb):
    xvfb.terminate()
    try:
        xvfb.wait(5)
    except subprocess.TimeoutExpired:
        xvfb.kill()
        xvfb.wait()


def wait_managed(wm, env, name):
    """Waits until the window manager WM (an App) has taken the display of ENV over: it
    names itself on the root window, as wmctrl -m reads."""
    managed = lambda: wm.poll() is not None or subprocess.run(  # noqa: E731
        ["wmctrl", "-m"], env=env, capture_output=True, timeout=5).returncode == 0
    if not wait_until(managed, 15, 0.05) or wm.poll() is not None:
        raise SessionError(f"the window manager {name} did not start: {wm.output()!r}")
