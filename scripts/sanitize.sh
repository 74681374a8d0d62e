#!/usr/bin/env bash
# Builds the emulator core, its tests and the fuzz targets with clang's AddressSanitizer and
# UndefinedBehaviorSanitizer, runs the tests, then runs every fuzz target for a bounded time.
#   JOBS               parallel build and test jobs (default: all cores)
#   SAN_BUILD_DIR      build folder (default build-san)
#   VQ4K_FUZZ_SECONDS  seconds per fuzz target (default 15; 0 skips the fuzzing)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${SAN_BUILD_DIR:-build-san}"
JOBS="${JOBS:-$(nproc)}"
FUZZ_SECONDS="${VQ4K_FUZZ_SECONDS:-15}"
export CC="${SAN_CC:-clang-14}" CXX="${SAN_CXX:-clang++-14}"
# The code under test at -O1 with its assertions (a Debug build at -O1): the tests run about three
# times faster than at -O0, and every access the code makes is still checked (only an access the
# optimiser removes, such as a load whose value is unused, goes unseen). The tests' own code
# stays at -O0 (at -O1 it compiles in two thirds more time, more than its faster run saves).
# Line tables are the only debug information (the reports keep their functions, files and
# lines); the libraries are compiled in batches, the test files in batches of 16 (as in CI's
# main build) and the test programs linked by lld.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVQ4K_SANITIZE=ON -DVQ4K_CORE_ONLY=ON -DVQ4K_FUZZ=ON \
  -DCMAKE_C_FLAGS_DEBUG=-O1 -DCMAKE_CXX_FLAGS_DEBUG=-O1 -DVQ4K_TEST_OPTIMIZATION=-O0 -DVQ4K_DEBUG_INFO=lines \
  -DVQ4K_UNITY=ON -DVQ4K_TEST_UNITY_BATCH=16 -DVQ4K_TEST_LINKER=lld
cmake --build "$BUILD_DIR" -j "$JOBS"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$BUILD_DIR" --output-on-failure -j "$JOBS" --timeout 600 -LE no_sanitize

[ "$FUZZ_SECONDS" -gt 0 ] || exit 0
# The targets run side by side, JOBS at a time (each on a core of its own for its whole time);
# each one's lines are printed when it ends.
fuzz_one() {
  local target=$1 exe work seeds=()
  exe=$(find "$BUILD_DIR" -type f -name "$target" -perm -u+x | head -n 1)
  if [ -z "$exe" ]; then
    echo "[fuzz] $target: not built"
    return 1
  fi
  # A working corpus of its own, seeded from tests/fuzz/corpus/<name> when that exists.
  work="$BUILD_DIR/fuzz-work/$target"
  rm -rf "$work" && mkdir -p "$work/corpus" "$work/artifacts"
  [ -d "tests/fuzz/corpus/$target" ] && seeds=("tests/fuzz/corpus/$target")
  if ! "$exe" -max_total_time="$FUZZ_SECONDS" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
         -artifact_prefix="$work/artifacts/" "$work/corpus" "${seeds[@]}" > "$work/log.txt" 2>&1; then
    echo "[fuzz] $target FAILED (log and input in $work):"
    tail -n 40 "$work/log.txt"
    return 1
  fi
  echo "[fuzz] $target for ${FUZZ_SECONDS}s"
  grep -E "stat::number_of_executed_units|Done " "$work/log.txt" | tail -n 2 | sed "s/^/[fuzz] $target: /"
}
status=0
running=0
while read -r target; do
  [ -n "$target" ] || continue
  if [ "$running" -ge "$JOBS" ]; then
    wait -n || status=1
    running=$((running - 1))
  fi
  mkdir -p "$BUILD_DIR/fuzz-work"
  (
    rc=0
    fuzz_one "$target" > "$BUILD_DIR/fuzz-work/$target.report" 2>&1 || rc=$?
    cat "$BUILD_DIR/fuzz-work/$target.report"
    exit $rc
  ) &
  running=$((running + 1))
done < "$BUILD_DIR/fuzz_targets.txt"
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
exit $status
