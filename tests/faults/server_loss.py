#!/usr/bin/python3
"""The sound server dies while humbird plays: the real binary under Xvfb, a real
private sound server (PulseAudio, or PipeWire with WirePlumber), real key events.

  returns:    Play; the server is killed (SIGKILL); while it is gone the window keeps
              answering (the About box opens and closes); the server comes back and
              the tone is heard again within two seconds of its return, at 1000 Hz
              and at the slider's -20 dB; Escape ends the program cleanly.
  stop_slider: the same, but Stop and then a slider step down (which starts the tone
              again, at -21 dB) are pressed while the server is gone.
  up, typed, slider: the same, but Up (1001 Hz), "600" typed with Enter, or a slider
              step down (-21 dB) while the server is gone: the tone that comes back
              is the window's, at the slider's level from its first 100 ms, and at
              the window's frequency within 3 s of the server.
  stop:       Play; the server is killed; Stop; the server comes back: silence.
  close:      Play; the server is killed; Escape ends the program cleanly while the
              server is still gone.

Usage: server_loss.py HUMBIRD SCENARIO [pulse|pipewire]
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
from window_scenario import TITLE, Failed, WindowScenario, expect  # noqa: E402

LOUD = 200 / 32768       # a sample louder than this is the tone (at -20 dB: 1638)
LEVEL_TOL = 0.05         # dB
# BACK_WITHIN: the output tries again every 250 ms; the server's own start to its first
# answer, and on PipeWire WirePlumber linking the new stream to the sink, take the rest
# on a busy machine.
BACK_WITHIN = 2.0        # s after the server's return
SETTLED = 0.3            # s after the tone is heard again, before its level is measured
EARLY = 0.1              # s after the tone is heard again: its level from there on
RING = 1.0               # s: a new frequency is heard once the ring has come round
SILENT_FOR = 3.0         # s after the server's return that a tone stopped meanwhile stays silent


class Scenario(WindowScenario):
    def play_then_kill(self):
        self.wid = self.app.wait_window(TITLE, 60)
        self.key("Return")
        time.sleep(1.5)
        x = self.session.recorder.snapshot()
        self.session.sound.kill()
        expect((np.abs(x) > LOUD).sum() > dk.RATE // 2, "no tone before the server died")
        time.sleep(0.3)

    def comes_back(self, level_db, freq=1000.0, restarted=False):
        """The server returns; the tone is heard again within BACK_WITHIN s, at the
        slider's LEVEL_DB from EARLY s on (by its peak: the tone held before may give
        way to FREQ's there) and, once the ring has come round when the tone was
        RESTARTED while the server was away, a continuous tone at FREQ and LEVEL_DB;
        then Escape ends the program."""
        self.session.restart_sound()
        back = time.monotonic()
        rec = self.session.start_recorder()
        # The tone may be back before the recorder's first sample: index 0 is heard too.
        expect(dk.wait_until(lambda: _first_loud(rec) is not None, 6, 0.02),
               "the tone did not come back within 6 s of the server; " + self.streams())
        heard = _first_loud(rec)
        settled = SETTLED + (RING if restarted else 0.0)
        rec.wait_samples(heard + int((settled + 1.5) * dk.RATE), 10)
        whole = rec.snapshot()
        x = whole[heard + int(settled * dk.RATE):heard + int((settled + 1.5) * dk.RATE)]
        early = whole[heard + int(EARLY * dk.RATE):heard + int(settled * dk.RATE)]
        delay = max(0.0, rec.time_of(heard) - back)
        f = an.frequency(x)
        level = an.db(an.rms(x) / (an.FULL / np.sqrt(2)))
        early_peak = an.db(an.peak(early) / an.FULL)
        print(f"tone back {delay:.2f} s after the server; {f:.2f} Hz, {level:.3f} dB; "
              f"peak {early_peak:.3f} dB from {EARLY} s")
        expect(delay <= BACK_WITHIN,
               f"the tone came back {delay:.2f} s after the server, not within {BACK_WITHIN} s")
        self.no_dropouts(x, rec, heard + int(settled * dk.RATE))
        expect(abs(f - freq) < 1.0 if freq >= 100 else abs(f - freq) < 0.1,
               f"the tone came back at {f:.2f} Hz, not at the window's {freq} Hz")
        expect(abs(level - level_db) <= LEVEL_TOL,
               f"the tone came back at {level:.3f} dB, not at the slider's {level_db} dB")
        expect(abs(early_peak - level_db) <= LEVEL_TOL,
               f"from {EARLY} s the tone came back at a peak of {early_peak:.3f} dB, not at {level_db} dB")
        self.end()

    def no_dropouts(self, x, rec, at):
        """X, REC's recording from sample AT on, holds no silence but graph cycles a
        PipeWire server logged as missed (analysis.logged_cycles), which are printed."""
        stretches = an.silent_stretches(x)
        missed = []
        if self.session.server == "pipewire":
            placed = an.logged_cycles([(s + at, n) for s, n in stretches],
                                      self.session.missed_cycles(rec))
            missed = [(s - at, n) for s, n in placed]
        if missed:
            print(f"the server missed cycles in the tone that came back (start, samples): {missed[:8]}")
        holes = [d for d in stretches if d not in missed]
        expect(not holes, f"the tone that came back has dropouts (start, samples): {holes[:4]}; "
                          f"the server logged missed cycles at (sample, samples) "
                          f"{[(i - at, n) for i, n in self.session.missed_cycles(rec)][:8]}")

    def stays_silent(self):
        """The server returns and SILENT_FOR s of its sink hold nothing of humbird."""
        self.session.restart_sound()
        rec = self.session.start_recorder()
        rec.wait_samples(int(SILENT_FOR * dk.RATE), 10)
        x = rec.snapshot()
        loud = np.flatnonzero(x != 0)
        if loud.size:
            raise Failed(f"sound {loud[0] / dk.RATE:.3f} s after the server's return though "
                         f"Stop was pressed while it was away; " + self.streams())
        self.end()

    def end(self):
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


def up(s):
    s.play_then_kill()
    # Play has the focus; Up is four tab stops on.
    s.key("Tab", "Tab", "Tab", "Tab", "space")
    s.answers("after Up without a server")
    time.sleep(0.5)
    s.comes_back(-20.0, 1001.0, restarted=True)


def typed(s):
    s.play_then_kill()
    s.key("Tab", "Tab", "Tab", "ctrl+a")
    s.app.type(s.wid, "600")
    s.key("Return")
    s.answers("after a frequency typed without a server")
    time.sleep(0.5)
    s.comes_back(-20.0, 600.0, restarted=True)


def slider(s):
    s.play_then_kill()
    s.key("Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Down")
    s.answers("after a slider step without a server")
    time.sleep(0.5)
    s.comes_back(-21.0, 1000.0, restarted=True)


def stop(s):
    s.play_then_kill()
    s.key("Tab", "Tab", "space")
    s.answers("after Stop without a server")
    time.sleep(0.5)
    s.stays_silent()


def close(s):
    s.play_then_kill()
    time.sleep(0.2)
    s.key("Escape")
    code = s.app.wait_exit(10)
    expect(code == 0, f"Escape without a server did not end humbird cleanly (status {code})")


SCENARIOS = {"returns": returns, "stop_slider": stop_slider, "up": up, "typed": typed,
             "slider": slider, "stop": stop, "close": close}


def main():
    args = sys.argv[1:]
    if len(args) not in (2, 3) or args[1] not in SCENARIOS or args[2:] and args[2] not in dk.SERVERS:
        print(f"usage: server_loss.py HUMBIRD {'|'.join(SCENARIOS)} [pulse|pipewire]",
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
