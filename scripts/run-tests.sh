#!/usr/bin/env bash
# Runs the whole CTest suite in the current build directory (under the display that the caller set up).
set -uo pipefail
# Every run has a session bus of its own, as a desktop has: the tray balloon and the other
# desktop services are looked for there (and not found), the same on every machine.
# Without one, GLib would start a bus per X display that outlives the run, or none at all
# where dbus-x11 is missing; the caller's own bus could hold services that a test's
# windows would then talk to.
if [ -z "${TESSALY_SESSION_BUS:-}" ]; then
  if ! command -v dbus-run-session >/dev/null; then
    echo "run-tests: dbus-run-session is missing (make setup installs dbus)" >&2
    exit 1
  fi
  export TESSALY_SESSION_BUS=1
  exec dbus-run-session -- bash "$0" "$@"
fi
jobs=${1:-4}; shift || true
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$(dirname "$0")/tsan.supp}
export NO_AT_BRIDGE=1
ctest --output-on-failure -j "$jobs" "$@"
