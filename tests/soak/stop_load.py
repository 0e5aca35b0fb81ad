#!/usr/bin/python3
"""Stop under load: how often the fade-out of a Stop is lost when every core is busy
and the sound server runs at ordinary priority.

One busy loop per core for the whole measurement; on each server a private session
(Xvfb, the server, the recorder of the sink's monitor) whose server threads are put
at ordinary priority (SCHED_OTHER, nice 0) and checked before every run. Each of RUNS
runs starts the real humbird, presses Enter (a tone at the default level), lets about
a second of tone play, clicks Stop and ends the program. A run is judged as the
end-to-end edge check judges a Stop: the peak of the last millisecond of sound against
the tone's amplitude; at or above half of it is a click.

Prints per server the clicks, the worst run and the distribution (min/median/max) of
the last millisecond's peak; keeps the worst run's recording (WAV and float32) and the
server's log under $HUMBIRD_E2E_ARTIFACTS (default ./e2e-artifacts)/stop-load-SERVER.
Exit status 1 when a Stop clicked, 0 otherwise.

Usage: stop_load.py [--own-priority] HUMBIRD [--runs N] [--servers pulse,pipewire]
       stop_load.py [--own-priority] --load COMMAND...
The second form runs COMMAND (a ctest run, say) under the same load: the busy loops,
and every sound server started below this run's own temporary folder kept at ordinary
priority while COMMAND runs. --own-priority leaves the servers at the priority they
give themselves, as a desktop's do (PipeWire's threads real-time): the same load on
the program, the server not starved with it.
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
import analysis as an  # noqa: E402
import desktop as dk  # noqa: E402
import test_humbird as th  # noqa: E402

BUSY = "while True: pass"
LEVEL_DB = -20.0        # the level a first Enter plays at
TONE_S = 1.0            # tone between the onset and Stop
AFTER_STOP_S = 0.5      # recorded after Stop: the fade-out and silence
CLICK = 0.5             # of the amplitude, as the end-to-end edge check


# -- the load -------------------------------------------------------------------

def busy_loops():
    """One busy loop per core, each dying with this process."""
    return [subprocess.Popen(dk.bound([sys.executable, "-c", BUSY]))
            for _ in range(cores())]


def cores():
    """The cores this process may run on."""
    return len(os.sched_getaffinity(0)) or 2


def threads_of(pid):
    try:
        return [int(t) for t in os.listdir(f"/proc/{pid}/task")]
    except OSError:
        return []


POLICIES = {os.SCHED_OTHER: "other", os.SCHED_FIFO: "fifo", os.SCHED_RR: "rr",
            os.SCHED_BATCH: "batch", os.SCHED_IDLE: "idle"}
RESET_ON_FORK = 0x40000000


def scheduling(tid):
    """(policy, nice) of thread TID, or None when it has ended."""
    try:
        policy = os.sched_getscheduler(tid) & ~RESET_ON_FORK
        return POLICIES.get(policy, str(policy)), os.getpriority(os.PRIO_PROCESS, tid)
    except OSError:
        return None


OWN_PRIORITY = False  # --own-priority: the servers' threads are left as they are


def make_ordinary(pids):
    """Puts every thread of PIDS at SCHED_OTHER, nice 0; gives the threads that were
    not there before as (pid, tid, policy, nice). Nothing with --own-priority."""
    changed = []
    if OWN_PRIORITY:
        return changed
    for pid in pids:
        for tid in threads_of(pid):
            was = scheduling(tid)
            if was is None or was == ("other", 0):
                continue
            try:
                os.sched_setscheduler(tid, os.SCHED_OTHER, os.sched_param(0))
                os.setpriority(os.PRIO_PROCESS, tid, 0)
            except OSError:
                continue  # ended meanwhile
            changed.append((pid, tid) + was)
    return changed


def not_ordinary(pids):
    return [(pid, tid) + s for pid in pids for tid in threads_of(pid)
            if (s := scheduling(tid)) is not None and s != ("other", 0)]


def ps_listing(pids):
    out = subprocess.run(["ps", "-L", "-o", "pid,tid,cls,rtprio,ni,comm", "-p",
                          ",".join(map(str, pids))], capture_output=True, text=True)
    return out.stdout.rstrip()


# -- one server -----------------------------------------------------------------

def judge(x, silent_from, stop):
    """The Stop of the tone recorded in X after SILENT_FROM: (peak of its last
    millisecond over the amplitude, ms from the Stop's mark to the last sound, whether
    the sound ended), or None when there was no tone."""
    onset = an.first_sound(x, silent_from, 0.0)
    if onset is None:
        return None
    last = an.last_sound(x, onset)
    edge = x[max(onset, last + 1 - th.EDGE):last + 1]
    ratio = an.peak(edge) / (an.FULL * th.gain(LEVEL_DB))
    return ratio, (last - stop) / an.RATE * 1e3, last < len(x) - an.RATE // 4


def one_run(session, binary, folder):
    """Enter, a second of tone, Stop; gives (judgement, the run's samples)."""
    app = session.start([binary], cwd=folder)
    try:
        wid = app.wait_window(th.TITLE, th.WINDOW_WAIT)
        layout = th.Layout(*app.geometry(wid)[2:])
        rec = session.recorder
        rec.wait_more(0.1)
        silent_from = rec.received()
        enter = app.key(wid, "Return")
        limit = enter + int((1.0 + th.INPUT_ALLOWANCE) * an.RATE)
        rec.wait_samples(limit, 30)
        onset = an.first_sound(rec.snapshot(), silent_from, 1e-4)
        if onset is None:
            return None, rec.snapshot()[silent_from:]
        rec.wait_samples(onset + int(TONE_S * an.RATE), 30)
        stop = app.click(wid, *layout.centre("stop"))
        rec.wait_samples(stop + int(AFTER_STOP_S * an.RATE), 30)
        x = rec.snapshot()
        return judge(x, silent_from, stop), x[silent_from:]
    finally:
        app.end()


def measure(server, binary, runs):
    """RUNS Stops on SERVER; prints the figures, keeps the worst run; gives the clicks."""
    results, worst, worst_x, changed = [], None, None, []
    folder = os.path.join(dk.artifacts_root(), f"stop-load-{server}")
    os.makedirs(folder, exist_ok=True)
    with dk.Session(f"stop-load-{server}", server=server) as session:
        start_dir = os.path.join(session.dir, "start here")
        os.makedirs(start_dir)
        pids = session.sound.pids()
        for i in range(runs):
            changed += make_ordinary(pids)
            if i == 0:
                # Seen while the tone plays: the server's threads at ordinary priority.
                listing = threading.Timer(1.5, lambda: print(
                    f"{server} threads while the first tone plays:\n{ps_listing(pids)}",
                    flush=True))
                listing.start()
            verdict, x = one_run(session, binary, start_dir)
            left = [] if OWN_PRIORITY else not_ordinary(pids)
            if left:
                print(f"run {i + 1}: server threads not at ordinary priority during the "
                      f"run (pid, tid, policy, nice): {left}")
            if verdict is None:
                print(f"run {i + 1}: no tone")
                continue
            ratio, after_ms, ended = verdict
            results.append(ratio)
            print(f"run {i + 1}: last millisecond {ratio:.3f} of the amplitude, last sound "
                  f"{after_ms:.1f} ms after the Stop's mark" + ("" if ended else
                                                                 ", the sound did not end"),
                  flush=True)
            if worst is None or ratio > worst:
                worst, worst_x = ratio, x
        if worst_x is not None:
            dk.write_wav(os.path.join(folder, "worst.wav"), worst_x)
            worst_x.astype("<f4").tofile(os.path.join(folder, "worst.f32"))
        session.keep_artefacts(folder)
    print(f"{server}: threads moved to ordinary priority (pid, tid, policy, nice): "
          f"{changed or 'none'}")
    clicks = sum(r >= CLICK for r in results)
    if results:
        print(f"{dk.SoundServer(server, '', {}).name}: {len(results)} Stops of {runs} runs "
              f"under {cores()} busy loops" + (", the server at its own priority" if OWN_PRIORITY else "") + "; {clicks} with a last millisecond at or "
              f"above {CLICK} of the amplitude; worst {max(results):.3f}; last millisecond "
              f"min/median/max {min(results):.3f}/{statistics.median(results):.3f}/"
              f"{max(results):.3f} of the amplitude; worst run's recording in {folder}")
    return clicks + (runs - len(results))


# -- a command under the same load ----------------------------------------------

def servers_below(root):
    """Sound server processes whose runtime folder lies below ROOT."""
    names = {"pulseaudio", "pipewire", "pipewire-pulse", "wireplumber"}
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/comm") as f:
                if f.read().strip() not in names:
                    continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                env = f.read().split(b"\0")
        except OSError:
            continue
        if any(v.startswith(b"XDG_RUNTIME_DIR=" + root.encode()) for v in env):
            found.append(int(entry))
    return found


def under_load(command):
    """Runs COMMAND with the busy loops, its sessions' folders below a temporary
    folder of this run whose servers are kept at ordinary priority; gives its status."""
    root = tempfile.mkdtemp(prefix="stop-load-")
    done = threading.Event()
    moved = []

    def keep_ordinary():
        while not done.wait(0.05):
            moved.extend(make_ordinary(servers_below(root)))

    keeper = threading.Thread(target=keep_ordinary, daemon=True)
    keeper.start()
    try:
        code = subprocess.run(command, env=dict(os.environ, TMPDIR=root)).returncode
    finally:
        done.set()
        keeper.join(5)
    if not OWN_PRIORITY:
        print(f"server threads moved to ordinary priority while it ran: {len(moved)}")
    return code


def main():
    global OWN_PRIORITY
    argv = sys.argv[1:]
    if argv[:1] == ["--own-priority"]:
        OWN_PRIORITY, argv = True, argv[1:]
    if argv[:1] == ["--load"] and len(argv) > 1:
        command, args = argv[1:], None
    else:
        parser = argparse.ArgumentParser(usage=__doc__.rsplit("Usage: ", 1)[1].split("\n")[0])
        parser.add_argument("binary")
        parser.add_argument("--runs", type=int, default=50)
        parser.add_argument("--servers", default="pulse,pipewire")
        args = parser.parse_args(argv)
        if any(s not in dk.SERVERS for s in args.servers.split(",")):
            parser.error(f"--servers: each one of {dk.SERVERS}")
    busy = busy_loops()
    try:
        if args is None:
            return under_load(command)
        failed = 0
        for server in args.servers.split(","):
            failed += measure(server, os.path.abspath(args.binary), args.runs)
        return 1 if failed else 0
    finally:
        for p in busy:
            p.kill()
            p.wait()


if __name__ == "__main__":
    sys.exit(main())
