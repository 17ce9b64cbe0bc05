#!/usr/bin/env bash
# Installs every Debian package the project needs, and any named as arguments (the
# side-by-side measurement's, scripts/setup-peers.sh). Idempotent: quiet when all is there.
set -euo pipefail

PACKAGES=(
  # toolchain
  build-essential cmake ninja-build pkg-config ccache git lld
  # the fuzz preset: clang and its libFuzzer runtime
  clang libclang-rt-dev
  # foundation, store, net
  libsimdjson-dev libplist-dev libicu-dev libsqlite3-dev libcurl4-openssl-dev libssl-dev
  libxml2-dev libsystemd-dev
  # audio, speech
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base
  gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav gstreamer1.0-tools
  libespeak-ng-dev
  # drawing, window, images
  libcairo2-dev libpango1.0-dev libsdl2-dev librsvg2-dev librlottie-dev libwebp-dev
  libjpeg-dev libpng-dev libgif-dev fonts-dejavu-core adwaita-icon-theme
  # D-Bus
  libsdbus-c++-dev dbus playerctl
  # servers, tests, benchmarks
  libcpp-httplib-dev libgtest-dev libgmock-dev libbenchmark-dev openssl
  # a real streaming server for the live-stream tests
  icecast2
  # a private X display, X input and screenshots for the window and program tests
  xvfb xauth libx11-dev libxtst-dev
  # colour emoji beside the application's fonts
  fonts-noto-color-emoji
  # desktop integration: scheme registration and the desktop entry's check
  xdg-utils desktop-file-utils
  # the end-to-end tests change the development backend's faults over HTTP
  curl
)
PACKAGES+=("$@")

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
