#!/usr/bin/env bash
# Runs every fuzz target for longer than CI does, side by side, each with its format's dictionary
# (fuzz/NAME.dict) from the kept corpus; an hours-long run is fine (scripts/fuzz.sh 14400).
#   scripts/fuzz.sh [SECONDS per target, default 600]
# New inputs collect in build/fuzz/fuzz-corpus/NAME; at the end the ones that reach new code are
# merged into the kept corpus fuzz/corpus/NAME (commit them). Crashes are written to
# build/fuzz/artifacts/ and make the script exit 1.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-600}
if ! [[ "$secs" =~ ^[0-9]+$ ]]; then
  echo "fuzz.sh: SECONDS must be a whole number, got '$secs'" >&2
  exit 2
fi
cmake --preset fuzz >/dev/null
targets=$(ls fuzz/*_fuzz.cpp | xargs -n1 basename | sed 's/\.cpp$//')
cmake --build --preset fuzz --target $targets
mkdir -p build/fuzz/artifacts
pids=()
for name in $targets; do
  corpus=${name%_fuzz}
  work=build/fuzz/fuzz-corpus/$corpus
  mkdir -p "$work" "fuzz/corpus/$corpus"
  dict=()
  [ -f "fuzz/$corpus.dict" ] && dict=(-dict="fuzz/$corpus.dict")
  echo "== $name ($secs s)"
  "build/fuzz/$name" -max_total_time="$secs" -timeout=60 -rss_limit_mb=2048 "${dict[@]}" \
    -artifact_prefix=build/fuzz/artifacts/"$corpus"- "$work" "fuzz/corpus/$corpus" \
    >"build/fuzz/$name.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for name in $targets; do
  corpus=${name%_fuzz}
  tail -n 3 "build/fuzz/$name.log" | sed "s/^/$name: /"
  "build/fuzz/$name" -merge=1 "fuzz/corpus/$corpus" "build/fuzz/fuzz-corpus/$corpus" >/dev/null 2>&1 || true
done
[ $status -eq 0 ] || echo "fuzz.sh: a target failed; see build/fuzz/*.log and build/fuzz/artifacts/" >&2
exit $status
