#!/usr/bin/env bash
# Makes the pictures of the README: the main window and the settings window,
# each in English and in Chinese (docs/main-window-<lang>.png,
# docs/settings-window-<lang>.png), drawn by a real X server (Xvfb) with the
# CJK fonts, so that they look as on a desktop.
#   scripts/screenshots.sh [build-dir]      (default: build/default)
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/default}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target ovatel-screenshot -j "$(bash scripts/build-jobs.sh)"
mkdir -p docs
tool="$build/app/ovatel-screenshot"
for lang in en zh; do
  QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" \
    "$tool" "$lang" "docs/main-window-$lang.png" "docs/settings-window-$lang.png"
done
echo "written: docs/main-window-{en,zh}.png docs/settings-window-{en,zh}.png"
