#!/usr/bin/env bash
# Installs what the build, the tests and the windows need, once. Quiet when all is present.
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config
          libgtest-dev libgmock-dev libbenchmark-dev
          libwxgtk3.2-dev libgtk-3-dev libsodium-dev xvfb xauth x11-utils xdotool imagemagick fonts-wqy-microhei
          openbox trayer dbus dbus-x11)
case "${1:-}" in
  --fuzz) packages+=(clang libclang-rt-14-dev) ;;
  --threads) packages+=(clang) ;;   # make check-threads
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
