#!/usr/bin/env bash
# Installs the two desktop players and the tools the side-by-side measurement
# (bench/peers/side_by_side.py) needs. Only for that measurement: the build does not need them.
# Idempotent: quiet when all is there.
set -euo pipefail

PACKAGES=(
  # the two peers, started and driven as this program is
  goodvibes rhythmbox
  # Rhythmbox's MPRIS interface is one of its plugins (a recommended package)
  rhythmbox-plugins
  # a sound server with a null sink and its record/control tools
  pulseaudio pulseaudio-utils gstreamer1.0-pulseaudio
  # the shared X display, the window-mapped poll and a screenshot of what is shown
  xvfb xauth x11-utils xdotool
  # the session bus and the MPRIS play command
  dbus dbus-x11 playerctl
  # the local stream and its source
  icecast2 gstreamer1.0-tools gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  python3 python3-gi
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO="sudo"
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
