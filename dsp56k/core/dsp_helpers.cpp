// Address generation of the interpreter's effective-address forms, the DEBUG entry, the
// bit-field bodies (EXTRACT, EXTRACTU, INSERT) and the accumulator helpers that the core keeps.

#include <limits>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/logging.h"
#include "dsp56k/core/threads.h"

namespace dsp56k {
namespace {
constexpr int64_t g_mostNegative = std::numeric_limits<int64_t>::min();

int64_t negate(int64_t v) { return asSigned(0 - asUnsigned(v)); }
}  // namespace

// ---- address generation (postUpdateMM, effectiveAddressMMMRRR and fetchExtensionWord are
// inline in dsp.h) ----

TWord DSP::offsetRn(uint32_t index, int32_t step) const { return aguOffsetRn(regs, index, step); }

// ---- DEBUG ----

void DSP::op_Debug() {
    DSP56K_LOG_AT(238, "Entering DEBUG mode");
    if (debugger)
        debugger->onDebug();
    else
        debugBreakIfDebuggerPresent();
}

void DSP56K_HOSTCALL execDebugHost(DSP* dsp, uint32_t) { dsp->op_Debug(); }

// ---- bit fields ----

BitFieldControl DSP::decodeBitFieldControl(TWord control, bool fromRegister) const {
    return dsp56k::decodeBitFieldControl(control, (regs.sr & SR_SA) != 0, fromRegister);
}

namespace {
// Stores the result in D; C and V cleared, Z from the result, E, U and N deferred with it.
int64_t storeBitField(DspRegisterFile& rf, uint32_t dst, int64_t result) {
    rf.acc(dst & 1) = result;
    LazyCcr& ccr = rf.lazyCcr();
    rf.setCcrRaw(SR_C | SR_V, false);
    rf.setCcrRaw(SR_Z, result == 0);
    ccr.index = static_cast<uint8_t>(dst & 1);
    ccr.result = result;
    ccr.dirty = (ccr.dirty & ~0x07u) | 0x38u;
    return result;
}
}  // namespace

int64_t DSP::alu_extract(uint32_t dst, uint32_t src, TWord control, bool fromRegister) {
    const bool sa = (regs.sr & SR_SA) != 0;
    return storeBitField(regFile, dst,
                         bitFieldExtract(regFile.acc(src & 1), decodeBitFieldControl(control, fromRegister), true, sa));
}

int64_t DSP::alu_extractu(uint32_t dst, uint32_t src, TWord control, bool fromRegister) {
    const bool sa = (regs.sr & SR_SA) != 0;
    return storeBitField(
        regFile, dst, bitFieldExtract(regFile.acc(src & 1), decodeBitFieldControl(control, fromRegister), false, sa));
}

int64_t DSP::alu_insert(uint32_t dst, TWord source, TWord control, bool fromRegister) {
    const bool sa = (regs.sr & SR_SA) != 0;
    return storeBitField(
        regFile, dst,
        bitFieldInsert(regFile.acc(dst & 1), source & g_mask24, decodeBitFieldControl(control, fromRegister), sa));
}

int64_t DSP56K_HOSTCALL execBitFieldHost(DSP* dsp, uint32_t control, uint32_t packed) {
    const uint32_t operation = packed & 3;
    const bool fromRegister = (packed & 4) != 0;
    const uint32_t dst = (packed >> 3) & 1;
    const uint32_t src = (packed >> 4) & 1;
    if (fromRegister) control = dsp->readSSS((packed >> 8) & 7);
    switch (operation) {
        case 0: return dsp->alu_extract(dst, src, control, fromRegister);
        case 1: return dsp->alu_extractu(dst, src, control, fromRegister);
        default: return dsp->alu_insert(dst, dsp->readQQQ((packed >> 5) & 7), control, fromRegister);
    }
}

// ---- accumulator helpers ----

// Common ending of ABS and NEG: Z, V (with L) for the most negative value, SM saturation,
// store, E, U and N deferred.
void DSP::alu_storeNegation(uint32_t index, int64_t r) {
    regFile.setCcr(SR_Z, r == 0);
    const bool v = r == g_mostNegative;
    regFile.setCcr(SR_V, v);
    if (v) regFile.setCcr(SR_L, true);
    if (regs.sr & SR_SM) regFile.saturateArithmeticL(r);
    regFile.acc(index & 1) = r;
    regFile.setLazyCcr(index & 1, r, 0xB8);
}

void DSP::alu_abs(uint32_t index) {
    const int64_t d = regFile.acc(index & 1);
    alu_storeNegation(index, d < 0 ? negate(d) : d);
}

void DSP::alu_neg(uint32_t index) { alu_storeNegation(index, negate(regFile.acc(index & 1))); }

void DSP::alu_not(uint32_t index) {
    int64_t& d = regFile.acc(index & 1);
    const uint32_t a1 = (~acc1(d)) & g_mask24;
    d = setAcc1(d, a1);
    regFile.setCcr(SR_N, (a1 & 0x800000) != 0);
    regFile.setCcr(SR_Z, a1 == 0);
    regFile.setCcr(SR_V, false);
}

void DSP::aluCompare(uint32_t index, int64_t operandShifted, bool magnitude) {
    int64_t a = regFile.acc(index & 1);
    int64_t b = operandShifted;
    if (magnitude) {
        a = a < 0 ? negate(a) : a;
        b = b < 0 ? negate(b) : b;
    }
    const int64_t diff = asSigned(asUnsigned(a) - asUnsigned(b));
    const bool overflow = !magnitude && (((a ^ b) & (a ^ diff)) < 0);
    regFile.setCcr(SR_Z, diff == 0);
    regFile.setCcr(SR_V, overflow);
    if (overflow) regFile.setCcr(SR_L, true);
    regFile.setCcr(SR_C, asUnsigned(a) < asUnsigned(b));
    regFile.setLazyCcr(index & 1, diff, 0x38);
}

// TST: the comparison with 0 (Z from D, V clear, C and L kept, E, U and N deferred with D as
// the result), written out: it runs in most loops.
void DSP::alu_tst(uint32_t index) {
    const int64_t d = regFile.acc(index & 1);
    regs.sr = (regs.sr & ~(SR_Z | SR_V)) | (d == 0 ? SR_Z : 0u);
    lazyCcr.index = static_cast<uint8_t>(index & 1);
    lazyCcr.result = d;
    lazyCcr.dirty = SR_E | SR_U | SR_N;
}
}  // namespace dsp56k
