#!/usr/bin/env bash
# Soaks the release build with random input: an hour of game time by default, every level, the
# menus and the ads; ends with the time covered in each place. A run longer than an hour fails when
# the game ends more than 2 MB above its resident memory after the first hour.
#   scripts/soak.sh [DURATION] [SEED]     DURATION like 3600, 90m or 2h (default 1h), SEED default 1
#   scripts/soak.sh long [SEED]           100 hours of game time (a few minutes of wall time)
# CANOPY_BUILD_DIR picks another build directory (default build/release, built when missing).
set -euo pipefail
cd "$(dirname "$0")/.."
duration="${1:-1h}"
seed="${2:-1}"
[ "$duration" = long ] && duration=100h
if ! [[ "$duration" =~ ^[0-9]+(\.[0-9]+)?[smh]?$ ]]; then
  echo "soak.sh: DURATION must be seconds or a number with s, m or h (like 90m), got '$duration'" >&2
  exit 2
fi
if ! [[ "$seed" =~ ^[0-9]+$ ]]; then
  echo "soak.sh: SEED must be a whole number, got '$seed'" >&2
  exit 2
fi
build="${CANOPY_BUILD_DIR:-build/release}"
if [ ! -x "$build/canopy" ]; then
  cmake --preset release >/dev/null
  cmake --build --preset release --target canopy
fi
start=$(date +%s)
status=0
"$build/canopy" --headless --random-input --duration "$duration" --seed "$seed" || status=$?
echo "soak.sh: $(($(date +%s) - start)) s of wall time, status $status"
exit $status
