#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it. Without a configured
# backend (TUNORA_BACKEND_URL) it starts the development backend on 127.0.0.1 and points
# the application at it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target tunora_vantra tunora-widget dev-backend

# The desktop entry: the tunora and tnrfreeapp links and the quick actions reach this build.
program="$(pwd)/build/release/tunora_vantra"
applications="${XDG_DATA_HOME:-$HOME/.local/share}/applications"
mkdir -p "$applications"
sed "s|@PROGRAM@|$program|g" resources/tunora-vantra.desktop >"$applications/tunora-vantra.desktop.tmp"
mv "$applications/tunora-vantra.desktop.tmp" "$applications/tunora-vantra.desktop"
if command -v update-desktop-database >/dev/null; then
  update-desktop-database -q "$applications" || true
else
  echo "update-desktop-database is missing (desktop-file-utils): the links may not reach this build" >&2
fi
if command -v xdg-mime >/dev/null; then
  for scheme in tunora tnrfreeapp castivo; do
    xdg-mime default tunora-vantra.desktop "x-scheme-handler/$scheme" || true
  done
else
  echo "xdg-mime is missing (xdg-utils): the tunora, tnrfreeapp and castivo links are not registered" >&2
fi
# The icon of the desktop entry, the window and the notifications ("tunora-vantra").
icons="${XDG_DATA_HOME:-$HOME/.local/share}/icons/hicolor"
mkdir -p "$icons/scalable/apps"
cp resources/images/tunora-vantra.svg "$icons/scalable/apps/tunora-vantra.svg"
if command -v gtk-update-icon-cache >/dev/null; then gtk-update-icon-cache -q -t "$icons" || true; fi

backend_pid=""
widget_pid=""
cleanup() {
  [ -n "$backend_pid" ] && kill "$backend_pid" 2>/dev/null || true
  [ -n "$widget_pid" ] && kill "$widget_pid" 2>/dev/null || true
}
trap cleanup EXIT
if [ -z "${TUNORA_BACKEND_URL:-}" ]; then
  out=$(mktemp)
  build/release/tools/dev-backend/dev-backend --port "${TUNORA_DEV_PORT:-0}" --open >"$out" &
  backend_pid=$!
  for _ in $(seq 100); do
    # The first address the backend announces, without its trailing "/".
    TUNORA_BACKEND_URL=$(grep -o -m 1 'http://[^ ]*' "$out" | head -n 1 | sed 's|/$||' || true)
    [ -n "$TUNORA_BACKEND_URL" ] && break
    kill -0 "$backend_pid" 2>/dev/null || { echo "The development backend did not start" >&2; exit 1; }
    sleep 0.1
  done
  export TUNORA_BACKEND_URL
  # The development backend's messaging service accepts any application key.
  export TUNORA_MESSAGING_APP_KEY="${TUNORA_MESSAGING_APP_KEY:-dev-app-key}"
  echo "Development backend at $TUNORA_BACKEND_URL"
fi
# The widget process, as the system would start it beside the application.
build/release/widget/tunora-widget &
widget_pid=$!
build/release/tunora_vantra "$@"
