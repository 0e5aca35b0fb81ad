#!/usr/bin/env bash
# A private sound server with one null sink, for tests and benchmarks on machines with
# no sound card and no desktop: PulseAudio, or PipeWire with WirePlumber and PipeWire's
# PulseAudio service on a private session bus.
#
#   private-sound.sh SERVER start DIR   start it (DIR becomes its 0700 runtime folder),
#                                       wait until it answers, print `export` lines
#   private-sound.sh SERVER stop DIR    stop it and wait until it is gone
#   private-sound.sh SERVER kill DIR    end it abruptly (SIGKILL), as a crash would;
#                                       `start` brings it back with the same sink
#   private-sound.sh SERVER freeze DIR  stop its processes (SIGSTOP): its sockets take
#                                       connections and nothing answers
#   private-sound.sh SERVER thaw DIR    let them go on (SIGCONT)
#   private-sound.sh SERVER env DIR     print the `export` lines only
#
# SERVER is `pulse` or `pipewire`. Every command is idempotent and prints nothing but
# the exports; failure is reported by the exit status, details in DIR/SERVER.log.
#
# The sink: "nullsink", the default, mono float32le at 44100 Hz, its monitor
# "nullsink.monitor". Float, so that what a client sends arrives unrounded (a tone at
# -85 dB, below one 16-bit step, measures exactly), while 16-bit samples still come
# back from the monitor bit for bit, as float or as s16le. PipeWire's graph is forced
# to 44100 Hz, so nothing is resampled. HOME is DIR/home: a fresh DIR is a first run
# (no stored stream volumes); the same DIR again is a later run.
#
# Clients must share XDG_RUNTIME_DIR, HOME and PULSE_SERVER with the server, hence the
# exports (PipeWire's also name its session bus).
#
# Nothing here outlives its caller by itself: whoever starts a server also starts
# watchdog.sh for DIR, which stops it when the caller ends.
set -u

usage() { echo "usage: $0 pulse|pipewire start|stop|kill|env DIR" >&2; exit 2; }
[ $# -eq 3 ] || usage
server=$1
cmd=$2
dir=$3
case $server in pulse | pipewire) ;; *) usage ;; esac
mkdir -p "$dir" || exit 1
dir=$(cd "$dir" && pwd) || exit 1
chmod 0700 "$dir"
mkdir -p "$dir/home"

export XDG_RUNTIME_DIR="$dir"
export HOME="$dir/home"
export PULSE_SERVER="unix:$dir/pulse/native"
unset PULSE_RUNTIME_PATH PULSE_STATE_PATH PULSE_CONFIG_PATH PULSE_SINK PIPEWIRE_REMOTE
bus="unix:path=$dir/bus"
if [ "$server" = pipewire ]; then
    export DBUS_SESSION_BUS_ADDRESS="$bus"
fi
log="$dir/$server.log"

SINK_ARGS=(sink_name=nullsink format=float32le rate=44100 channels=1 channel_map=mono)

print_env() {
    printf 'export XDG_RUNTIME_DIR=%q\n' "$XDG_RUNTIME_DIR"
    printf 'export PULSE_SERVER=%q\n' "$PULSE_SERVER"
    printf 'export HOME=%q\n' "$HOME"
    if [ "$server" = pipewire ]; then
        printf 'export DBUS_SESSION_BUS_ADDRESS=%q\n' "$DBUS_SESSION_BUS_ADDRESS"
    fi
}

note() { printf '%s private-sound: %s\n' "$(date +%T.%N)" "$*" >>"$log"; }

# Polls CHECK every 50 ms for up to SECONDS; true as soon as it holds.
wait_for() {
    local check=$1 seconds=$2 i
    for ((i = 0; i < seconds * 20; i++)); do
        $check && return 0
        sleep 0.05
    done
    return 1
}

# True while PID is a live (not zombie) process.
alive() {
    local state
    [[ ${1:-} =~ ^[0-9]+$ ]] || return 1
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
    [[ $state != Z* ]]
}

pid_in() {
    local pid
    pid=$(cat "$1" 2>/dev/null) || return 1
    [[ $pid =~ ^[0-9]+$ ]] || return 1
    echo "$pid"
}

# Sends SIGNAL to the process whose pid is in FILE and waits (5 s) until it is gone.
end_pid() {
    local file=$1 signal=$2 pid i
    if pid=$(pid_in "$file") && alive "$pid"; then
        kill "-$signal" "$pid" 2>/dev/null
        for ((i = 0; i < 100; i++)); do
            alive "$pid" || break
            sleep 0.05
        done
        alive "$pid" && { kill -KILL "$pid" 2>/dev/null; sleep 0.1; }
    fi
    rm -f "$file"
    ! alive "${pid:-}"
}

answers() { timeout 2 pactl info >/dev/null 2>&1; }

has_sink() {
    local info
    info=$(LC_ALL=C timeout 2 pactl info 2>/dev/null) || return 1
    [[ $info == *"Default Sink: nullsink"* ]]
}

# -- PulseAudio -----------------------------------------------------------------------

pulse_pidfile="$dir/pulse/pid"
pulse_running() { pulseaudio --check >/dev/null 2>&1; }
pulse_gone() { ! pulse_running; }

pulse_start() {
    has_sink && return 0
    # A server killed a moment ago may leave its pid file behind; it would refuse to start.
    pulse_running || rm -f "$pulse_pidfile"
    cat >"$dir/pulse.pa" <<EOF
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink ${SINK_ARGS[*]} norewinds=1
set-default-sink nullsink
EOF
    local attempt
    for attempt in 1 2 3; do
        pulseaudio --daemonize=yes --exit-idle-time=-1 --system=false -n -F "$dir/pulse.pa" \
            --log-target=file:"$log" </dev/null >/dev/null 2>&1
        wait_for has_sink 5 && return 0
        note "PulseAudio did not answer (attempt $attempt)"
        pulse_kill
        sleep 0.5
    done
    return 1
}

pulse_stop() {
    answers && timeout 2 pactl exit >/dev/null 2>&1
    wait_for pulse_gone 5 && { rm -f "$pulse_pidfile"; return 0; }
    pulse_kill
}

pulse_kill() {
    end_pid "$pulse_pidfile" KILL
    rm -f "$dir/pulse/native"
    pulse_gone
}

# -- PipeWire -------------------------------------------------------------------------

PW_DAEMONS=(pipewire wireplumber pipewire-pulse)

bus_answers() {
    timeout 2 dbus-send --bus="$bus" --dest=org.freedesktop.DBus --print-reply \
        /org/freedesktop/DBus org.freedesktop.DBus.GetId >/dev/null 2>&1
}

# The session bus WirePlumber needs. It activates no services: nothing is started
# behind the test's back.
bus_start() {
    alive "$(pid_in "$dir/bus.pid")" && bus_answers && return 0
    end_pid "$dir/bus.pid" KILL
    rm -f "$dir/bus"
    cat >"$dir/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>$bus</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
    setsid dbus-daemon --config-file="$dir/bus.conf" --nofork --nopidfile \
        </dev/null >>"$log" 2>&1 &
    echo $! >"$dir/bus.pid"
    wait_for bus_answers 5 || { note "the session bus did not answer"; return 1; }
}

pw_socket_up() { [ -S "$dir/pipewire-0" ]; }

pw_start_daemon() {
    local name=$1
    setsid "$name" </dev/null >>"$log" 2>&1 &
    echo $! >"$dir/$name.pid"
}

# The graph at 44100 Hz and the null sink, made by PipeWire itself as it starts: the
# sink is there before any client can connect, also after a restart.
pw_write_config() {
    mkdir -p "$HOME/.config/pipewire/pipewire.conf.d"
    cat >"$HOME/.config/pipewire/pipewire.conf.d/nullsink.conf" <<'EOF'
context.properties = {
    default.clock.rate = 44100
    default.clock.allowed-rates = [ 44100 ]
}
context.objects = [
    { factory = adapter
      args = {
          factory.name = support.null-audio-sink
          node.name = nullsink
          node.description = "Null sink"
          media.class = Audio/Sink
          audio.format = F32LE
          audio.rate = 44100
          audio.channels = 1
          audio.position = [ MONO ]
          monitor.channel-volumes = true
          object.linger = true
      }
    }
]
EOF
}

pw_configure() {
    if ! LC_ALL=C timeout 2 pactl list short sinks 2>/dev/null | grep -q $'\tnullsink\t'; then
        timeout 5 pactl load-module module-null-sink "${SINK_ARGS[@]}" >>"$log" 2>&1 ||
            { note "the null sink could not be loaded"; return 1; }
    fi
    timeout 5 pactl set-default-sink nullsink >>"$log" 2>&1 || return 1
    # Else the graph runs at 48000 Hz and resamples everything.
    timeout 5 pw-metadata -n settings 0 clock.force-rate 44100 >>"$log" 2>&1 || return 1
}

pw_start() {
    has_sink && pw_daemons_alive && return 0
    bus_start || return 1
    pw_write_config
    local attempt name
    for attempt in 1 2 3; do
        pw_kill
        pw_start_daemon pipewire
        if wait_for pw_socket_up 5; then
            pw_start_daemon wireplumber
            pw_start_daemon pipewire-pulse
            if wait_for answers 5 && pw_configure && wait_for has_sink 5; then
                return 0
            fi
        fi
        note "PipeWire did not come up (attempt $attempt)"
        sleep 0.3
    done
    pw_kill
    return 1
}

pw_daemons_alive() {
    local name
    for name in "${PW_DAEMONS[@]}"; do
        alive "$(pid_in "$dir/$name.pid")" || return 1
    done
}

pw_end() {
    local signal=$1 name ok=0
    for name in pipewire-pulse wireplumber pipewire; do
        end_pid "$dir/$name.pid" "$signal" || ok=1
    done
    # Sockets left by a killed server; the next start makes them anew.
    rm -f "$dir/pipewire-0" "$dir/pulse/native"
    return $ok
}

pw_kill() { pw_end KILL; }

pw_stop() {
    local ok=0
    pw_end TERM || ok=1
    end_pid "$dir/bus.pid" TERM || ok=1
    rm -f "$dir/bus"
    return $ok
}

# Sends SIGNAL to every process of the server.
signal_all() {
    local signal=$1 file pid ok=0
    case $server in
    pulse) set -- "$pulse_pidfile" ;;
    pipewire) set -- "$dir/pipewire.pid" "$dir/wireplumber.pid" "$dir/pipewire-pulse.pid" ;;
    esac
    for file in "$@"; do
        pid=$(pid_in "$file") && kill "-$signal" "$pid" 2>/dev/null || ok=1
    done
    return $ok
}

# -- commands -------------------------------------------------------------------------

case $server:$cmd in
pulse:start) pulse_start && print_env ;;
pipewire:start) pw_start && print_env ;;
pulse:stop) signal_all CONT; pulse_stop ;;
pipewire:stop) signal_all CONT; pw_stop ;;
pulse:kill) pulse_kill ;;
pipewire:kill) pw_kill ;;
*:freeze) signal_all STOP ;;
*:thaw) signal_all CONT ;;
*:env) print_env ;;
*) usage ;;
esac
