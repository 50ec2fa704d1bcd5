#!/usr/bin/env bash
# Prints how many compile jobs this machine can carry: one per core, but no
# more than one per 1.5 GB of available memory (a Qt translation unit with
# sanitizers takes close to that), and at least one.
set -euo pipefail
cores=$(nproc)
avail_kb=$(awk '/^MemAvailable:/ { print $2; exit }' /proc/meminfo 2>/dev/null || true)
jobs=$cores
if [ -n "${avail_kb:-}" ]; then
  by_mem=$(( avail_kb / 1572864 ))
  [ "$by_mem" -lt "$jobs" ] && jobs=$by_mem
fi
[ "$jobs" -lt 1 ] && jobs=1
echo "$jobs"
