// Branches and jumps: BRA, BSR, Bcc, BScc (relative), JMP, JSR, Jcc, JScc (absolute), RTS and
// RTI. A transfer stores its target in the next-PC slot (34); the block ends after it and its
// exit continues there. Bcc and Jcc are a conditional move into that slot; BScc and JScc need
// a conditional region, because the push must happen only when the condition holds. Targets
// computed at run time (a register displacement) are cut to 24 bits, as the core does.

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
namespace {
// The 9-bit displacement of the short forms: opcode bits 9-6 above bits 4-0.
int32_t shortDisplacement(TWord op) {
    const uint32_t v = (((op >> 6) & 0xF) << 5) | (op & 0x1F);
    return (v & 0x100) ? static_cast<int32_t>(v) - 0x200 : static_cast<int32_t>(v);
}

int32_t longDisplacement(TWord ext) { return static_cast<int32_t>(signExtend24(ext & 0xFFFFFF)); }
}  // namespace

// ---- targets ----

void JitOps::relativeTarget(DspValue& out, DspValue& displacement) {
    if (displacement.isImmediate()) {
        out.setImm24(static_cast<int32_t>((m_pc + static_cast<uint32_t>(displacement.imm())) & 0xFFFFFF));
        return;
    }
    displacement.toTemp();
    m_asm.add(displacement.r32(), m_pc);
    m_asm.and_(displacement.r32(), 0xFFFFFF);
    out = std::move(displacement);
}

void JitOps::registerDisplacement(DspValue& out, uint32_t rrr) {
    DspValue r(m_block, slot::r(rrr & 7), true, false);
    out.makeTemp(DspValue::Temp24);
    m_asm.mov(out.r32(), r.r32());
}

void JitOps::bra(DspValue& displacement) {
    DspValue target(m_block);
    relativeTarget(target, displacement);
    jmp(target);
}

void JitOps::bsr(DspValue& displacement) {
    DspValue target(m_block);
    relativeTarget(target, displacement);
    jsr(target);
}

// next PC = target when condition cc holds: a conditional move into the locked next-PC slot
void JitOps::jumpIf(uint32_t cc, DspValue& target) {
    // every pending bit is computed here: the block's exit would compute the ones the
    // condition does not read from a state the test has changed
    m_ccrRead |= ccr::All;
    flushPendingCcr();
    DspValue pc(m_block, slot::PC, true, true);
    ScratchReg t(m_block, false);
    x86::Gpd source;
    if (target.isImmediate()) {
        t.acquire();
        m_asm.mov(t.r32(), target.imm24());
        source = t.r32();
    } else {
        source = target.r32();
    }
    const uint32_t c = hostConditionFor(cc);
    m_asm.cmov(static_cast<x86::CondCode>(c), pc.r32(), source);
}

// a subroutine call when condition cc holds: pending condition codes are computed before the
// test (the pushed SR is exact) and the next-PC slot stays locked across the region
void JitOps::callIf(uint32_t cc, DspValue& target) {
    DspValue pc(m_block, slot::PC, true, true);
    checkCondition(cc, [&] { jsr(target); }, true);
}

// ---- BRA, BSR ----

void JitOps::op_Bra_xxxx(TWord) {
    DspValue d(m_block, longDisplacement(fetchExtWord()), DspValue::Immediate24);
    bra(d);
}

void JitOps::op_Bra_xxx(TWord op) {
    DspValue d(m_block, shortDisplacement(op), DspValue::Immediate24);
    bra(d);
}

void JitOps::op_Bra_Rn(TWord op) {
    DspValue d(m_block);
    registerDisplacement(d, field<Bra_Rn, Field_RRR>(op));
    bra(d);
}

void JitOps::op_Bsr_xxxx(TWord) {
    DspValue d(m_block, longDisplacement(fetchExtWord()), DspValue::Immediate24);
    bsr(d);
}

void JitOps::op_Bsr_xxx(TWord op) {
    DspValue d(m_block, shortDisplacement(op), DspValue::Immediate24);
    bsr(d);
}

void JitOps::op_Bsr_Rn(TWord op) {
    DspValue d(m_block);
    registerDisplacement(d, field<Bsr_Rn, Field_RRR>(op));
    bsr(d);
}

// ---- Bcc, BScc ----

void JitOps::op_Bcc_xxxx(TWord op) {
    DspValue d(m_block, longDisplacement(fetchExtWord()), DspValue::Immediate24);
    DspValue target(m_block);
    relativeTarget(target, d);
    jumpIf(conditionField(Bcc_xxxx, op), target);
}

void JitOps::op_Bcc_xxx(TWord op) {
    DspValue d(m_block, shortDisplacement(op), DspValue::Immediate24);
    DspValue target(m_block);
    relativeTarget(target, d);
    jumpIf(conditionField(Bcc_xxx, op), target);
}

void JitOps::op_Bcc_Rn(TWord op) {
    DspValue d(m_block);
    registerDisplacement(d, field<Bcc_Rn, Field_RRR>(op));
    DspValue target(m_block);
    relativeTarget(target, d);
    jumpIf(conditionField(Bcc_Rn, op), target);
}

void JitOps::op_Bscc_xxxx(TWord op) {
    DspValue d(m_block, longDisplacement(fetchExtWord()), DspValue::Immediate24);
    DspValue target(m_block);
    relativeTarget(target, d);
    callIf(conditionField(Bscc_xxxx, op), target);
}

void JitOps::op_Bscc_xxx(TWord op) {
    DspValue d(m_block, shortDisplacement(op), DspValue::Immediate24);
    DspValue target(m_block);
    relativeTarget(target, d);
    callIf(conditionField(Bscc_xxx, op), target);
}

void JitOps::op_Bscc_Rn(TWord op) {
    DspValue d(m_block);
    registerDisplacement(d, field<Bscc_Rn, Field_RRR>(op));
    DspValue target(m_block);
    relativeTarget(target, d);
    callIf(conditionField(Bscc_Rn, op), target);
}

// ---- JMP, JSR, Jcc, JScc: the effective address (and its Rn update) comes first ----

namespace {
template <Instruction I>
void jumpTarget(JitOps& ops, DspValue& target, TWord op) {
    if constexpr (hasField(I, Field_MMM)) {
        DspValue ea(ops.block());
        ops.effectiveAddress<I>(ea, op);
        if (ea.isImmediate()) {
            target.setImm24(static_cast<int32_t>(ea.imm24()));
        } else {
            // a copy: the address register itself may change in the called code's block
            target.makeTemp(DspValue::Temp24);
            ops.block().asm_().mov(target.r32(), ea.r32());
        }
    } else {
        target.setImm24(static_cast<int32_t>(op & 0xFFF));
    }
}
}  // namespace

void JitOps::op_Jmp_ea(TWord op) {
    DspValue t(m_block);
    jumpTarget<Jmp_ea>(*this, t, op);
    jmp(t);
}

void JitOps::op_Jmp_xxx(TWord op) { jmp(op & 0xFFF); }

void JitOps::op_Jsr_ea(TWord op) {
    DspValue t(m_block);
    jumpTarget<Jsr_ea>(*this, t, op);
    jsr(t);
}

void JitOps::op_Jsr_xxx(TWord op) { jsr(op & 0xFFF); }

void JitOps::op_Jcc_ea(TWord op) {
    DspValue t(m_block);
    jumpTarget<Jcc_ea>(*this, t, op);
    jumpIf(conditionField(Jcc_ea, op), t);
}

void JitOps::op_Jcc_xxx(TWord op) {
    DspValue t(m_block);
    jumpTarget<Jcc_xxx>(*this, t, op);
    jumpIf(conditionField(Jcc_xxx, op), t);
}

void JitOps::op_Jscc_ea(TWord op) {
    DspValue t(m_block);
    jumpTarget<Jscc_ea>(*this, t, op);
    callIf(conditionField(Jscc_ea, op), t);
}

void JitOps::op_Jscc_xxx(TWord op) {
    DspValue t(m_block);
    jumpTarget<Jscc_xxx>(*this, t, op);
    callIf(conditionField(Jscc_xxx, op), t);
}

// ---- returns ----

void JitOps::op_Rts(TWord) { rts(); }

void JitOps::op_Rti(TWord) {
    rti();
    setInterruptState(1);
}

void registerBranchTranslators(TranslatorTable& t) {
    t.set(Bra_xxxx, &JitOps::op_Bra_xxxx);
    t.set(Bra_xxx, &JitOps::op_Bra_xxx);
    t.set(Bra_Rn, &JitOps::op_Bra_Rn);
    t.set(Bsr_xxxx, &JitOps::op_Bsr_xxxx);
    t.set(Bsr_xxx, &JitOps::op_Bsr_xxx);
    t.set(Bsr_Rn, &JitOps::op_Bsr_Rn);
    t.set(Bcc_xxxx, &JitOps::op_Bcc_xxxx);
    t.set(Bcc_xxx, &JitOps::op_Bcc_xxx);
    t.set(Bcc_Rn, &JitOps::op_Bcc_Rn);
    t.set(Bscc_xxxx, &JitOps::op_Bscc_xxxx);
    t.set(Bscc_xxx, &JitOps::op_Bscc_xxx);
    t.set(Bscc_Rn, &JitOps::op_Bscc_Rn);
    t.set(Jmp_ea, &JitOps::op_Jmp_ea);
    t.set(Jmp_xxx, &JitOps::op_Jmp_xxx);
    t.set(Jsr_ea, &JitOps::op_Jsr_ea);
    t.set(Jsr_xxx, &JitOps::op_Jsr_xxx);
    t.set(Jcc_ea, &JitOps::op_Jcc_ea);
    t.set(Jcc_xxx, &JitOps::op_Jcc_xxx);
    t.set(Jscc_ea, &JitOps::op_Jscc_ea);
    t.set(Jscc_xxx, &JitOps::op_Jscc_xxx);
    t.set(Rts, &JitOps::op_Rts);
    t.set(Rti, &JitOps::op_Rti);
}
}  // namespace dsp56k
