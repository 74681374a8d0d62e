#!/usr/bin/env bash
# ThreadSanitizer build of the host input paths: MIDI in and out, the panel inputs and the
# LED duty snapshots, each exercised by a host thread against the stepping thread. Only the
# test programs of these paths are built and run.
#   JOBS            parallel build jobs (default: all cores)
#   TSAN_BUILD_DIR  build folder (default build-tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${TSAN_BUILD_DIR:-build-tsan}"
JOBS="${JOBS:-$(nproc)}"
export CC="${TSAN_CC:-clang-14}" CXX="${TSAN_CXX:-clang++-14}"
TESTS=(core_board_host_inputs_test core_board_sci1_midi_test core_board_ports_test)
# At -O1 rather than -O2 (ThreadSanitizer checks the accesses the compiled code makes at either
# level): the MCU's many handler forms compile in a sixth less time.
cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVQ4K_TSAN=ON -DVQ4K_CORE_ONLY=ON -DVQ4K_TESTS_PER_FILE=ON \
  "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g -DNDEBUG" "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g -DNDEBUG" \
  -DVQ4K_DEBUG_INFO=lines -DVQ4K_UNITY=ON -DVQ4K_TEST_LINKER=lld \
  -DVQ4K_BUILD_BENCH=OFF
cmake --build "$BUILD_DIR" -j "$JOBS" --target "${TESTS[@]}"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
# Each test case in a process of its own, as CTest runs them (switches are read once per
# process), JOBS of them at a time.
out_dir=$(mktemp -d)
trap 'rm -rf "$out_dir"' EXIT
run_case() {
  local t=$1 name=$2 log=$3
  if ! (cd "$BUILD_DIR/tests/core/board" && "./$t" --gtest_filter="$name" > "$log" 2>&1); then
    echo "[tsan] $t $name FAILED:"
    tail -n 60 "$log"
    return 1
  fi
}
status=0
cases=0
running=0
for t in "${TESTS[@]}"; do
  "$BUILD_DIR/tests/core/board/$t" --gtest_list_tests > "$out_dir/$t.list"
  suite=""
  while IFS= read -r line; do
    case "$line" in
      " "*) name="${suite}${line## }"; name="${name%% *}" ;;
      *) suite="${line%% *}"; continue ;;
    esac
    cases=$((cases + 1))
    if [ "$running" -ge "$JOBS" ]; then
      wait -n || status=1
      running=$((running - 1))
    fi
    run_case "$t" "$name" "$out_dir/$cases.log" &
    running=$((running + 1))
  done < "$out_dir/$t.list"
done
while [ "$running" -gt 0 ]; do
  wait -n || status=1
  running=$((running - 1))
done
echo "[tsan] $cases test cases, $([ $status -eq 0 ] && echo "no race found" || echo "FAILURES above")"
exit $status
