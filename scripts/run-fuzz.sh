#!/usr/bin/env bash
# Runs every fuzz target for a bounded time (default 60 s each).
set -euo pipefail
build=${1:-build/fuzz}
secs=${2:-60}
for f in "$build"/bin/fuzz-*; do
  [ -x "$f" ] || continue
  corpus="$build/corpus/$(basename "$f")"
  mkdir -p "$corpus"
  echo "== $(basename "$f") for ${secs}s"
  "$f" -max_total_time="$secs" -print_final_stats=1 "$corpus"
done
