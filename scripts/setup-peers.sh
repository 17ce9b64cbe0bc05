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

exec bash "$(dirname "$0")/setup.sh" "${PACKAGES[@]}"
