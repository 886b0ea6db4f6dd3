#!/usr/bin/env bash
# Runs every fuzz target for longer than CI does: scripts/fuzz.sh [SECONDS per target, default 600].
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-600}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target scene_fuzz script_fuzz store_fuzz $(ls fuzz/*_fuzz.cpp | xargs -n1 basename | sed 's/\.cpp$//' | grep -vE '^(scene|script|store)_fuzz$' || true)
for f in fuzz/*_fuzz.cpp; do
  name=$(basename "$f" .cpp)
  seeds=fuzz/corpus/${name%_fuzz}
  work=build/fuzz/fuzz-corpus/${name%_fuzz}
  mkdir -p "$work" "$seeds"
  echo "== $name ($secs s)"
  "build/fuzz/$name" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 "$work" "$seeds"
done
