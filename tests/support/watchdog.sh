#!/usr/bin/env bash
# The clean-up of one run of the desktop harness or of a sound test, and its only one.
#
#   watchdog.sh OWNER RUNTIME SERVER FOLDER
#
# Prints its own pid, then waits until process OWNER has ended (however it ended) or
# the watchdog is sent SIGTERM (the owner closing its run), and then: stops the private
# sound server SERVER (pulse, pipewire, or empty for none) of runtime folder RUNTIME,
# ends every process whose environment names RUNTIME as XDG_RUNTIME_DIR (what the run
# started and what those started in turn, daemons in sessions of their own included),
# and removes FOLDER (empty: nothing is removed). It exits once all that is done.
#
# Start it detached (setsid), so that a kill of the owner's process group spares it.
set -u
[ $# -eq 4 ] || { echo "usage: $0 OWNER RUNTIME SERVER FOLDER" >&2; exit 2; }
owner=$1 runtime=$2 server=$3 folder=$4
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

echo $$
exec </dev/null >/dev/null 2>&1

closing=
trap 'closing=1' TERM
while [ -z "$closing" ] && kill -0 "$owner" 2>/dev/null; do
    sleep 0.2 &
    wait $!
done
trap '' TERM

if [ -n "$server" ]; then
    bash "$here/private-sound.sh" "$server" stop "$runtime"
fi
for environ in $(grep -lzFx -- "XDG_RUNTIME_DIR=$runtime" /proc/[0-9]*/environ 2>/dev/null); do
    pid=${environ#/proc/} pid=${pid%/environ}
    [ "$pid" = $$ ] || kill -KILL "$pid" 2>/dev/null
done
if [ -n "$folder" ]; then
    rm -rf "$folder"
fi
exit 0
