#!/usr/bin/env bash
# The private PulseAudio of private-sound.sh, under its former name:
#   private-pulse.sh start|stop|kill|env DIR   =   private-sound.sh pulse start|stop|kill|env DIR
exec bash "$(dirname "${BASH_SOURCE[0]}")/private-sound.sh" pulse "$@"
