#!/usr/bin/env bash
# Runs the benchmarks of a build: bash bench/run.sh BUILD_DIR (`make bench` builds the
# `benchmarks` target first). One step per part; each leaves its JSON in
# BUILD_DIR/bench-results/ and prints a summary.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
out="$build/bench-results"
mkdir -p "$out"
python=/usr/bin/python3

# Engine: the oscillator per sample beside a bare sin loop, and one pump pass.
"$build/bin/engine_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/engine.json" --benchmark_out_format=json
"$python" bench/engine/sine_ratio.py "$out/engine.json"

# One pump pass through the sound service on SDL's dummy output: a pass that continues
# the last region beside a new player's first, which begins at a seam.
"$build/bin/pass_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/pass.json" --benchmark_out_format=json

servers=(pulse pipewire)

# Sound, on each server: 10 s of a 1000 Hz tone through the sound service at several
# output periods, beside sox, speaker-test and gst-launch on one private sound server
# (CPU of player and server, peak memory, latency), and how soon a volume step and a
# Stop are heard. Installs the peer players first.
bash bench/sound/install-peers.sh
for server in "${servers[@]}"; do
  "$python" bench/sound/tone_bench.py "$build" --server "$server" --runs 3 \
    --json "$out/sound-$server.json"
done

# Application: how long Play and a slider notification block the user-interface
# thread while a tone plays (1,000 restarts, 10,000 notifications), pump threads,
# heap and memory; through the real dialog offscreen, with the scripted sound service
# and with the real one on SDL's dummy output.
app_runtime=$(mktemp -d)
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$app_runtime" \
  "$build/bin/app_bench_scripted" --json "$out/app-scripted.json" 2>/dev/null
# A server address that answers nobody keeps the service on SDL's dummy output even on
# a desktop whose own sound server is reachable.
QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$app_runtime" SDL_AUDIODRIVER=dummy \
  PULSE_SERVER="unix:$app_runtime/no-server" \
  "$build/bin/app_bench_sdl" --json "$out/app-sdl.json" 2>/dev/null
rm -rf "$app_runtime"

# What a user pays, on each server: humbird (real window under Xvfb) beside sox,
# speaker-test and gst-launch on one private sound server: CPU of client and server per
# second of tone once it is under way, the client's wakeups per second, the start-up's
# CPU on a line of its own, and humbird's start-up times.
for server in "${servers[@]}"; do
  "$python" bench/peers/peers.py "$build/bin/humbird" --server "$server" \
    --markdown "$out/peers-$server.md"
done
