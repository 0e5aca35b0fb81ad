#!/usr/bin/env bash
# A private PulseAudio server with one null sink ("nullsink", 44100 Hz stereo), for
# tests and benchmarks on machines with no sound card and no desktop.
#
#   private-pulse.sh start DIR   start it (DIR becomes its 0700 runtime folder), wait
#                                until it answers, print `export` lines for `eval`
#   private-pulse.sh stop DIR    stop it and wait until it is gone
#   private-pulse.sh kill DIR    end it abruptly (SIGKILL), as a crash would
#   private-pulse.sh env DIR     print the `export` lines only
#
# Clients must share XDG_RUNTIME_DIR, HOME and PULSE_SERVER with the server, hence the
# exports. Every command is idempotent and prints nothing but the exports; failure is
# reported by the exit status (details in DIR/pulse.log).
set -u

usage() { echo "usage: $0 start|stop|kill|env DIR" >&2; exit 2; }
[ $# -eq 2 ] || usage
cmd=$1
dir=$2
mkdir -p "$dir" || exit 1
dir=$(cd "$dir" && pwd) || exit 1
chmod 0700 "$dir"
mkdir -p "$dir/home"

export XDG_RUNTIME_DIR="$dir"
export HOME="$dir/home"
export PULSE_SERVER="unix:$dir/pulse/native"
unset PULSE_RUNTIME_PATH PULSE_STATE_PATH PULSE_CONFIG_PATH

pidfile="$dir/pulse/pid"

print_env() {
    printf 'export XDG_RUNTIME_DIR=%q\n' "$XDG_RUNTIME_DIR"
    printf 'export PULSE_SERVER=%q\n' "$PULSE_SERVER"
    printf 'export HOME=%q\n' "$HOME"
}

answers() { timeout 2 pactl info >/dev/null 2>&1; }
running() { pulseaudio --check >/dev/null 2>&1; }

# Polls CHECK every 50 ms for up to SECONDS; true as soon as it holds.
wait_for() {
    local check=$1 seconds=$2 i
    for ((i = 0; i < seconds * 20; i++)); do
        $check && return 0
        sleep 0.05
    done
    return 1
}
gone() { ! running; }

server_pid() {
    local pid
    pid=$(cat "$pidfile" 2>/dev/null) || return 1
    [[ $pid =~ ^[0-9]+$ ]] || return 1
    echo "$pid"
}

# True while PID is a live (not zombie) process.
alive() {
    local state
    state=$(ps -o stat= -p "$1" 2>/dev/null) || return 1
    [[ $state != Z* ]]
}

start() {
    if answers; then
        print_env
        return 0
    fi
    # A server killed a moment ago may leave its pid file behind; it would refuse to start.
    if ! running; then
        rm -f "$pidfile"
    fi
    cat >"$dir/pulse.pa" <<'EOF'
load-module module-native-protocol-unix auth-anonymous=1
load-module module-null-sink sink_name=nullsink norewinds=1 rate=44100 channels=2
set-default-sink nullsink
EOF
    local attempt
    for attempt in 1 2 3; do
        pulseaudio --daemonize=yes --exit-idle-time=-1 --system=false -n -F "$dir/pulse.pa" \
            --log-target=file:"$dir/pulse.log" </dev/null >/dev/null 2>&1
        if wait_for answers 5; then
            print_env
            return 0
        fi
        rm -f "$pidfile"
        sleep 0.5
    done
    return 1
}

stop() {
    if answers; then
        timeout 2 pactl exit >/dev/null 2>&1
    fi
    wait_for gone 5 && { rm -f "$pidfile"; return 0; }
    kill_server
}

kill_server() {
    local pid
    if pid=$(server_pid) && alive "$pid"; then
        kill -9 "$pid" 2>/dev/null
        local i
        for ((i = 0; i < 100; i++)); do
            alive "$pid" || break
            sleep 0.05
        done
    fi
    rm -f "$pidfile"
    rm -f "$dir/pulse/native"
    gone
}

case $cmd in
start) start ;;
stop) stop ;;
kill) kill_server ;;
env) print_env ;;
*) usage ;;
esac
