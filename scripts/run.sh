#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it. Without a configured
# backend (TUNORA_BACKEND_URL) it starts the development backend on 127.0.0.1 and points
# the application at it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release --target tunora_vantra dev-backend

backend_pid=""
cleanup() { [ -n "$backend_pid" ] && kill "$backend_pid" 2>/dev/null || true; }
trap cleanup EXIT
if [ -z "${TUNORA_BACKEND_URL:-}" ]; then
  out=$(mktemp)
  build/release/tools/dev-backend/dev-backend --port "${TUNORA_DEV_PORT:-0}" --open >"$out" &
  backend_pid=$!
  for _ in $(seq 100); do
    TUNORA_BACKEND_URL=$(head -n 1 "$out")
    [ -n "$TUNORA_BACKEND_URL" ] && break
    kill -0 "$backend_pid" 2>/dev/null || { echo "The development backend did not start" >&2; exit 1; }
    sleep 0.1
  done
  export TUNORA_BACKEND_URL
  echo "Development backend at $TUNORA_BACKEND_URL"
fi
build/release/tunora_vantra "$@"
