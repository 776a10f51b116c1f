#!/usr/bin/env bash
# Runs every benchmark that the build produced; each prints its figures beside its baseline.
set -euo pipefail
build=${1:-build}
found=0
for b in "$build"/bin/bench-*; do
  [ -x "$b" ] || continue
  found=1
  echo "== $(basename "$b")"
  "$b"
  # The chain has a second run over the UDP data service.
  if [ "$(basename "$b")" = bench-chain ]; then
    echo "== bench-chain --udp"
    "$b" --udp
  fi
done
[ $found -eq 1 ] || echo "no benchmarks built"
