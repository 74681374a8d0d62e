// Data moves between registers and with a displacement: #xx,D, S,D, X:/Y:(Rn + xxxx),
// X:/Y:(Rn + xxx) and the PC-relative address loads LRA.

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
// (...) S,D: the entry of an instruction without a move (a plain ALU instruction goes to its ALU
// translator); nothing to emit
void JitOps::op_Move(TWord) {}

// #xx,D
void JitOps::op_Move_xx(TWord op) {
    const uint32_t d = field<Move_xx, Field_ddddd>(op);
    if (d < 4) return;
    DspValue v(m_block, static_cast<int32_t>(field<Move_xx, Field_iiiiiiii>(op)), DspValue::Immediate8);
    writeDDDDDD(d, v, true);
}

// S,D: a register copy lands in the destination's host register where it can
void JitOps::op_Mover(TWord op) {
    const uint32_t s = field<Mover, Field_eeeee>(op);
    const uint32_t d = field<Mover, Field_ddddd>(op);
    if (s < 4 || d < 4) return;
    moveToDDDDDD(
        d, false, [&](DspValue& dst) { readDDDDDD(dst, s); }, s == d || instructionReads(Mover, op, d));
}

namespace {
// X:/Y:(Rn + displacement): the address first (Rn unchanged), then the move. Addresses in the
// peripheral range reach the peripherals, as for every X and Y operand.
void moveDisplaced(JitOps& ops, JitBlock& block, Instruction inst, EMemArea area, uint32_t rrr, int32_t displacement,
                   uint32_t code, bool toRegister, bool alsoRead) {
    DspValue address(block, true);
    ops.addressRnOffset(address, rrr, displacement);
    if (toRegister) {
        ops.moveToDDDDDD(
            code, false, [&](DspValue& dst) { ops.readMemOrPeriph(dst, area, address, inst); }, alsoRead);
        return;
    }
    DspValue v(block, true);
    ops.readDDDDDD(v, code);
    ops.writeMemOrPeriph(area, address, v);
}

// The 7-bit signed displacement of (Rn + xxx): opcode bits 16-11 above bit 6.
int32_t shortDisplacement(TWord op) {
    const uint32_t v = (((op >> 11) & 0x3F) << 1) | ((op >> 6) & 1);
    return static_cast<int32_t>(v << 25) >> 25;
}

template <Instruction I>
void moveRnxxxx(JitOps& ops, JitBlock& block, EMemArea area, TWord op) {
    const int32_t displacement = signExtend24(ops.fetchExtWord() & 0xFFFFFF);
    const uint32_t code = getFieldValue<I, Field_DDDDDD>(op);
    moveDisplaced(ops, block, I, area, getFieldValue<I, Field_RRR>(op), displacement, code,
                  getFieldValue<I, Field_W>(op) != 0, JitOps::instructionReads(I, op, code));
}

template <Instruction I>
void moveRnxxx(JitOps& ops, JitBlock& block, EMemArea area, TWord op) {
    moveDisplaced(ops, block, I, area, getFieldValue<I, Field_RRR>(op), shortDisplacement(op),
                  getFieldValue<I, Field_DDDD>(op), getFieldValue<I, Field_W>(op) != 0, false);
}
}  // namespace

void JitOps::op_Movex_Rnxxxx(TWord op) { moveRnxxxx<Movex_Rnxxxx>(*this, m_block, MemArea_X, op); }
void JitOps::op_Movey_Rnxxxx(TWord op) { moveRnxxxx<Movey_Rnxxxx>(*this, m_block, MemArea_Y, op); }
void JitOps::op_Movex_Rnxxx(TWord op) { moveRnxxx<Movex_Rnxxx>(*this, m_block, MemArea_X, op); }
void JitOps::op_Movey_Rnxxx(TWord op) { moveRnxxx<Movey_Rnxxx>(*this, m_block, MemArea_Y, op); }

// LRA Rn,D: D = Rn + the address of this instruction
void JitOps::op_Lra_Rn(TWord op) {
    DspValue t(m_block);
    m_dspRegFile.getR(t, field<Lra_Rn, Field_RRR>(op));
    t.toTemp();
    {
        ScratchReg s(m_block);
        m_asm.mov(s.r32(), m_pc);
        m_asm.add(t.r32(), s.r32());
    }
    m_asm.and_(t.r32(), 0xFFFFFF);
    writeDDDDDD(field<Lra_Rn, Field_ddddd>(op), t);
}

// LRA xxxx,D: D = the address of this instruction + the displacement, a constant
void JitOps::op_Lra_xxxx(TWord op) {
    const int32_t displacement = signExtend24(fetchExtWord() & 0xFFFFFF);
    const uint32_t target = static_cast<uint32_t>(static_cast<int64_t>(m_pc) + displacement) & 0xFFFFFF;
    DspValue v(m_block, static_cast<int32_t>(target), DspValue::Immediate24);
    writeDDDDDD(field<Lra_xxxx, Field_ddddd>(op), v);
}

void registerMoveTranslators(TranslatorTable& t) {
    t.set(Move, &JitOps::op_Move);
    t.set(Move_xx, &JitOps::op_Move_xx);
    t.set(Mover, &JitOps::op_Mover);
    t.set(Movex_Rnxxxx, &JitOps::op_Movex_Rnxxxx);
    t.set(Movey_Rnxxxx, &JitOps::op_Movey_Rnxxxx);
    t.set(Movex_Rnxxx, &JitOps::op_Movex_Rnxxx);
    t.set(Movey_Rnxxx, &JitOps::op_Movey_Rnxxx);
    t.set(Lra_Rn, &JitOps::op_Lra_Rn);
    t.set(Lra_xxxx, &JitOps::op_Lra_xxxx);
}
}  // namespace dsp56k
