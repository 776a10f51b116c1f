#!/usr/bin/env bash
# Runs every fuzz target for a bounded time (default 60 s each), starting from its seeds
# in fuzz/seeds/<target> when there are any. Inputs that crash or hang a target are kept
# in <build>/artifacts/<target>-crash-... (or -timeout-, -oom-); the first stops the run.
set -euo pipefail
build=$(cd "${1:-build/fuzz}" && pwd)
secs=${2:-60}
seeds_root="$(cd "$(dirname "$0")/.." && pwd)/fuzz/seeds"
mkdir -p "$build/artifacts"
for f in "$build"/bin/fuzz-*; do
  [ -x "$f" ] || continue
  name=$(basename "$f")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  dirs=("$corpus")
  [ -d "$seeds_root/$name" ] && dirs+=("$seeds_root/$name")
  echo "== $name for ${secs}s"
  "$f" -max_total_time="$secs" -timeout=10 -print_final_stats=1 -artifact_prefix="$build/artifacts/$name-" "${dirs[@]}"
done
