// MOVEP: a peripheral register by its short address ($FFFFC0 + pp or $FFFF80 + qq) with X or Y
// memory, P memory, a register or an immediate.

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
namespace {
constexpr uint32_t ppAddress(uint32_t pp) { return 0xFFFFC0 + (pp & 0x3F); }
constexpr uint32_t qqAddress(uint32_t qq) { return 0xFFFF80 + (qq & 0x3F); }
constexpr EMemArea areaOf(uint32_t bit) { return bit ? MemArea_Y : MemArea_X; }

// The peripheral with P memory: W set moves the P operand to the peripheral, clear the
// peripheral to P memory through the guarded P write.
void movepP(JitOps& ops, JitBlock& block, TWord op, Instruction inst, bool toPeripheral, EMemArea periphArea,
            uint32_t periphAddress) {
    const uint32_t mmm = getFieldValue(inst, Field_MMM, op), rrr = getFieldValue(inst, Field_RRR, op);
    DspValue v(block, true);
    if (toPeripheral) {
        ops.readPOperand(v, mmm, rrr);
        block.mem().writePeriph(periphArea, periphAddress, v);
        return;
    }
    block.mem().readPeriph(v, periphArea, periphAddress, inst);
    DspValue address(block, true);
    ops.effectiveAddress(address, mmm, rrr, true, false);
    ops.writePMem(address, v);
}

// The peripheral with a register: W set moves the register to the peripheral.
void movepRegister(JitOps& ops, JitBlock& block, uint32_t code, Instruction inst, bool toPeripheral,
                   EMemArea periphArea, uint32_t periphAddress) {
    if (toPeripheral) {
        DspValue v(block);
        ops.readDDDDDD(v, code);
        block.mem().writePeriph(periphArea, periphAddress, v);
        return;
    }
    ops.moveToDDDDDD(
        code, false, [&](DspValue& dst) { block.mem().readPeriph(dst, periphArea, periphAddress, inst); }, false);
}

// X:qq or Y:qq with [X or Y]:ea (the ea operand reaches memory, the peripherals of its side in
// the peripheral range, or the immediate).
void movepQqEa(JitOps& ops, JitBlock& block, TWord op, Instruction inst, EMemArea periphArea) {
    const uint32_t mmm = getFieldValue(inst, Field_MMM, op), rrr = getFieldValue(inst, Field_RRR, op);
    const EMemArea memArea = areaOf(getFieldValue(inst, Field_S, op));
    const uint32_t periph = qqAddress(getFieldValue(inst, Field_qqqqqq, op));
    DspValue v(block, true);
    if (getFieldValue(inst, Field_W, op)) {
        ops.readEaOperand(v, mmm, rrr, memArea, inst);
        block.mem().writePeriph(periphArea, periph, v);
        return;
    }
    block.mem().readPeriph(v, periphArea, periph, inst);
    ops.writeEaOperand(mmm, rrr, memArea, v);
}
}  // namespace

// MOVEP [X or Y]:pp,[X or Y]:ea / [X or Y]:ea,[X or Y]:pp: the effective address first
void JitOps::op_Movep_ppea(TWord op) {
    constexpr Instruction I = Movep_ppea;
    const EMemArea periphArea = areaOf(field<I, Field_s>(op));
    const EMemArea memArea = areaOf(field<I, Field_S>(op));
    const uint32_t periph = ppAddress(field<I, Field_pppppp>(op));
    const uint32_t mmm = field<I, Field_MMM>(op), rrr = field<I, Field_RRR>(op);
    DspValue address(m_block, true);
    effectiveAddress(address, mmm, rrr, true, false);
    DspValue v(m_block, true);
    if (field<I, Field_W>(op)) {
        // #xxxxxx: the extension word itself
        if (mmm == 6 && rrr == 4)
            v = std::move(address);
        else
            readMemOrPeriph(v, memArea, address, I);
        m_block.mem().writePeriph(periphArea, periph, v);
        return;
    }
    m_block.mem().readPeriph(v, periphArea, periph, I);
    writeMemOrPeriph(memArea, address, v);
}

void JitOps::op_Movep_Xqqea(TWord op) { movepQqEa(*this, m_block, op, Movep_Xqqea, MemArea_X); }
void JitOps::op_Movep_Yqqea(TWord op) { movepQqEa(*this, m_block, op, Movep_Yqqea, MemArea_Y); }

// MOVEP P:ea,[X or Y]:pp / [X or Y]:pp,P:ea
void JitOps::op_Movep_ppP(TWord op) {
    constexpr Instruction I = Movep_ppP;
    movepP(*this, m_block, op, I, field<I, Field_W>(op) != 0, areaOf(field<I, Field_s>(op)),
           ppAddress(field<I, Field_pppppp>(op)));
}

// MOVEP P:ea,[X or Y]:qq / [X or Y]:qq,P:ea
void JitOps::op_Movep_qqP(TWord op) {
    constexpr Instruction I = Movep_qqP;
    movepP(*this, m_block, op, I, field<I, Field_W>(op) != 0, areaOf(field<I, Field_S>(op)),
           qqAddress(field<I, Field_qqqqqq>(op)));
}

// MOVEP S,[X or Y]:pp / [X or Y]:pp,D
void JitOps::op_Movep_Spp(TWord op) {
    constexpr Instruction I = Movep_Spp;
    movepRegister(*this, m_block, field<I, Field_dddddd>(op), I, field<I, Field_W>(op) != 0,
                  areaOf(field<I, Field_s>(op)), ppAddress(field<I, Field_pppppp>(op)));
}

// MOVEP S,X:qq / X:qq,D and S,Y:qq / Y:qq,D: qq is bit 6 above bits 4-0
void JitOps::op_Movep_SXqq(TWord op) {
    constexpr Instruction I = Movep_SXqq;
    movepRegister(*this, m_block, field<I, Field_dddddd>(op), I, field<I, Field_W>(op) != 0, MemArea_X,
                  qqAddress(getFieldValue<I, Field_q, Field_qqqqq>(op)));
}

void JitOps::op_Movep_SYqq(TWord op) {
    constexpr Instruction I = Movep_SYqq;
    movepRegister(*this, m_block, field<I, Field_dddddd>(op), I, field<I, Field_W>(op) != 0, MemArea_Y,
                  qqAddress(getFieldValue<I, Field_q, Field_qqqqq>(op)));
}

void registerMovepTranslators(TranslatorTable& t) {
    t.set(Movep_ppea, &JitOps::op_Movep_ppea);
    t.set(Movep_Xqqea, &JitOps::op_Movep_Xqqea);
    t.set(Movep_Yqqea, &JitOps::op_Movep_Yqqea);
    t.set(Movep_ppP, &JitOps::op_Movep_ppP);
    t.set(Movep_qqP, &JitOps::op_Movep_qqP);
    t.set(Movep_Spp, &JitOps::op_Movep_Spp);
    t.set(Movep_SXqq, &JitOps::op_Movep_SXqq);
    t.set(Movep_SYqq, &JitOps::op_Movep_SYqq);
}
}  // namespace dsp56k
