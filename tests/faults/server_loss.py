#!/usr/bin/python3
"""The sound server dies while humbird plays: the real binary under Xvfb, a real
private PulseAudio, real key events.

  returns:    Play; the server is killed (SIGKILL); while it is gone the window keeps
              answering (the About box opens and closes); the server comes back and
              the tone is heard again within two seconds of its return, at 1000 Hz;
              Escape ends the program cleanly.
  stop_slider: the same, but Stop and then a slider step (which starts the tone
              again) are pressed while the server is gone.
  close:      Play; the server is killed; Escape ends the program cleanly while the
              server is still gone.

Usage: server_loss.py HUMBIRD returns|stop_slider|close
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "soak"))
import desktop as dk  # noqa: E402
import phase  # noqa: E402

LOUD = 200
ABOUT = "^About Humbird$"


class Failed(Exception):
    pass


def expect(cond, what):
    if not cond:
        raise Failed(what)


def frequency_in(x, what):
    span = phase.tone_span(x, LOUD) if len(x) else None
    expect(span is not None and span[1] - span[0] > dk.RATE, f"no second of tone {what}")
    return phase.frequency(x[span[0]: span[1]])


def answers(desk, app, what):
    """The user-interface thread is not stuck: the About box opens from the Help menu
    and closes on Escape."""
    expect(app.proc.poll() is None, f"humbird ended {what}")
    app.key("alt+h", "a")
    about = dk.wait_until(lambda: desk.find_window(ABOUT), 5, 0.02)
    expect(about, f"the About box did not open {what}")
    desk.key(about, "Escape")
    expect(dk.wait_until(lambda: not desk.find_window(ABOUT), 5, 0.02),
           f"the About box did not close {what}")


def play_then_kill(desk, app):
    rec = dk.Recorder(desk.env)
    dk.wait_until(lambda: rec.samples_so_far() > dk.RATE // 4, 10, 0.01)
    app.wait_window()
    app.key("Return")
    time.sleep(1.5)
    desk.kill_pulse()
    x = rec.stop()
    expect((abs(x.astype(int)) > LOUD).sum() > dk.RATE // 2, "no tone before the server died")


def returns(desk, app):
    play_then_kill(desk, app)
    time.sleep(0.3)
    answers(desk, app, "without a server")
    time.sleep(0.5)
    comes_back(desk, app)


def stop_slider(desk, app):
    play_then_kill(desk, app)
    time.sleep(0.3)
    # Play has the focus after Enter; the tab order is Play, Close, Stop, box, Up, Dn,
    # slider.
    app.key("Tab", "Tab", "space")
    answers(desk, app, "after Stop without a server")
    app.key("Tab", "Tab", "Tab", "Tab", "Down")
    answers(desk, app, "after a slider step without a server")
    time.sleep(0.5)
    comes_back(desk, app)


def comes_back(desk, app):
    desk.start_pulse()
    back = time.monotonic()
    rec = dk.Recorder(desk.env)
    heard = dk.wait_until(lambda: _loud_from(rec), 6, 0.02)
    time.sleep(1.5)
    x = rec.stop()
    expect(heard is not None, "the tone did not come back within 6 s of the server")
    delay = heard - back
    f = frequency_in(x, "after the server came back")
    print(f"tone back {delay:.2f} s after the server; {f:.2f} Hz")
    expect(delay <= 2.0, f"the tone came back {delay:.2f} s after the server, not within 2 s")
    expect(abs(f - 1000.0) < 1.0, f"the tone came back at {f:.2f} Hz")
    app.key("Escape")
    code = app.wait_exit(10)
    expect(code == 0, f"Escape did not end humbird cleanly (status {code})")


def _loud_from(rec):
    with rec.lock:
        data = b"".join(rec.chunks)
    import numpy as np
    x = np.frombuffer(data[: len(data) // 2 * 2], dtype="<i2")
    loud = np.flatnonzero(np.abs(x.astype(np.int32)) > LOUD)
    return rec.arrival_of(int(loud[0])) if loud.size else None


def close(desk, app):
    play_then_kill(desk, app)
    time.sleep(0.5)
    app.key("Escape")
    code = app.wait_exit(10)
    expect(code == 0, f"Escape without a server did not end humbird cleanly (status {code})")


def main():
    scenarios = {"returns": returns, "stop_slider": stop_slider, "close": close}
    if len(sys.argv) != 3 or sys.argv[2] not in scenarios:
        print("usage: server_loss.py HUMBIRD returns|stop_slider|close", file=sys.stderr)
        return 2
    scenario = scenarios[sys.argv[2]]
    with dk.Desktop() as desk:
        app = dk.Humbird(desk, sys.argv[1])
        try:
            scenario(desk, app)
        except Failed as e:
            print("FAIL:", e)
            with open(os.path.join(desk.dir, "humbird.log"), "rb") as f:
                sys.stdout.write(f.read().decode(errors="replace")[-2000:])
            return 1
        finally:
            app.kill()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
