// Logic: AND, OR, EOR (register, #xx and #xxxx forms) and NOT on D1 of an accumulator (D2 and
// D0 keep their values), and AND(I) / OR(I) of an 8-bit immediate into MR, CCR, COM or EOM.

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
// N from DSP bit 47 of an accumulator (host bit 55).
void JitOps::ccr_n_fromAccumulatorBit47(const x86::Gp& acc) { ccr_bitFromValueBit(acc, 55, SrBit_N); }

// D1 = D1 AND S. Z (D1 AND S is zero) is taken before the result is written, from a test of
// the accumulator against the shifted source; the mask 0xFF000000FFFFFF00 in the source keeps
// D2 and D0.
void JitOps::alu_and(uint32_t acc, DspValue& s) {
    auto& a = m_asm;
    s.toTemp();
    AluRegHandle dh(m_block, acc, true, true);
    const x86::Gpq d = dh.get();
    CcrClearScope scope(*this, ccr::V | ccr::Z | ccr::N);
    a.shl(s.r64(), 32);
    a.test(d, s.r64());
    ccr_z_fromEqual();
    {
        RaxClaim rax(m_block);
        a.mov(x86::rax, asmjit::imm(0xFF000000FFFFFF00ull));
        a.or_(s.r64(), x86::rax);
    }
    a.and_(d, s.r64());
    s.release();
    ccr_n_fromAccumulatorBit47(d);
}

// D1 = D1 OR S or D1 EOR S: the shifted source has no bits outside D1.
void JitOps::alu_orEor(uint32_t acc, DspValue& s, bool exclusive) {
    auto& a = m_asm;
    s.toTemp();
    AluRegHandle dh(m_block, acc, true, true);
    const x86::Gpq d = dh.get();
    CcrClearScope scope(*this, ccr::V | ccr::Z | ccr::N);
    a.shl(s.r64(), 32);
    exclusive ? a.xor_(d, s.r64()) : a.or_(d, s.r64());
    ccr_n_fromAccumulatorBit47(d);
    a.rotateRight(s.r64(), d, 32);
    a.test(s.r32(), 0xFFFFFF);
    ccr_z_fromEqual();
    s.release();
}

void JitOps::alu_or(uint32_t acc, DspValue& s) { alu_orEor(acc, s, false); }
void JitOps::alu_eor(uint32_t acc, DspValue& s) { alu_orEor(acc, s, true); }

// ---- translators ----
// (the fields of the OR and EOR forms lie where those of the AND forms do)

// The source of a form (the JJ register, the 6-bit immediate or the extension word) into the
// body of the operation.
void JitOps::alu_logicForm(TWord op, LogicOp logic, LogicForm form) {
    DspValue s(m_block);
    switch (form) {
        case LogicForm::Register: read_qqPlain(s, field<And_SD, Field_JJ>(op)); break;
        case LogicForm::Short: s.setImm24(static_cast<int32_t>(field<And_xx, Field_iiiiii>(op))); break;
        default: fetchExtWordImm(s); break;
    }
    const uint32_t d = field<And_SD, Field_d>(op);
    switch (logic) {
        case LogicOp::And: alu_and(d, s); break;
        case LogicOp::Or: alu_or(d, s); break;
        default: alu_eor(d, s); break;
    }
}

void JitOps::op_And_SD(TWord op) { alu_logicForm(op, LogicOp::And, LogicForm::Register); }
void JitOps::op_And_xx(TWord op) { alu_logicForm(op, LogicOp::And, LogicForm::Short); }
void JitOps::op_And_xxxx(TWord op) { alu_logicForm(op, LogicOp::And, LogicForm::Long); }
void JitOps::op_Or_SD(TWord op) { alu_logicForm(op, LogicOp::Or, LogicForm::Register); }
void JitOps::op_Or_xx(TWord op) { alu_logicForm(op, LogicOp::Or, LogicForm::Short); }
void JitOps::op_Or_xxxx(TWord op) { alu_logicForm(op, LogicOp::Or, LogicForm::Long); }
void JitOps::op_Eor_SD(TWord op) { alu_logicForm(op, LogicOp::Eor, LogicForm::Register); }
void JitOps::op_Eor_xx(TWord op) { alu_logicForm(op, LogicOp::Eor, LogicForm::Short); }
void JitOps::op_Eor_xxxx(TWord op) { alu_logicForm(op, LogicOp::Eor, LogicForm::Long); }

// NOT D: D1 = NOT D1.
void JitOps::op_Not(TWord op) {
    auto& a = m_asm;
    const uint32_t d = field<Not, Field_d>(op);
    DspValue v(m_block);
    getALU1(v, d);
    CcrClearScope scope(*this, ccr::V | ccr::Z | ccr::N);
    a.xor_(v.r32(), 0xFFFFFF);
    ccr_z_fromEqual();
    ccr_n_fromBit23(v.r64());
    setALU1(d, v);
}

// AND(I) / OR(I). Into the CCR bit by bit: bits the immediate leaves alone keep a pending
// value. Into MR, COM or EOM through a scratch register; a change of MR may change the scaling
// mode, so the pending condition codes are computed first (they keep the mode of the
// instruction that produced them).
void JitOps::alu_logicImmediate(uint32_t ee, uint32_t imm, bool orForm) {
    auto& a = m_asm;
    imm &= 0xFF;
    if (ee == 1) {
        for (uint32_t bit = 0; bit < 8; ++bit) {
            const uint32_t mask = 1u << bit;
            if (orForm && (imm & mask)) ccr_setBits(mask);
            if (!orForm && !(imm & mask)) ccr_clearBits(mask);
        }
        return;
    }
    if (ee == 0) {
        m_ccrRead |= ccr::All;
        ccr_computeAll();
    }
    ScratchReg t(m_block);
    getEE(t, ee);
    orForm ? a.or_(t.r32(), imm) : a.and_(t.r32(), imm);
    setEE(t, ee);
}

void JitOps::op_Andi(TWord op) {
    alu_logicImmediate(field<Andi, Field_EE>(op), field<Andi, Field_iiiiiiii>(op), false);
}

void JitOps::op_Ori(TWord op) { alu_logicImmediate(field<Ori, Field_EE>(op), field<Ori, Field_iiiiiiii>(op), true); }

void registerLogicTranslators(TranslatorTable& t) {
    t.set(And_SD, &JitOps::op_And_SD);
    t.set(And_xx, &JitOps::op_And_xx);
    t.set(And_xxxx, &JitOps::op_And_xxxx);
    t.set(Or_SD, &JitOps::op_Or_SD);
    t.set(Or_xx, &JitOps::op_Or_xx);
    t.set(Or_xxxx, &JitOps::op_Or_xxxx);
    t.set(Eor_SD, &JitOps::op_Eor_SD);
    t.set(Eor_xx, &JitOps::op_Eor_xx);
    t.set(Eor_xxxx, &JitOps::op_Eor_xxxx);
    t.set(Not, &JitOps::op_Not);
    t.set(Andi, &JitOps::op_Andi);
    t.set(Ori, &JitOps::op_Ori);
}
}  // namespace dsp56k
