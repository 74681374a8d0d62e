// Per-instruction execution probes that the diagnostic switches arm. The slow execution path
// runs the trace probes before it executes an instruction; the step loop runs the boot
// probes after it under VQ4K_BOOTDIAG. Apart from the panel-release experiment they only
// read the machine (registers, cycles, memory through fetchByte) and print lines.
// All probe state is process-wide: one machine steps at a time in a process.
#pragma once

#include <cstdint>
#include <cstdio>

class H8S2350Emulator;

namespace mcu {

namespace h8s_probes {

// Switch getters, read at first use and kept for the process.
uint32_t loopWatchPc();      // VQ4K_LOOPWATCH (24 bits; 0 when unset or empty)
bool panelReleaseEnabled();  // VQ4K_PANELRELEASE non-empty, not starting with '0'
bool eProbeEnabled();        // VQ4K_EPROBE non-empty, not starting with '0'
std::FILE* pcTraceFile();    // VQ4K_PCTRACE, opened at first use (nullptr when none)
uint64_t pcTraceLimit();     // VQ4K_PCTRACE_N, 0 or unset = 5,000,000
// Any of the trace switches (SP trace, RAM watch, PC trace, PC-cycle lines, E-register
// probe, register watch, loop watch) is set: the trace probes run.
bool traceSwitchSet();

// The slow path's probes for the instruction at insnPc, before it runs; instructionsExecuted
// is the decode cache's instruction counter (the loop watch's start count compares with it).
void runTraceProbes(H8S2350Emulator& cpu, uint32_t insnPc, uint64_t instructionsExecuted);
// The same in the slow path's two places: the SP trace and the panel release before the
// decode, the others after the instruction counter has advanced.
void runTraceProbesBeforeDecode(H8S2350Emulator& cpu, uint32_t insnPc);
void runTraceProbesAfterCount(H8S2350Emulator& cpu, uint32_t insnPc, uint64_t instructionsExecuted);
// The boot probes of the step loop, after an instruction (keyed by instructionStartPC);
// instructionNumber is the step loop's boot-diagnostics instruction counter.
void runBootProbes(H8S2350Emulator& cpu, uint32_t instructionNumber);

}  // namespace h8s_probes

}  // namespace mcu
