#!/usr/bin/env bash
# Runs every benchmark program and prints its figures.
set -euo pipefail
cd "$(dirname "$0")/.."
for b in build/release/*_bench; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
done
