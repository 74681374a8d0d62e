// Transfers between data-ALU registers: CLR, TFR, Tcc (three forms) and NOP.

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
// CLR D: D = 0; Z and U set, V, N and E cleared; C and L keep their values.
void JitOps::op_Clr(TWord op) {
    m_dspRegFile.clearALU(field<Clr, Field_d>(op));
    ccr_clearBits(ccr::V | ccr::N | ccr::E);
    ccr_setBits(ccr::Z | ccr::U);
}

// TFR S,D: D = S in accumulator form, straight into D's register; no CCR bit changes.
void JitOps::op_Tfr(TWord op) {
    const uint32_t d = field<Tfr, Field_d>(op);
    AluRegHandle h(m_block, d, false, true);
    readJJJ(h.get(), field<Tfr, Field_JJJ>(op), d ^ 1);
}

void JitOps::op_Nop(TWord) {}

// ---- Tcc: one condition, one or two conditional moves ----

void JitOps::op_Tcc_S1D1(TWord op) {
    const uint32_t d = field<Tcc_S1D1, Field_d>(op);
    DspValue s = getJJJ(field<Tcc_S1D1, Field_JJJ>(op), d ^ 1);
    AluRegHandle h(m_block, d, true, true);
    const x86::Gpq r = h.get();
    const uint32_t c = hostConditionFor(conditionField(Tcc_S1D1, op));
    m_asm.cmov(static_cast<x86::CondCode>(c), r, s.r64());
}

void JitOps::op_Tcc_S1D1S2D2(TWord op) {
    const uint32_t d = field<Tcc_S1D1S2D2, Field_d>(op);
    DspValue s = getJJJ(field<Tcc_S1D1S2D2, Field_JJJ>(op), d ^ 1);
    AluRegHandle h(m_block, d, true, true);
    const x86::Gpq r = h.get();
    DspValue src(m_block, slot::r(field<Tcc_S1D1S2D2, Field_ttt>(op)), true, false);
    DspValue dst(m_block, slot::r(field<Tcc_S1D1S2D2, Field_TTT>(op)), true, true);
    const uint32_t c = hostConditionFor(conditionField(Tcc_S1D1S2D2, op));
    m_asm.cmov(static_cast<x86::CondCode>(c), r, s.r64());
    m_asm.cmov(static_cast<x86::CondCode>(c), dst.r32(), src.r32());
}

void JitOps::op_Tcc_S2D2(TWord op) {
    const uint32_t ttt = field<Tcc_S2D2, Field_ttt>(op), tt = field<Tcc_S2D2, Field_TTT>(op);
    if (ttt == tt) return;
    DspValue src(m_block, slot::r(ttt), true, false);
    DspValue dst(m_block, slot::r(tt), true, true);
    const uint32_t c = hostConditionFor(conditionField(Tcc_S2D2, op));
    m_asm.cmov(static_cast<x86::CondCode>(c), dst.r32(), src.r32());
}

void registerTransferTranslators(TranslatorTable& t) {
    t.set(Clr, &JitOps::op_Clr);
    t.set(Tfr, &JitOps::op_Tfr);
    t.set(Nop, &JitOps::op_Nop);
    t.set(Tcc_S1D1, &JitOps::op_Tcc_S1D1);
    t.set(Tcc_S1D1S2D2, &JitOps::op_Tcc_S1D1S2D2);
    t.set(Tcc_S2D2, &JitOps::op_Tcc_S2D2);
}
}  // namespace dsp56k
