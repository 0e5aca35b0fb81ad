#!/usr/bin/env bash
# Installs the Debian packages Humbird needs, and only those that are missing:
#   install-deps.sh run    what building and running the program needs (make run)
#   install-deps.sh        that and everything the suite, the sanitizers, the fuzzers,
#                          the benchmarks and the package's checks need (make test)
# Asks dpkg once; does nothing more when every package is there. Needs root, or sudo,
# to install. While another package manager (unattended upgrades) holds the lock, it
# waits up to $HUMBIRD_APT_WAIT seconds (600) instead of failing.
set -euo pipefail

# Building and running the program. One line per need: a package goes on its line.
run_packages=(
  # the compiler and build tools, and Debian's build flags (dpkg-buildflags)
  cmake make g++ pkgconf dpkg-dev
  # the libraries the program links
  qt6-base-dev libsdl2-dev libpulse-dev libpipewire-0.3-dev
  # F1: the desktop's opener of the help page
  xdg-utils
)

# The rest of `make test` and the other make targets.
test_packages=(
  # unit tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # fuzzing and sanitizer runtimes
  clang libclang-rt-14-dev
  # legible widgets offscreen and under X
  fonts-dejavu-core
  # the end-to-end desktop: X server, input events, a window manager, a Wayland
  # compositor, the session bus
  xvfb xauth xdotool x11-utils imagemagick openbox wmctrl weston qt6-wayland dbus
  # the benchmarks' own pointer clicks and key presses (XTEST)
  libx11-6 libxtst6
  # both sound servers people run: PulseAudio, and PipeWire with WirePlumber and its
  # PulseAudio service
  pulseaudio pulseaudio-utils pipewire pipewire-pulse wireplumber
  # the screen readers' bus, and a screen reader (Orca, speaking through
  # speech-dispatcher's dummy output)
  at-spi2-core python3-pyatspi gir1.2-atspi-2.0 orca speech-dispatcher
  # analysis and checks; the man page read as text
  python3 python3-numpy libxml2-utils desktop-file-utils man-db
  # packaging, and Debian's and AppStream's judges of the package
  file lintian appstream
)

case "${1:-test}" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [run|test]" >&2; exit 2 ;;
esac

# One question to dpkg for every package; those it does not list as installed are
# missing (a package it has never heard of is not listed at all).
declare -A installed=()
while read -r status name; do
  [ "$status" = ii ] && installed[$name]=1
done < <(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
  [ -n "${installed[$p]:-}" ] || missing+=("$p")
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

wait_s=${HUMBIRD_APT_WAIT:-600}
export DEBIAN_FRONTEND=noninteractive

# apt-get update waits for no lock of its own: it is tried again while the package lists
# are locked, up to wait_s.
update() {
  local deadline=$((SECONDS + wait_s)) said=0 out
  while :; do
    if out=$("${sudo[@]}" apt-get -o DPkg::Lock::Timeout="$wait_s" update -q 2>&1); then
      return 0
    fi
    if ! grep -q 'Could not get lock' <<<"$out" || [ $SECONDS -ge $deadline ]; then
      printf '%s\n' "$out" >&2
      return 1
    fi
    if [ $said -eq 0 ]; then
      echo "Waiting for the package manager, busy elsewhere (up to ${wait_s} s)..."
      said=1
    fi
    sleep 3
  done
}

echo "Installing: ${missing[*]}"
echo "Updating the package lists..."
update
"${sudo[@]}" apt-get -o DPkg::Lock::Timeout="$wait_s" install -y -q --no-install-recommends "${missing[@]}" </dev/null
