#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing need,
# only those that are missing. When everything is there it prints nothing,
# runs no apt-get and asks for no password.
#
# Every name below is a real package (not a virtual one that dpkg never
# reports as installed): Qt SerialPort's headers are in qt6-serialport-dev,
# Qt's own translations (message-box and dialog buttons in Chinese) in
# qt6-translations-l10n; the start-up bench's X client library (xcb) in
# libxcb1-dev.
set -euo pipefail
PKGS=(
  g++ cmake ninja-build pkg-config clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools qt6-serialport-dev qt6-tools-dev qt6-tools-dev-tools libgl-dev
  qt6-translations-l10n
  libcups2-dev libudev-dev libsodium-dev
  libgtest-dev libgmock-dev googletest
  cups-daemon cups-client umockdev libumockdev-dev
  xvfb xauth libxcb1-dev fonts-noto-cjk fonts-dejavu-core
)
missing=()
for p in "${PKGS[@]}"; do
  status=$(dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null || true)
  case "$status" in
    *"install ok installed"*) ;;
    *) missing+=("$p") ;;
  esac
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-deps: installing ${missing[*]}"
  SUDO=()
  [ "$(id -u)" -eq 0 ] || SUDO=(sudo)
  "${SUDO[@]}" apt-get update
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi
