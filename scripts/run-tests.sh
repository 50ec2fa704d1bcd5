#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the default build,
# then the AddressSanitizer + UndefinedBehaviorSanitizer build, then every
# fuzz target for a short time (FUZZ_SECONDS, 30 s each by default).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(bash scripts/build-jobs.sh)
for preset in default asan; do
  cmake --preset "$preset"
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset"
done
bash scripts/run-fuzz.sh "${FUZZ_SECONDS:-30}"
