#!/usr/bin/env bash
# Host instructions per MAC of the heavy program's MAC loop (bench/machine/mac_loop.h), by
# hand: what mac_loop_bench and heavy_render_bench do for themselves, with the callgrind
# profiles kept for a look at where the instructions go.
#
#   bench/machine/mac_loop_cost.sh [build folder, default build] [passes, default 1000]
#
# For each form (modulo, linear) the recompiled loop runs under callgrind for n and 2n
# passes of 451 MACs; the difference of the two instruction totals over the difference of
# the DSP instructions the runs report (458 a pass, 451 of them MACs) leaves out start-up,
# compilation and teardown. The profiles stay in the build folder as
# callgrind.mac_loop.<form>.<passes>; the generated code shows there as code without a file
# (callgrind_annotate --auto=no lists its addresses; VQ4K_BENCHLISTING=1 mac_loop_bench
# prints the recompiler's listing of the same blocks).
set -euo pipefail
build="${1:-build}"
passes="${2:-1000}"
bench="$build/bench/machine/mac_loop_bench"
[ -x "$bench" ] || { echo "mac_loop_cost: $bench is not built (ninja -C $build mac_loop_bench)" >&2; exit 2; }
command -v valgrind > /dev/null || { echo "mac_loop_cost: valgrind is not installed" >&2; exit 2; }

count() {  # form passes -> "host_instructions dsp_instructions"
  local out="$build/callgrind.mac_loop.$1.$2"
  local dsp host
  dsp=$(valgrind --tool=callgrind --callgrind-out-file="$out" --log-file="$out.log" \
          "$bench" --run "$1" recompiler "$2" | sed -n 's/^dsp_instructions=//p')
  host=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$out.log")
  [ -n "$dsp" ] && [ -n "$host" ] || { echo "mac_loop_cost: the run of $1 for $2 passes gave no count" >&2; exit 1; }
  echo "$host $dsp"
}

for form in modulo linear; do
  read -r h1 d1 <<< "$(count "$form" "$passes")"
  read -r h2 d2 <<< "$(count "$form" $((2 * passes)))"
  awk -v f="$form" -v h1="$h1" -v d1="$d1" -v h2="$h2" -v d2="$d2" 'BEGIN {
    per = (h2 - h1) / (d2 - d1);
    printf "%s: %.1f host instructions per DSP instruction, %.1f per MAC\n", f, per, per * 458 / 451 }'
done
