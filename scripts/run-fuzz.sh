#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz") and runs each for a fixed
# time; fails on the first finding or crash.
#
#   scripts/run-fuzz.sh                 every target, 30 s each
#   scripts/run-fuzz.sh 3600            every target, an hour each
#   scripts/run-fuzz.sh 600 ini reply   only the named targets
#   FUZZ_RUNS=10000000 scripts/run-fuzz.sh 0 ini   a number of executions
#
# The seeds in tests/fuzz/corpus/<target> are read, never written; inputs
# found on the way go to build/fuzz/corpus/<target>, and a failing input is
# kept in build/fuzz/findings/<target>/ (replay it: build/fuzz/tests/fuzz/
# fuzz_<target> <file>).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}
shift || true
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${FUZZ_BUILD_JOBS:-4}"

bin=build/fuzz/tests/fuzz
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in "$bin"/fuzz_*; do
    [ -x "$f" ] && [ -f "$f" ] && targets+=("${f##*/fuzz_}")
  done
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
failed=()
for t in "${targets[@]}"; do
  work=build/fuzz/corpus/$t findings=build/fuzz/findings/$t
  mkdir -p "$work" "$findings"
  seeds=tests/fuzz/corpus/$t
  [ -d "$seeds" ] || seeds=""
  # Settings and language files are small: longer inputs only slow the run.
  case $t in
    ini) extra=(-max_len=1024) ;;
    language) extra=(-max_len=4096) ;;
    # A show and close of the settings window must end in bounded time.
    parasettings) extra=(-max_len=4096 -timeout=20) ;;
    secret) extra=(-max_len=512) ;;
    *) extra=() ;;
  esac
  limit=(-max_total_time="$seconds")
  [ -n "${FUZZ_RUNS:-}" ] && limit=(-runs="$FUZZ_RUNS")
  if [ -n "${FUZZ_RUNS:-}" ]; then echo "== fuzz_$t: $FUZZ_RUNS runs"; else echo "== fuzz_$t: $seconds s"; fi
  if ! "$bin/fuzz_$t" "${limit[@]}" "${extra[@]}" -print_final_stats=1 -artifact_prefix="$findings/" \
      "$work" $seeds 2>"build/fuzz/fuzz_$t.log"; then
    tail -n 40 "build/fuzz/fuzz_$t.log"
    failed+=("$t")
  else
    grep -E "stat::number_of_executed_units|Done [0-9]+ runs" "build/fuzz/fuzz_$t.log" | tail -n 2
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzzing found faults in: ${failed[*]} (inputs in build/fuzz/findings/)" >&2
  exit 1
fi
