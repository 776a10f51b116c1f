#!/usr/bin/env bash
# Runs the whole CTest suite in the current build directory (under the display that the caller set up).
set -uo pipefail
jobs=${1:-4}; shift || true
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$(dirname "$0")/tsan.supp}
export NO_AT_BRIDGE=1
ctest --output-on-failure -j "$jobs" "$@"
