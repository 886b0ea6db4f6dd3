#!/usr/bin/env bash
# Plays the game: the window where a display is available; with no display it says so and lets
# the bot play a fresh install instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/release/canopy
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || [ "${SDL_VIDEODRIVER:-}" = "offscreen" ]; then
  exec "$bin" "$@"
fi
echo "No display found: running the autoplay instead of the window."
exec "$bin" --headless --autoplay "$@"
