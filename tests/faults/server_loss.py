#!/usr/bin/python3
"""The sound server dies while humbird plays: the real binary under Xvfb, a real
private sound server (PulseAudio, or PipeWire with WirePlumber), real key events.

  returns:    Play; the server is killed (SIGKILL); while it is gone the window keeps
              answering (the About box opens and closes); the server comes back and
              the tone is heard again within two seconds of its return, at 1000 Hz
              and at the slider's -20 dB; Escape ends the program cleanly.
  stop_slider: the same, but Stop and then a slider step down (which starts the tone
              again, at -21 dB) are pressed while the server is gone.
  close:      Play; the server is killed; Escape ends the program cleanly while the
              server is still gone.

Usage: server_loss.py HUMBIRD returns|stop_slider|close [pulse|pipewire]
"""

import os
import sys
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import analysis as an  # noqa: E402
import desktop as dk  # noqa: E402

TITLE = "Humbird 1.1"
ABOUT = "About Humbird"
LOUD = 200 / 32768       # a sample louder than this is the tone (at -20 dB: 1638)
LEVEL_TOL = 0.05         # dB
BACK_WITHIN = 2.0        # s after the server's return
SETTLED = 0.3            # s after the tone is heard again, before its level is measured


class Failed(Exception):
    pass


def expect(cond, what):
    if not cond:
        raise Failed(what)


class Scenario:
    def __init__(self, session, binary):
        self.session = session
        self.app = session.start([binary])
        self.wid = None

    def key(self, *keys):
        self.app.key(self.wid, *keys)

    def answers(self, what):
        """The user-interface thread is not stuck: the About box opens from the Help
        menu and closes on Escape."""
        expect(self.app.poll() is None, f"humbird ended {what}")
        self.key("alt+h", "a")
        about = dk.wait_until(lambda: self.app.windows(ABOUT), 5, 0.02)
        expect(about, f"the About box did not open {what}")
        self.app.key(about[0], "Escape")
        expect(dk.wait_until(lambda: not self.app.windows(ABOUT), 5, 0.02),
               f"the About box did not close {what}")

    def streams(self):
        """What the server lists of humbird's streams, for a failure's message."""
        try:
            mine = self.session.sink_inputs(self.app.pid)
        except dk.SessionError as e:
            return f"the server's stream list failed: {e}"
        return (f"the server lists {len(mine)} stream(s) of humbird: "
                + "; ".join(f"#{st['index']} at {st['volumes']} %" for st in mine))

    def play_then_kill(self):
        self.wid = self.app.wait_window(TITLE, 60)
        self.key("Return")
        time.sleep(1.5)
        x = self.session.recorder.snapshot()
        self.session.sound.kill()
        expect((np.abs(x) > LOUD).sum() > dk.RATE // 2, "no tone before the server died")
        time.sleep(0.3)

    def comes_back(self, level_db):
        """The server returns; the tone is heard again within BACK_WITHIN s, at 1000 Hz
        and LEVEL_DB; then Escape ends the program."""
        self.session.restart_sound()
        back = time.monotonic()
        rec = self.session.start_recorder()
        # The tone may be back before the recorder's first sample: index 0 is heard too.
        expect(dk.wait_until(lambda: _first_loud(rec) is not None, 6, 0.02),
               "the tone did not come back within 6 s of the server; " + self.streams())
        heard = _first_loud(rec)
        rec.wait_samples(heard + int((SETTLED + 1.5) * dk.RATE), 10)
        x = rec.snapshot()[heard + int(SETTLED * dk.RATE):heard + int((SETTLED + 1.5) * dk.RATE)]
        delay = max(0.0, rec.time_of(heard) - back)
        f = an.frequency(x)
        level = an.db(an.rms(x) / (an.FULL / np.sqrt(2)))
        print(f"tone back {delay:.2f} s after the server; {f:.2f} Hz, {level:.3f} dB")
        expect(delay <= BACK_WITHIN,
               f"the tone came back {delay:.2f} s after the server, not within {BACK_WITHIN} s")
        expect(abs(f - 1000.0) < 1.0, f"the tone came back at {f:.2f} Hz")
        expect(abs(level - level_db) <= LEVEL_TOL,
               f"the tone came back at {level:.3f} dB, not at the slider's {level_db} dB")
        self.key("Escape")
        code = self.app.wait_exit(10)
        expect(code == 0, f"Escape did not end humbird cleanly (status {code})")


def _first_loud(rec):
    """Index of the first sample of the tone in REC's recording, or None."""
    loud = np.flatnonzero(np.abs(rec.snapshot()) > LOUD)
    return int(loud[0]) if loud.size else None


def returns(s):
    s.play_then_kill()
    s.answers("without a server")
    time.sleep(0.5)
    s.comes_back(-20.0)


def stop_slider(s):
    s.play_then_kill()
    # Play has the focus after Enter; the tab order is Play, Close, Stop, box, Up, Dn,
    # slider.
    s.key("Tab", "Tab", "space")
    s.answers("after Stop without a server")
    s.key("Tab", "Tab", "Tab", "Tab", "Down")
    s.answers("after a slider step without a server")
    time.sleep(0.5)
    s.comes_back(-21.0)


def close(s):
    s.play_then_kill()
    time.sleep(0.2)
    s.key("Escape")
    code = s.app.wait_exit(10)
    expect(code == 0, f"Escape without a server did not end humbird cleanly (status {code})")


SCENARIOS = {"returns": returns, "stop_slider": stop_slider, "close": close}


def main():
    args = sys.argv[1:]
    if len(args) not in (2, 3) or args[1] not in SCENARIOS or args[2:] and args[2] not in dk.SERVERS:
        print("usage: server_loss.py HUMBIRD returns|stop_slider|close [pulse|pipewire]",
              file=sys.stderr)
        return 2
    binary, scenario = os.path.abspath(args[0]), SCENARIOS[args[1]]
    server = args[2] if len(args) == 3 else "pulse"
    with dk.Session(f"server-loss-{server}", server=server) as session:
        s = Scenario(session, binary)
        try:
            scenario(s)
        except Failed as e:
            print(f"FAIL ({server}):", e)
            sys.stdout.write(s.app.output())
            return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
