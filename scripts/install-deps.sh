#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need,
# only those that are missing.
set -euo pipefail
PKGS=(
  g++ cmake ninja-build pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libqt6serialport6-dev qt6-tools-dev qt6-tools-dev-tools libgl-dev
  libsimpleini-dev libcups2-dev libudev-dev libsodium-dev
  libgtest-dev libgmock-dev googletest
  cups-daemon cups-client umockdev libumockdev-dev
  xvfb xauth fonts-noto-cjk fonts-dejavu-core
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fi
