"""The desktop harness of the whole-process runs of humbird (end-to-end tests, soak,
faults and benchmarks), under the one name they import. Each concern is a module of
its own beside this one:

    session.py       a Session: its folder, environment, parts and watchdog
    display.py       the Xvfb display and the window manager's take-over
    sound_server.py  the private sound server (private-sound.sh), its streams
    recorder.py      the recorder of the sink's monitor, WAV files
    input.py         real input events and window look-ups (xdotool)
    programs.py      a program started in a session; CPU time and peak memory
    watchdog.sh      the one clean-up of a run
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from errors import SessionError  # noqa: E402
from polling import wait_until  # noqa: E402
from programs import App, PeakRss, bound, cpu_seconds, zombie  # noqa: E402
from recorder import Recorder, write_wav  # noqa: E402
from session import (FOREIGN, ROOT, Session, artifacts_root,  # noqa: E402
                     close_all)
from sound_server import (PRIVATE_SOUND, RATE, SERVERS, SINK,  # noqa: E402
                          SoundServer, VolumeWatch, parse_sink_inputs, server_from_env)

__all__ = ["App", "FOREIGN", "PRIVATE_SOUND", "PeakRss", "RATE", "ROOT", "Recorder", "SERVERS",
           "SINK", "Session", "SessionError", "SoundServer", "VolumeWatch", "artifacts_root",
           "bound", "close_all", "cpu_seconds", "parse_sink_inputs", "server_from_env",
           "wait_until", "write_wav", "zombie"]
