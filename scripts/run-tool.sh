#!/usr/bin/env bash
# Installs what is missing, builds the tool (only the program and what it
# links) and starts it. The built program is build/default/app/ovatel; it can
# be started again from there without this script.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset default
cmake --build --preset default --target ovatel -j "$(bash scripts/build-jobs.sh)"
exec ./build/default/app/ovatel
