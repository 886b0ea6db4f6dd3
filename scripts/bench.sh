#!/usr/bin/env bash
# Runs every benchmark program of the release build and prints its figures, then the goals they
# are measured against. Usage: scripts/bench.sh [NAME] [BUILD_DIR]   (default build/release); NAME
# runs only NAME_bench (e.g. "store").
#
# Micro-benchmarks run three times and report median, mean and spread; the whole-game and start-up
# benchmarks launch the game as child processes and report their own medians and ratios. These
# machines are shared and noisy: read medians, and rerun when a figure looks off.
set -euo pipefail
cd "$(dirname "$0")/.."
only=
if [ $# -gt 0 ] && [ ! -d "$1" ]; then only=$1; shift; fi
build=${1:-build/release}
[ -d "$build" ] || { echo "bench: no build in $build (run: make release)" >&2; exit 2; }

failed=0
for b in "$build"/*_bench; do
  [ -x "$b" ] || continue
  name=$(basename "$b")
  [ -z "$only" ] || [ "$name" = "${only}_bench" ] || continue
  echo "== $name"
  case $name in
    autoplay_bench | startup_bench | frame_bench)
      args=(--benchmark_counters_tabular=true) ;;
    *)
      args=(--benchmark_repetitions=3 --benchmark_report_aggregates_only=true) ;;
  esac
  if ! "$b" "${args[@]}"; then
    echo "bench: $name failed" >&2
    failed=1
  fi
done

# The window benchmark: level 1's start played in the real window path (offscreen where there is no
# display), at two sizes.
if [ -z "$only" ] && [ -x "$build/canopy" ] && "$build/canopy" --help | grep -q -- --bench-frames; then
  driver=${SDL_VIDEODRIVER:-}
  [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] || driver=offscreen
  for size in 1280x720 1920x1080; do
    echo "== window level 1 $size"
    if ! SDL_VIDEODRIVER=$driver "$build/canopy" --window --bench-frames 600 --level 1 --size "$size"; then
      echo "bench: window $size failed" >&2
      failed=1
    fi
  done
fi

cat <<'EOF'

== goals
  autoplay_bench   game_per_wall >= 5000 (engine frames / 60 over wall time, one core, median), peak_MiB <= 64
  frame_bench      level 3 with the tiger chasing: p99_us <= 200; allocs_per_frame = 0 in every level
                   the gameplay scene loaded again (warm: parsed and pre-resolved files kept): p50_ms <= 2
  startup_bench    headless first_ms <= 200; window ratio <= 2 (against the bare SDL2 + GL program)
  engine_bench     component steps <= 2x the plain loop (direct calls; the virtual-call loop is shown beside);
                   sequence resume and delayed call <= 50 ns, 0 allocs
  store_bench      get/set <= 1 us; end-of-frame commit p99 <= 0.1 ms, back to back and at 60 Hz
  nav_bench, path_bench  path query p99 <= 50 us over every query (failed ones included; they are
                   also given apart) and <= 1.2x raw Detour (the Compare rows)
  window level 1   1280x720 p99 <= 16.7 ms, 1920x1080 p99 <= 33 ms; max-after-warmup <= 50 ms;
                   resident <= 400 MB; ratio (game frame to the yardstick) <= 2
EOF
exit $failed
