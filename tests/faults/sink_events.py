#!/usr/bin/python3
"""The sink humbird plays on changes under it: the real binary under Xvfb, a real
private sound server (PulseAudio, or PipeWire with WirePlumber), real key events, the
sinks' monitors recorded. The parts run in this order in one program on one server,
each from the tone playing on "nullsink" at the slider's -20 dB:

  suspend:  the sink is suspended and resumed: the tone comes back at -20 dB. Suspended
            again, Stop and Play: the window answers at once, and on the resume the
            tone is back at -20 dB. Suspended again, Stop: on the resume the sink stays
            silent; Play: the tone is back.
  moves:    a second sink is added and made the default: the tone moves to it (heard
            on its monitor) at -20 dB, without a gap or a step of its own, and leaves
            the first. The playing sink is removed: the tone goes on on the first at
            -20 dB.
  gone:     every sink is removed: the window answers, and Stop, Play and a slider step
            down work; a sink comes back: the tone is heard on it within 3 s at the
            slider's -21 dB; Stop silences it. (Last: it leaves the tone stopped.)

Escape then must end humbird cleanly, and at no point may a window other than
humbird's own open by itself (no box where the sound goes nowhere).

Usage: sink_events.py HUMBIRD PART[,PART...] [pulse|pipewire]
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

OTHER = "othersink"
LOUD = 200 / 32768       # a sample louder than this is the tone (at -20 dB: 1638)
LEVEL_TOL = 0.05         # dB
# HEARD_WITHIN: from the event to the tone on the sink it lands on; the server's own
# move or resume, and on PipeWire WirePlumber's link to a new sink, take most of it.
HEARD_WITHIN = 3.0       # s
SKIP = 0.02              # s after the tone's first sample on a sink, from which it is measured
CLEAN = 0.1              # s of the measured tone at least without a cycle the server missed
MARGIN = 441             # samples either side of a missed cycle left out of the measures
MEASURE = 1.0            # s of the tone measured after an event
SILENT_FOR = 1.0         # s of a sink that must stay silent after a Stop
# Play has the focus at the start; the tab order of the dialog.
TAB_ORDER = ("play", "close", "stop", "box", "up", "dn", "slider")


def first_loud(x):
    loud = np.flatnonzero(np.abs(x) > LOUD)
    return int(loud[0]) if loud.size else None


class Scenario(WindowScenario):
    def __init__(self, session, binary):
        super().__init__(session, binary)
        self.focus = "play"
        self.recorders = []

    # -- the window --------------------------------------------------------

    def press(self, control, key="space"):
        """Moves the focus to CONTROL along the tab order and presses KEY there."""
        steps = (TAB_ORDER.index(control) - TAB_ORDER.index(self.focus)) % len(TAB_ORDER)
        self.key(*(["Tab"] * steps), key)
        self.focus = control

    def only_window(self, what):
        shown = self.session.xdotool("search", "--onlyvisible", "--name", ".", check=False).split()
        others = [w for w in shown if w != self.wid]
        names = [self.session.xdotool("getwindowname", w, check=False) for w in others]
        expect(not others, f"a window opened by itself {what}: {names}")

    def answers(self, what):
        """The window is not stuck and shows nothing of its own."""
        self.only_window(what)
        super().answers(what)

    def start(self):
        self.wid = self.app.wait_window(TITLE, 60)
        self.key("Return")
        time.sleep(1.0)
        x = self.session.recorder.snapshot()
        expect((np.abs(x) > LOUD).sum() > dk.RATE // 2, "no tone before the first event")

    def end(self):
        self.only_window("at the end")
        self.key("Escape")
        code = self.app.wait_exit(10)
        expect(code == 0, f"Escape did not end humbird cleanly (status {code})")

    # -- the sinks ---------------------------------------------------------

    def keep(self, folder):
        """Leaves humbird's output, the server's log and every recording in FOLDER."""
        self.session.keep_artefacts(folder, self.app)
        for i, rec in enumerate(self.recorders):
            dk.write_wav(os.path.join(folder, f"{i + 1}-{rec.source}.wav"), rec.stop())
        return folder

    def listen(self, sink=dk.SINK, lead=0.3):
        """A recorder of SINK's monitor, LEAD s of it received (a suspended sink's
        monitor gives nothing until its resume)."""
        rec = dk.Recorder(self.session.env, source=f"{sink}.monitor")
        self.recorders.append(rec)
        rec.wait_samples(int(lead * dk.RATE), 10)
        return rec

    def pactl(self, *args):
        self.session.pactl(*args)

    def server_missed(self, stretches, rec, at):
        """Of the silent STRETCHES of REC's recording from sample AT on, the whole graph
        cycles a PipeWire server logged as missed (on a busy machine, any client's:
        analysis.logged_cycles): not held against the program. Silence the server
        gave no account of is the program's."""
        if self.session.server != "pipewire":
            return []
        placed = an.logged_cycles([(s + at, n) for s, n in stretches],
                                  self.session.missed_cycles(rec))
        return [(s - at, n) for s, n in placed]

    def heard(self, rec, since, level_db, what, steady=True):
        """The tone on REC's sink within HEARD_WITHIN s of SINCE (a monotonic time),
        and from SKIP s on (past a new stream's fade-in) MEASURE s of it at LEVEL_DB
        and 1000 Hz without a dropout; when STEADY, every 10 ms block at that level
        too: nothing of the program's own at the change, no gap, no fade, no step. (A
        tone played anew meets the old one in the ring at a seam, a 10 ms crossfade
        whose level may dip a little: not STEADY.) Where the server missed a cycle,
        the tone is measured around it."""
        expect(dk.wait_until(lambda: first_loud(rec.snapshot()) is not None,
                             HEARD_WITHIN + 3, 0.02),
               f"no tone {what} within {HEARD_WITHIN + 3} s; " + self.streams())
        start = first_loud(rec.snapshot())
        delay = max(0.0, rec.time_of(start) - since)
        begin = start + int(SKIP * dk.RATE)
        rec.wait_samples(begin + int(MEASURE * dk.RATE), 10)
        x = rec.snapshot()[begin:begin + int(MEASURE * dk.RATE)]
        stretches = an.silent_stretches(x)
        missed = self.server_missed(stretches, rec, begin)
        holes = [d for d in stretches if d not in missed]
        expect(not holes, f"the tone {what} has dropouts (start, samples): {holes[:4]}")
        # Measured away from the missed cycles: the level on the rest, each block that
        # touches none, and the frequency on the longest stretch without one.
        keep = np.ones(len(x), bool)
        for at, n in missed:
            keep[max(0, at - MARGIN):at + n + MARGIN] = False
        at, n = an.longest_clean(x)
        if missed:
            print(f"the server missed cycles {what} (start, samples): {missed[:8]}")
            expect(n >= CLEAN * dk.RATE, f"the tone {what} holds no {CLEAN} s without a "
                                         f"missed cycle: {missed[:8]}")
        f = an.frequency(x[at:at + n])
        level = an.db(an.rms(x[keep]) / (an.FULL / np.sqrt(2)))
        block = an.BLOCK  # block_levels' block at 1000 Hz: ten periods
        kept = keep[:len(x) // block * block].reshape(-1, block).all(axis=1)
        blocks = an.block_levels(x, 1000.0)[kept]
        blocks = 20 * np.log10(np.maximum(blocks, 1e-9) / (an.FULL / np.sqrt(2)))
        worst = float(np.max(np.abs(blocks - level_db)))
        print(f"tone {what}: {delay:.2f} s, {f:.2f} Hz, {level:.3f} dB, blocks within "
              f"{worst:.3f} dB")
        expect(delay <= HEARD_WITHIN,
               f"the tone was heard {what} {delay:.2f} s after it, not within {HEARD_WITHIN} s")
        expect(abs(f - 1000.0) < 1.0, f"the tone {what} is at {f:.2f} Hz, not 1000 Hz")
        expect(abs(level - level_db) <= LEVEL_TOL,
               f"the tone {what} is at {level:.3f} dB, not at the slider's {level_db} dB")
        expect(not steady or worst <= LEVEL_TOL,
               f"the tone {what} strays {worst:.3f} dB from the slider's {level_db} dB "
               f"in a 10 ms block")
        return rec

    def silent(self, rec, what, seconds=SILENT_FOR):
        """SECONDS more of REC's sink hold nothing."""
        begin = rec.received()
        rec.wait_more(seconds)
        x = rec.snapshot()[begin:]
        loud = np.flatnonzero(x != 0)
        expect(not loud.size, f"sound {what}, {loud[0] / dk.RATE if loud.size else 0:.3f} s "
                              f"into {seconds} s that should be silent, at a peak of "
                              f"{an.db(an.peak(x) / an.FULL):.1f} dB; " + self.streams())

    def close(self):
        for rec in self.recorders:
            rec.stop()


def suspend(s):
    s.pactl("suspend-sink", dk.SINK, "1")
    s.answers("with the sink suspended")
    time.sleep(0.3)
    rec = s.listen(lead=0.0)
    resumed = time.monotonic()
    s.pactl("suspend-sink", dk.SINK, "0")
    s.heard(rec, resumed, -20.0, "after the sink's resume")

    s.pactl("suspend-sink", dk.SINK, "1")
    s.press("stop")
    s.press("play")
    s.answers("after Stop and Play with the sink suspended")
    rec = s.listen(lead=0.0)
    resumed = time.monotonic()
    s.pactl("suspend-sink", dk.SINK, "0")
    s.heard(rec, resumed, -20.0, "after Stop, Play and the sink's resume",
            steady=False)

    s.pactl("suspend-sink", dk.SINK, "1")
    s.press("stop")
    s.answers("after Stop with the sink suspended")
    rec = s.listen(lead=0.0)
    s.pactl("suspend-sink", dk.SINK, "0")
    s.silent(rec, "after a Stop while the sink was suspended")
    played = time.monotonic()
    s.press("play")
    s.heard(rec, played, -20.0, "after Play on the resumed sink", steady=False)


def moves(s):
    # PulseAudio's recorders follow the default source, which would else become the new
    # default sink's monitor: it is named, so that each recorder stays on its sink.
    s.pactl("set-default-source", f"{dk.SINK}.monitor")
    s.session.load_sink(OTHER)
    other = s.listen(OTHER, lead=0.5)
    first = s.listen()
    expect(first_loud(other.snapshot()) is None, f"sound on {OTHER} before it was the default")
    changed = time.monotonic()
    s.pactl("set-default-sink", OTHER)
    s.heard(other, changed, -20.0, f"on {OTHER} once it is the default")
    s.silent(first, f"on {dk.SINK} after the tone moved away from it", 0.5)

    back = s.listen()
    removed = time.monotonic()
    s.session.remove_sink(OTHER)
    s.heard(back, removed, -20.0, f"on {dk.SINK} once {OTHER} is removed")
    s.answers(f"once {OTHER} is removed")


def gone(s):
    s.session.remove_sink(dk.SINK)
    expect(not s.session.sinks(), f"sinks left: {s.session.sinks()}")
    s.answers("with no sink")
    s.press("stop")
    s.press("play")
    s.press("slider", "Down")
    s.answers("after Stop, Play and a slider step with no sink")
    time.sleep(0.5)
    back = time.monotonic()
    s.session.load_sink(dk.SINK)
    rec = s.listen(lead=0.0)
    s.heard(rec, back, -21.0, "on the sink that came back", steady=False)
    s.press("stop")
    time.sleep(0.2)
    s.silent(rec, "after Stop on the sink that came back")


PARTS = {"suspend": suspend, "moves": moves, "gone": gone}  # in their order


def main():
    args = sys.argv[1:]
    parts = args[1].split(",") if len(args) in (2, 3) else []
    if (not parts or any(p not in PARTS for p in parts) or len(set(parts)) < len(parts)
            or args[2:] and args[2] not in dk.SERVERS):
        print(f"usage: sink_events.py HUMBIRD PART[,PART...] [pulse|pipewire], "
              f"PART one of {','.join(PARTS)}", file=sys.stderr)
        return 2
    binary = os.path.abspath(args[0])
    server = args[2] if len(args) == 3 else "pulse"
    with dk.Session(f"sink-events-{server}", server=server) as session:
        s = Scenario(session, binary)
        try:
            s.start()
            for part in PARTS:
                if part in parts:
                    PARTS[part](s)
            s.end()
        except Failed as e:
            print(f"FAIL ({server}):", e)
            sys.stdout.write(s.app.output())
            folder = os.path.join(dk.artifacts_root(), f"sink-events-{server}-"
                                  f"{os.path.basename(binary)}")
            print("kept in", s.keep(folder))
            return 1
        finally:
            s.close()
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
