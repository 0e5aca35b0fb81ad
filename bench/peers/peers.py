#!/usr/bin/python3
"""What a user pays for a tone, humbird beside other tone players, all through one
private sound server (PulseAudio or PipeWire, null sink) on one Xvfb display:

  - steady state: CPU of the client and of the sound server per second of tone, over a
    window that starts LEAD seconds after the tone started, and the client's wakeups
    per second (voluntary context switches of all its threads), by thread;
  - start-up: the CPU each spent before that window beyond what the steady state
    accounts for (for humbird, mostly the toolkit's start-up), on a line of its own;
  - the client's peak resident memory;
  - humbird's start-up times: exec to window mapped, and Enter to the first sample heard;
  - with --heard, how soon a Stop clicked with the pointer and a slider step are heard,
    beside a killed client's floor (what the recording and the server add for anyone).

On PipeWire the peers are sox (through PipeWire's PulseAudio service) and pw-cat
(natively); --pulse-row adds humbird on the PulseAudio protocol's output by name.

Usage: peers.py HUMBIRD [--server pulse|pipewire] [--seconds S] [--lead S] [--runs N]
                [--startups N] [--markdown FILE] [--against HUMBIRD2]... [--pulse-row HUMBIRD_ON_PULSE]
                [--heard N] [--recorder-ms MS] [--pw-cat-latency FRAMES] [--helper-input]

--against (again for more) measures other builds of humbird in turn with the first, in
the same session, for a before/after figure on an equally loaded machine; the build
folder's bin/humbird_pw_N are the program with its PipeWire output asking for N frames.
On PipeWire each player's line also gives the server's CPU and wakeups by process and
thread, and the graph's cycle while it played (pw-profiler, after the window).

--recorder-ms is the latency the monitor's recorder asks for in the heard figures. The
graph runs at the shortest cycle any stream asks for (PipeWire rounds it down to a
power of two: 20 ms gives 512 frames, 30 ms 1024, 60 ms 2048), and the recording's time
line is fixed by the least delayed of the monitor's blocks, which arrive as the graph
renders a cycle, ahead of their samples' place in real time by up to the longest cycle
seen. So the recorder asks for the cycle the player under test asks for, and a killed
client's floor at that cycle (--pw-cat-latency) takes out the recording's lead and the
wait for the next cycle alike: 20 and 512 for the program as built, 30 and 1024 for
humbird_pw_1024, 60 and 2048 for humbird_pw_2048.

The heard figures' click and key press are made from this process through the X
server's XTEST extension, the mark taken just before them, as the killed client's is
taken just before its kill; --helper-input makes them with an xdotool started after the
mark instead, which counts its start-up in (10 to 35 ms at load 10).
"""

import argparse
import ctypes
import os
import signal
import statistics
import subprocess
import sys
import time

import numpy as np

for _part in ("support", "e2e"):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", _part))
import desktop as dk  # noqa: E402

TITLE = "Humbird 1.1"


def peer_commands(seconds, server, tone_file, pw_cat_latency):
    """Each peer plays 1000 Hz for SECONDS; True where it must be interrupted. On
    PipeWire, pw-cat plays TONE_FILE natively beside the PulseAudio protocol's peers,
    asking for PW_CAT_LATENCY frames."""
    native = {"pw-cat": (["pw-cat", "--playback", "--latency", str(pw_cat_latency), tone_file], False)} \
        if server == "pipewire" else {}
    return native | {
        "sox": (["sox", "-q", "-n", "-r", "44100", "-b", "16", "-c", "1", "-t", "pulseaudio",
                 "default", "synth", str(seconds), "sine", "1000", "vol", "0.5"], False),
        "speaker-test": (["speaker-test", "-D", "pulse", "-t", "sine", "-f", "1000", "-c", "1",
                          "-r", "44100", "-F", "S16_LE", "-b", "100000", "-p", "20000"], True),
        "gst-launch": (["gst-launch-1.0", "-q", "audiotestsrc", "freq=1000", "volume=0.5",
                        "samplesperbuffer=441", f"num-buffers={int(seconds * 100)}", "!",
                        "audio/x-raw,format=S16LE,rate=44100,channels=1", "!", "pulsesink"],
                       False),
    }


# ---------------------------------------------------------------------------
# Reading processes from /proc

def _tasks(pid):
    try:
        return os.listdir(f"/proc/{pid}/task")
    except OSError:
        return []


def _read(path):
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


class Reading:
    """CPU and wakeups of processes PIDS at one moment: run time of every live thread
    (ns, from schedstat), the processes' whole CPU time (exited threads included, in
    clock ticks) and each thread's voluntary context switches, by thread name (with
    BY_PROCESS, "process/thread")."""

    def __init__(self, pids, by_process=False):
        self.at = time.monotonic()
        self.run_ns = 0
        self.whole = 0.0
        self.wakeups = {}
        self.threads = {}
        self.run_ns_by = {}
        for pid in pids:
            self.whole += dk.cpu_seconds(pid)
            process = _read(f"/proc/{pid}/comm").strip() or "?"
            for tid in _tasks(pid):
                task = f"/proc/{pid}/task/{tid}"
                stat = _read(f"{task}/schedstat").split()
                name = _read(f"{task}/comm").strip() or "?"
                # Threads of one name told apart by their scheduling (a sound library's
                # data thread often keeps the process's name).
                fields = _read(f"{task}/stat").rsplit(")", 1)[-1].split()
                if len(fields) > 38 and fields[38] != "0":
                    name += " (real-time)"
                if by_process:
                    name = f"{process}/{name}"
                if stat:
                    self.run_ns += int(stat[0])
                    self.run_ns_by[name] = self.run_ns_by.get(name, 0) + int(stat[0])
                self.threads[name] = self.threads.get(name, 0) + 1
                for line in _read(f"{task}/status").splitlines():
                    if line.startswith("voluntary_ctxt_switches:"):
                        self.wakeups[name] = self.wakeups.get(name, 0) + int(line.split()[1])


def per_second(before, after):
    """Steady CPU ms per second, and by thread name wakeups per second and CPU ms per
    second, between two readings of the same processes."""
    span = after.at - before.at
    names = set(after.wakeups) | set(before.wakeups)
    wakeups = {n: (after.wakeups.get(n, 0) - before.wakeups.get(n, 0)) / span for n in names}
    cpu = {n: (after.run_ns_by.get(n, 0) - before.run_ns_by.get(n, 0)) / 1e6 / span for n in names}
    return (after.run_ns - before.run_ns) / 1e6 / span, wakeups, cpu


def graph_cycle(session, seconds=1.5):
    """On PipeWire, the frames of the graph's cycles over SECONDS (the driver's quantum,
    from pw-profiler: the median and the range), else None."""
    if session.sound.server != "pipewire":
        return None
    log = os.path.join(session.dir, "profiler.log")
    try:
        os.remove(log)
    except OSError:
        pass
    proc = subprocess.Popen(dk.bound(["pw-profiler", "-o", log]), env=session.env, cwd=session.dir,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(seconds)
    proc.send_signal(signal.SIGINT)
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
    # Each line is a cycle; its fourth field is the cycle's length in microseconds.
    frames = []
    for line in _read(log).splitlines():
        fields = line.split("\t")
        if len(fields) > 3 and fields[3].strip().isdigit():
            frames.append(round(int(fields[3]) * dk.RATE / 1e6))
    return (statistics.median(frames), min(frames), max(frames)) if frames else None


# ---------------------------------------------------------------------------
# One run of a player

def measure(session, begin, end, lead, seconds, idle_rate):
    """Starts a player with BEGIN (which gives its pid and the moment its tone started),
    measures it, ends it with END. Returns a dict of figures."""
    server_pids = session.sound.pids()
    server_at_exec = Reading(server_pids)
    pid, tone_at = begin()
    peak = dk.PeakRss(pid)
    time.sleep(max(0.0, tone_at + lead - time.monotonic()))
    if dk.zombie(pid):
        end()
        raise RuntimeError(f"the player (pid {pid}) ended before its tone was under way")
    client_a, server_a = Reading([pid]), Reading(server_pids, by_process=True)
    time.sleep(seconds)
    client_b, server_b = Reading([pid]), Reading(server_pids, by_process=True)
    # After the window: the profiler costs the server a little on every cycle.
    cycle = graph_cycle(session)
    rss = peak.result()
    end()
    client_ms, client_wakeups, client_cpu = per_second(client_a, client_b)
    server_ms, server_wakeups, server_cpu = per_second(server_a, server_b)
    playing = client_a.at - tone_at
    # Start-up: what was spent before the window beyond the steady rate over the tone's
    # time so far (and, for the server, beyond its idle rate before the tone).
    client_start = client_a.whole - client_ms / 1000 * playing
    server_start = (server_a.run_ns - server_at_exec.run_ns) / 1e9 - server_ms / 1000 * playing \
        - idle_rate * (tone_at - server_at_exec.at)
    return {"client_ms": client_ms, "server_ms": server_ms,
            "wakeups": sum(client_wakeups.values()), "by_thread": client_wakeups, "threads": client_b.threads,
            "cpu_by_thread": client_cpu,
            "server_wakeups": sum(server_wakeups.values()), "server_by_thread": server_wakeups,
            "server_cpu_by_thread": server_cpu, "server_threads": server_b.threads, "cycle": cycle,
            "client_start": client_start, "server_start": server_start, "rss_mb": rss}


def run_humbird(session, binary, lead, seconds, idle_rate):
    """Humbird started, Enter (Play) pressed once its window shows, Escape after."""
    state = {}

    def begin():
        app = session.start([binary])
        wid = app.wait_window(TITLE, 60)
        app.key(wid, "Return")
        state.update(app=app, wid=wid)
        return app.pid, time.monotonic()

    def end():
        app = state["app"]
        try:
            app.key(state["wid"], "Escape")
            if app.wait_exit(10) is None:
                raise RuntimeError("humbird did not end after Escape")
        finally:
            app.end()

    return measure(session, begin, end, lead, seconds, idle_rate)


def run_peer(session, argv, interrupt, lead, seconds, idle_rate):
    """A peer started to play for the whole measurement (its tone taken as started at
    exec), stopped by SIGINT after it where it plays on."""
    state = {}

    def begin():
        proc = subprocess.Popen(dk.bound(argv), env=session.env, stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        state["proc"] = proc
        return proc.pid, time.monotonic()

    def end():
        proc = state["proc"]
        if interrupt:
            proc.send_signal(signal.SIGINT)
        try:
            proc.wait(lead + seconds + 30)
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()

    return measure(session, begin, end, lead, seconds, idle_rate)


def startup(session, binary):
    """Exec to window mapped, and Enter to the first sample above -80 dBFS on the
    sink's monitor (on the recording's time line, from a mark taken just before the
    key)."""
    rec = session.start_recorder()
    app = session.start([binary])
    try:
        wid = app.wait_window(TITLE, 60)
        mapped = app.mapped - app.started
        time.sleep(0.3)
        at_enter = app.key(wid, "Return")
        time.sleep(1.5)
        app.key(wid, "Escape")
        app.wait_exit(10)
    finally:
        app.end()
    x = rec.stop()
    loud = np.flatnonzero(np.abs(x[at_enter:]) > 1e-4)
    heard = loud[0] / dk.RATE if loud.size else float("nan")
    return mapped, heard


def envelope(x):
    """The peak of each millisecond of X."""
    ms = dk.RATE // 1000
    n = len(x) // ms
    return np.abs(x[:n * ms]).reshape(n, ms).max(axis=1)


def heard_after(x, mark, below):
    """Milliseconds from MARK to the first millisecond whose peak is under BELOW times
    the tone's peak just before MARK; None if never, or if no steady tone sounded over
    the 100 ms before MARK (a Play that was not heard: nothing to measure)."""
    ms = dk.RATE // 1000
    before = envelope(x[max(0, mark - 100 * ms):mark])
    if not before.size or before.max() <= 0 or before.min() < 0.9 * before.max():
        return None
    env = envelope(x[mark:])
    under = np.flatnonzero(env < below * before.max())
    return float(under[0]) if under.size else None


class FakeInput:
    """Pointer clicks and key presses made from this process through the X server's
    XTEST extension, the one xdotool uses: the events are the X server's own, as a
    mouse's or a keyboard's are. A mark taken just before one is the event's moment;
    before an xdotool command it would also hold the helper's start (its exec, its
    libraries, its connection to the display), 10 to 35 ms on a loaded machine, which
    a killed client's floor, marked just before the kill, does not hold."""

    def __init__(self, display):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RuntimeError(f"no X display {display!r} for the input events")

    def click(self):
        """A left click where the pointer is."""
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.display, 1, 0, 0)
        self.x11.XFlush(self.display)

    def key(self, name):
        """A press and release of the key of keysym NAME (\"Down\")."""
        code = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(name.encode()))
        if not code:
            raise RuntimeError(f"no key for {name!r}")
        self.xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        self.x11.XFlush(self.display)

    def close(self):
        self.x11.XSync(self.display, 0)
        self.x11.XCloseDisplay(self.display)


def humbird_heard(session, binary, rounds, recorder_ms, helper_input=False):
    """Stops clicked with the pointer and slider steps down (-20 to -21 dB, a key on the
    slider): milliseconds from the event to the tone under half its level (Stop) or past
    half its step (the level). The click and the key come from this process (FakeInput);
    with HELPER_INPUT from an xdotool started after the mark, as before."""
    import test_humbird as th  # the window's geometry
    stops, steps = [], []
    rec = session.start_recorder(recorder_ms)
    app = session.start([binary])
    fake = None if helper_input else FakeInput(session.env["DISPLAY"])

    def click(wid, x, y):
        if not fake:
            return app.click(wid, x, y)
        app.focus(wid)
        session.xdotool("mousemove", "--window", wid, "--sync", str(x), str(y))
        mark = session.mark()
        fake.click()
        return mark

    def key(wid, name):
        if not fake:
            return app.key(wid, name, delay_ms=0)
        app.focus(wid)
        mark = session.mark()
        fake.key(name)
        return mark

    try:
        wid = app.wait_window(TITLE, 60)
        layout = th.Layout(*app.geometry(wid)[2:])
        stop_at = layout.centre("stop")
        step = 10 ** (-1 / 20)
        # The focus is on Play, then on Stop once it was clicked: five tabs lead back.
        for i in range(rounds):
            app.key(wid, *(["Tab"] * 5 if i else []), "Return")
            # Away first: a pointer already on Stop keeps the click's synchronous move
            # waiting for a motion that never comes.
            session.xdotool("mousemove", "0", "0")
            time.sleep(0.8)
            mark = click(wid, *stop_at)
            rec.wait_samples(mark + dk.RATE // 2, 10)
            stops.append(heard_after(rec.snapshot(), mark, 0.5))
            time.sleep(0.2)
        # Level steps: Play, then the slider one step down at a time.
        app.key(wid, *["Tab"] * 5, "Return")
        time.sleep(0.5)
        app.key(wid, *["Tab"] * 6)
        for i in range(rounds):
            time.sleep(0.5)
            mark = key(wid, "Down")
            rec.wait_samples(mark + dk.RATE // 2, 10)
            steps.append(heard_after(rec.snapshot(), mark, (1 + step) / 2))
        app.key(wid, "Escape")
        app.wait_exit(10)
    finally:
        if fake:
            fake.close()
        app.end()
        rec.stop()
    return stops, steps


def killed_floor(session, argv, rounds, recorder_ms):
    """A client killed (SIGKILL) while it plays: milliseconds from the kill to its tone
    under half its level, what the recording and the server add for anyone."""
    floors = []
    rec = session.start_recorder(recorder_ms)
    try:
        for _ in range(rounds):
            proc = subprocess.Popen(dk.bound(argv), env=session.env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(1.0)
            mark = session.mark()
            proc.kill()
            proc.wait()
            rec.wait_samples(mark + dk.RATE // 2, 10)
            v = heard_after(rec.snapshot(), mark, 0.5)
            if v is not None:
                floors.append(v)
            time.sleep(0.2)
    finally:
        rec.stop()
    return floors


# ---------------------------------------------------------------------------

def fmt(values, digits=1):
    values = sorted(values)
    if len(values) == 1:
        return f"{values[0]:.{digits}f}"
    joint = " to " if values[0] < 0 else "-"
    return f"{values[0]:.{digits}f}{joint}{values[-1]:.{digits}f}"


def threads_line(runs, key, digits):
    """A figure by thread name (threads of that name), medians, busiest first."""
    names = {n for r in runs for n in r[key]}
    med = {n: statistics.median(r[key].get(n, 0.0) for r in runs) for n in names}
    busy = sorted((v, n) for n, v in med.items() if v >= 0.05)[::-1]
    return ", ".join(f"{n} ({max(r['threads'].get(n, 0) for r in runs)}) {v:.{digits}f}" for v, n in busy) or "none"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("humbird")
    ap.add_argument("--server", choices=dk.SERVERS, default="pulse")
    ap.add_argument("--seconds", type=float, default=10.0, help="the steady window")
    ap.add_argument("--lead", type=float, default=2.0, help="from the tone's start to the window")
    ap.add_argument("--runs", type=int, default=2, help="steady-state runs of each player (0: none)")
    ap.add_argument("--startups", type=int, default=5, help="humbird's start-ups timed (0: none)")
    ap.add_argument("--markdown")
    ap.add_argument("--against", metavar="HUMBIRD2", action="append", default=[],
                    help="another build of humbird, measured in turn with the first in the same run"
                         " (again for more)")
    ap.add_argument("--pulse-row", metavar="HUMBIRD_ON_PULSE",
                    help="humbird built to play on the PulseAudio protocol's output by name, measured"
                         " beside the program as built (on PipeWire: its native output)")
    ap.add_argument("--heard", type=int, default=0, metavar="N",
                    help="N Stops clicked with the pointer and N slider steps per humbird, against"
                         " N killed clients (sox; pw-cat too on PipeWire)")
    ap.add_argument("--recorder-ms", type=int, default=20, metavar="MS",
                    help="the latency the recorder asks for in the heard figures")
    ap.add_argument("--helper-input", action="store_true",
                    help="the heard figures' click and key from an xdotool started after the mark (its"
                         " start-up counted in), instead of from this process")
    ap.add_argument("--pw-cat-latency", type=int, default=512, metavar="FRAMES",
                    help="what pw-cat asks for: the killed client's floor at the cycle a humbird build asks for")
    args = ap.parse_args()

    rows = {}
    humbird = os.path.abspath(args.humbird)
    load_before = os.getloadavg()
    play = args.lead + args.seconds + 4.0
    with dk.Session(f"peers-{args.server}", server=args.server, record=False) as session:
        server_name = session.sound.name
        server_pids = session.sound.pids()
        idle_a = Reading(server_pids)
        time.sleep(5.0)
        idle_ms, _, _ = per_second(idle_a, Reading(server_pids))
        tools = [("humbird", humbird)]
        for other in args.against:
            tools.append((f"humbird ({os.path.basename(other)})", os.path.abspath(other)))
        if args.pulse_row:
            tools.append(("humbird (pulse row)", os.path.abspath(args.pulse_row)))
        tone_file = os.path.join(session.dir, "tone.wav")
        subprocess.run(["sox", "-q", "-n", "-r", "44100", "-b", "16", "-c", "1", tone_file, "synth",
                        str(play), "sine", "1000", "vol", "0.5"], check=True)
        peers = peer_commands(play, args.server, tone_file, args.pw_cat_latency)
        tools += list(peers.items())
        for _ in range(args.runs):
            for name, command in tools:
                if isinstance(command, str):
                    fig = run_humbird(session, command, args.lead, args.seconds, idle_ms / 1000)
                else:
                    fig = run_peer(session, *command, args.lead, args.seconds, idle_ms / 1000)
                rows.setdefault(name, []).append(fig)
        starts = [startup(session, humbird) for _ in range(args.startups)]
        heard_by = {}
        if args.heard:
            for name, command in tools:
                if isinstance(command, str):
                    heard_by[name] = humbird_heard(session, command, args.heard, args.recorder_ms,
                                                   args.helper_input)
            floor_peers = ["sox"] + (["pw-cat"] if "pw-cat" in peers else [])
            floors = {n: killed_floor(session, peers[n][0], args.heard, args.recorder_ms) for n in floor_peers}
    load_after = os.getloadavg()

    def column(name, key):
        return [r[key] for r in rows[name]]

    lines = [f"1000 Hz through one private {server_name} server (null sink), {args.runs} run(s) each;"
             f" the steady window is {args.seconds:g} s from {args.lead:g} s after the tone started."
             f" The server idles at {idle_ms:.2f} ms CPU per s. Load average (1 min) {load_before[0]:.1f}"
             f" before, {load_after[0]:.1f} after, on {os.cpu_count()} cores.", "",
             "| program | client CPU ms/s | server CPU ms/s | client + server ms/s | client wakeups/s |"
             " client peak RSS MB |",
             "|---|---|---|---|---|---|"]
    for name in rows:
        total = [r["client_ms"] + r["server_ms"] for r in rows[name]]
        lines.append(f"| {name} | {fmt(column(name, 'client_ms'))} | {fmt(column(name, 'server_ms'))} |"
                     f" {fmt(total)} | {fmt(column(name, 'wakeups'), 0)} | {fmt(column(name, 'rss_mb'))} |")
    med = {n: statistics.median(r["client_ms"] + r["server_ms"] for r in rows[n]) for n in rows}
    server_med = {n: statistics.median(r["server_ms"] for r in rows[n]) for n in rows}
    lines.append("")
    for name in (n for n in rows if n.startswith("humbird")):
        lines += [f"{name} / sox, steady client + server CPU (medians): {med[name] / med['sox']:.2f};"
                  f" server CPU {server_med[name] / server_med['sox']:.2f}",
                  f"{name}, by thread name (threads of the name; medians): wakeups per second (the pump's"
                  f" floor is 100) {threads_line(rows[name], 'by_thread', 0)}; CPU ms per second"
                  f" {threads_line(rows[name], 'cpu_by_thread', 1)}"]
    if any(r["cycle"] for rs in rows.values() for r in rs):
        lines.append("")
        for name in rows:
            cycles = [r["cycle"] for r in rows[name] if r["cycle"]]
            cycle = (f"{statistics.median(c[0] for c in cycles):.0f} frames"
                     f" ({min(c[1] for c in cycles)}-{max(c[2] for c in cycles)})") if cycles else "-"
            runs = [dict(r, by_thread=r["server_by_thread"], cpu_by_thread=r["server_cpu_by_thread"],
                         threads=r["server_threads"]) for r in rows[name]]
            lines.append(f"{name}: the graph's cycle {cycle}; server wakeups per second"
                         f" {fmt(column(name, 'server_wakeups'), 0)}, by process/thread (medians)"
                         f" {threads_line(runs, 'by_thread', 0)}; server CPU ms per second"
                         f" {threads_line(runs, 'cpu_by_thread', 1)}")
    lines += ["",
              "Start-up, CPU s beyond the steady state (client / server): "
              + "; ".join(f"{n} {fmt(column(n, 'client_start'), 3)} / {fmt(column(n, 'server_start'), 3)}"
                          for n in rows), ""]
    mapped = [s[0] * 1000 for s in starts]
    heard = [s[1] * 1000 for s in starts]
    if starts:
        lines += ["| humbird start-up, ms | median | min | max |", "|---|---|---|---|",
                  f"| exec to window mapped | {statistics.median(mapped):.0f} | {min(mapped):.0f} | {max(mapped):.0f} |",
                  f"| Enter to first sample on the sink | {statistics.median(heard):.0f} | {min(heard):.0f} |"
                  f" {max(heard):.0f} |"]
    if heard_by:
        def stats(v):
            return f"{statistics.median(v):.0f} | {min(v):.0f} | {max(v):.0f}" if v else "- | - | -"

        def measured(values):
            """The rounds that gave a figure; a line says how many did not."""
            return [v for v in values if v is not None]
        floor = statistics.median([v for f in floors.values() for v in f] or [0.0])
        source = "from an xdotool started after the mark" if args.helper_input else "made by XTEST just after the mark"
        lines += ["", f"Heard, ms from the event to the tone's change in the recording ({args.heard} each,"
                  f" the recorder asking for {args.recorder_ms} ms):"
                  f" a Stop clicked with the pointer (under half the level), a slider step (past half"
                  f" the step), each {source}"
                  f"; a killed client (under half its level; pw-cat asking for {args.pw_cat_latency}"
                  f" frames) is the floor, median {floor:.0f} ms.",
                  "", "| what | measured | median | min | max | median less the floor | max less the floor |",
                  "|---|---|---|---|---|---|---|"]
        for name, v in floors.items():
            lines.append(f"| {name} killed | {len(v)} of {args.heard} | {stats(v)} | | |")
        for name, (stops, steps) in heard_by.items():
            for what, rounds in (("Stop", stops), ("level step", steps)):
                v = measured(rounds)
                less = f"{statistics.median(v) - floor:.0f} | {max(v) - floor:.0f}" if v else "- | -"
                lines.append(f"| {name}: {what} | {len(v)} of {len(rounds)} | {stats(v)} | {less} |")
    text = "\n".join(lines)
    print(text)
    if args.markdown:
        with open(args.markdown, "w") as f:
            f.write(text + "\n")


if __name__ == "__main__":
    main()
