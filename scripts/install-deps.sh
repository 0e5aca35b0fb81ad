#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Humbird need.
# Does nothing when they are all present. Needs root, or sudo, to install.
set -euo pipefail

packages=(
  # build
  cmake make g++ pkgconf qt6-base-dev libsdl2-dev libpulse-dev libpipewire-0.3-dev
  # unit tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzing and sanitizer runtimes
  clang libclang-rt-14-dev
  # legible widgets offscreen and under X
  fonts-dejavu-core
  # the end-to-end desktop stack: X server, input events, both sound servers people
  # run (PulseAudio, and PipeWire with WirePlumber and its PulseAudio service on a
  # private session bus), a window manager, a Wayland compositor, the screen readers' bus
  xvfb xauth xdotool x11-utils imagemagick pulseaudio pulseaudio-utils xdg-utils
  pipewire pipewire-pulse wireplumber dbus openbox wmctrl weston qt6-wayland
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0
  # analysis and checks; the man page read as text
  python3 python3-numpy libxml2-utils desktop-file-utils man-db
  # packaging, and Debian's and AppStream's judges of the package
  dpkg-dev file lintian appstream
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "Humbird needs these Debian packages: ${missing[*]}" >&2
  echo "Install them as root: apt-get install ${missing[*]}" >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
