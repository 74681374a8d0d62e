#pragma once

// Every offset that generated code uses: fields of the register block DspRegs (generated code
// holds its address in rbx) and fields of the DSP object, given relative to the register block
// so that they are rbx-relative displacements too. Checked at compile time.

#include <cstddef>
#include <cstdint>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/registers.h"

namespace dsp56k::jitOffsets {
// ---- DspRegs ----
constexpr int32_t x = offsetof(DspRegs, x);
constexpr int32_t y = offsetof(DspRegs, y);
constexpr int32_t a = offsetof(DspRegs, a);
constexpr int32_t b = offsetof(DspRegs, b);
constexpr int32_t r0 = offsetof(DspRegs, r);
constexpr int32_t n0 = offsetof(DspRegs, n);
constexpr int32_t m0 = offsetof(DspRegs, m);
constexpr int32_t moduloMask0 = offsetof(DspRegs, moduloMask);
constexpr int32_t moduloSize0 = offsetof(DspRegs, moduloSize);
constexpr int32_t sr = offsetof(DspRegs, sr);
constexpr int32_t omr = offsetof(DspRegs, omr);
constexpr int32_t pc = offsetof(DspRegs, pc);
constexpr int32_t la = offsetof(DspRegs, la);
constexpr int32_t lc = offsetof(DspRegs, lc);
constexpr int32_t sp = offsetof(DspRegs, sp);
constexpr int32_t sc = offsetof(DspRegs, sc);
constexpr int32_t ss = offsetof(DspRegs, ss);
constexpr int32_t sz = offsetof(DspRegs, sz);
constexpr int32_t vba = offsetof(DspRegs, vba);
constexpr int32_t ep = offsetof(DspRegs, ep);

constexpr int32_t r(uint32_t i) { return r0 + 4 * static_cast<int32_t>(i & 7); }
constexpr int32_t n(uint32_t i) { return n0 + 4 * static_cast<int32_t>(i & 7); }
constexpr int32_t m(uint32_t i) { return m0 + 4 * static_cast<int32_t>(i & 7); }
constexpr int32_t moduloMask(uint32_t i) { return moduloMask0 + 4 * static_cast<int32_t>(i & 7); }
constexpr int32_t moduloSize(uint32_t i) { return moduloSize0 + 4 * static_cast<int32_t>(i & 7); }
constexpr int32_t ssEntry(uint32_t i) { return ss + 8 * static_cast<int32_t>(i & 15); }

static_assert(sizeof(DspRegs::x) == 8 && sizeof(DspRegs::a) == 8 && sizeof(DspRegs::sr) == 4);
static_assert(sizeof(DspRegs::sc) == 1 && sizeof(DspRegs::ss[0]) == 8 && sizeof(DspRegs::r[0]) == 4);
static_assert(sizeof(DspRegs::moduloMask[0]) == 4 && sizeof(DspRegs::moduloSize[0]) == 4);

// ---- the DSP object, relative to its register block ----
// DSP is not a standard-layout class (it holds references and containers); its members are
// plain data at fixed positions all the same, which is what the offsets below rely on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
constexpr std::ptrdiff_t regsInDsp = offsetof(DSP, regs);
constexpr int32_t rel(std::ptrdiff_t fieldInDsp) { return static_cast<int32_t>(fieldInDsp - regsInDsp); }

constexpr int32_t dspInstructions = rel(offsetof(DSP, instructions));
constexpr int32_t dspCycles = rel(offsetof(DSP, cycles));
constexpr int32_t dspInterruptState = rel(offsetof(DSP, interruptState));
constexpr int32_t dspLoopPassLimit = rel(offsetof(DSP, loopPassLimit));
constexpr int32_t dspBlockCycleLimit = rel(offsetof(DSP, blockCycleLimit));
constexpr int32_t dspExecHook = rel(offsetof(DSP, execHook));
constexpr int32_t dspExecPeripherals = rel(offsetof(DSP, execPeripherals));
constexpr int32_t dspEntryTable = rel(offsetof(DSP, entryTable));
constexpr int32_t dspInterruptPending = rel(offsetof(DSP, interruptPending));
constexpr int32_t dspPcCurrent = rel(offsetof(DSP, pcCurrent));
constexpr int32_t dspPeripheralsX = rel(offsetof(DSP, peripheralsX));
constexpr int32_t dspLoopPasses = rel(offsetof(DSP, loopPasses));
constexpr int32_t loopPassesPointer(uint32_t j) {
    return dspLoopPasses + static_cast<int32_t>(offsetof(DSP::LoopPassesRun, pointer)) + 8 * static_cast<int32_t>(j);
}
constexpr int32_t loopPassesStep(uint32_t j) {
    return dspLoopPasses + static_cast<int32_t>(offsetof(DSP::LoopPassesRun, step)) + 8 * static_cast<int32_t>(j);
}
constexpr int32_t loopPassesPasses = dspLoopPasses + static_cast<int32_t>(offsetof(DSP::LoopPassesRun, passes));
constexpr int32_t loopPassesSavedXmm = dspLoopPasses + static_cast<int32_t>(offsetof(DSP::LoopPassesRun, savedXmm));
constexpr int32_t loopPassesRetry = dspLoopPasses + static_cast<int32_t>(offsetof(DSP::LoopPassesRun, retry));
// the DSP object itself, as seen from its register block
constexpr int32_t dspObject = rel(0);
#pragma GCC diagnostic pop

static_assert(sizeof(DSP::instructions) == 8 && sizeof(DSP::cycles) == 8);
static_assert(sizeof(DSP::interruptState) == 4 && sizeof(DSP::interruptPending) == 4);
static_assert(sizeof(DSP::loopPassLimit) == 4 && sizeof(DSP::blockCycleLimit) == 8);
static_assert(sizeof(DSP::execHook) == 8 && sizeof(DSP::entryTable) == 8);
static_assert(sizeof(DSP::execPeripherals) == 8 && sizeof(DSP::peripheralsX) == 8);
// The fields generated code touches follow the register block in the fixed part of the object.
static_assert(dspInstructions > 0 && dspCycles > dspInstructions && dspInterruptState > dspCycles);
static_assert(dspExecHook > dspInterruptState && dspEntryTable > dspExecHook);
static_assert(dspObject < 0 && dspObject > -4096);
static_assert(dspInterruptPending > 0 && dspInterruptPending < 65536);
}  // namespace dsp56k::jitOffsets
