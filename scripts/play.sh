#!/usr/bin/env bash
# Plays the game: the window where a display is available, the headless game otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/release/canopy
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$bin" "$@"
fi
echo "No display found: playing headless."
exec "$bin" --headless "$@"
