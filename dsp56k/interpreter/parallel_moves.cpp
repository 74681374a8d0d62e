// The move parts of parallel instructions (besides the single-memory and XY moves, which are
// templates), and the conditional execution of an ALU part by IFcc and IFcc.U.
//
// In sixteen-bit arithmetic mode the register transfers of the X:R and R:Y classes place their
// words exactly as a register-to-register move between the same registers does: the move value
// of the source (16 bits in bits 15-0) goes into bits 23-8 of a data register.

#include "dsp56k/interpreter/handlers.h"
#include "dsp56k/interpreter/operands.h"

namespace dsp56k {
namespace {
// register-to-register transfer by 5-bit codes
inline void transfer(DSP& dsp, uint32_t from, uint32_t to) { writeDDDDD(dsp, to, readDDDDD(dsp, from)); }
}  // namespace

// No data move.
void op_Move(DSP&, TWord) {}

// #xx,D
void op_Move_xx(DSP& dsp, TWord op) {
    writeDDDDDImm8(dsp, getFieldValue<Move_xx, Field_ddddd>(op), getFieldValue<Move_xx, Field_iiiiiiii>(op));
}

// S,D
void op_Mover(DSP& dsp, TWord op) {
    transfer(dsp, getFieldValue<Mover, Field_eeeee>(op), getFieldValue<Mover, Field_ddddd>(op));
}

// ea: the address-register update of (Rn)-Nn, (Rn)+Nn, (Rn)-, (Rn)+ only.
void op_Move_ea(DSP& dsp, TWord op) {
    dsp.effectiveAddressMMMRRR(getFieldValue<Move_ea, Field_MM>(op), getFieldValue<Move_ea, Field_RRR>(op));
}

// X:ea,D1 S2,D2 / S1,X:ea S2,D2 / #xxxx,D1 S2,D2 (class I)
void op_Movexr_ea(DSP& dsp, TWord op) {
    constexpr Instruction I = Movexr_ea;
    const uint32_t ff = getFieldValue<I, Field_ff>(op);
    const uint32_t d = getFieldValue<I, Field_d>(op);
    const uint32_t f = getFieldValue<I, Field_F>(op);

    // S2 -> D2 first
    transfer(dsp, regCode::A + d, f ? regCode::Y1 : regCode::Y0);

    if (getFieldValue<I, Field_W>(op)) {
        const TWord word = readEa<I>(dsp, MemArea_X, op);
        dsp.regFile.writeee(ff, word);
    } else {
        const TWord address = effectiveAddress<I>(dsp, op);
        writeMemOrPeriph(dsp, MemArea_X, address, dsp.regFile.readee(ff));
    }
}

// A -> X:ea X0 -> A (class II)
void op_Movexr_A(DSP& dsp, TWord op) {
    constexpr Instruction I = Movexr_A;
    const uint32_t d = getFieldValue<I, Field_d>(op);
    const TWord address = effectiveAddress<I>(dsp, op);
    writeMemOrPeriph(dsp, MemArea_X, address, readAccumulator24(dsp, d));
    transfer(dsp, regCode::X0, regCode::A + d);
}

// S1,D1 Y:ea,D2 / S1,D1 S2,Y:ea / S1,D1 #xxxx,D2 (class I)
void op_Moveyr_ea(DSP& dsp, TWord op) {
    constexpr Instruction I = Moveyr_ea;
    const uint32_t d = getFieldValue<I, Field_d>(op);
    const uint32_t e = getFieldValue<I, Field_e>(op);
    const uint32_t ff = getFieldValue<I, Field_ff>(op);

    // S1 -> D1 first
    transfer(dsp, regCode::A + d, e ? regCode::X1 : regCode::X0);

    if (getFieldValue<I, Field_W>(op)) {
        const TWord word = readEa<I>(dsp, MemArea_Y, op);
        dsp.regFile.writeff(ff, word);
    } else {
        const TWord word = dsp.regFile.readff(ff);
        const TWord address = effectiveAddress<I>(dsp, op);
        writeMemOrPeriph(dsp, MemArea_Y, address, word);
    }
}

// Y0 -> A A -> Y:ea (class II)
void op_Moveyr_A(DSP& dsp, TWord op) {
    constexpr Instruction I = Moveyr_A;
    const uint32_t d = getFieldValue<I, Field_d>(op);
    const TWord address = effectiveAddress<I>(dsp, op);
    writeMemOrPeriph(dsp, MemArea_Y, address, readAccumulator24(dsp, d));
    transfer(dsp, regCode::Y0, regCode::A + d);
}

namespace {
// The register pair of an L: move is read as two words, the X-memory word first (A and B
// alone limited to 48 bits; AB and BA give each accumulator as a 24-bit move value).
// The address comes from 'address' after the pair of a store is read: the pair is read
// before the address register changes. In the peripheral window each word reaches the
// peripherals of its side.
template <Instruction I, typename Address>
inline void moveL(DSP& dsp, TWord op, Address address) {
    const uint32_t lll = getLLL<I>(op);
    if (getFieldValue<I, Field_W>(op)) {
        const TWord a = address();
        const TWord x = readMemOrPeriph<I>(dsp, MemArea_X, a);
        const TWord y = readMemOrPeriph<I>(dsp, MemArea_Y, a);
        dsp.regFile.writeLLL(lll, makeReg48(x, y));
    } else {
        const uint64_t pair = dsp.regFile.readLLL(lll);
        const TWord a = address();
        writeMemOrPeriph(dsp, MemArea_X, a, hiword(pair));
        writeMemOrPeriph(dsp, MemArea_Y, a, loword(pair));
    }
}
}  // namespace

// L:ea,D / S,L:ea
void op_Movel_ea(DSP& dsp, TWord op) {
    moveL<Movel_ea>(dsp, op, [&] { return effectiveAddress<Movel_ea>(dsp, op); });
}

// L:aa,D / S,L:aa
void op_Movel_aa(DSP& dsp, TWord op) {
    moveL<Movel_aa>(dsp, op, [&] { return getAaaaaa<Movel_aa>(op); });
}

// The generic XY move does nothing: its instances do the work.
void op_Movexy(DSP&, TWord) {}

// IFcc: when the condition holds, the ALU part runs and the CCR stays as it was.
void op_Ifcc(DSP& dsp, TWord op) {
    if (!dsp.regFile.evalCondition(getFieldValue<Ifcc, Field_CCCC>(op))) return;
    dsp.flushLazyCcr();
    const TWord ccr = dsp.regs.sr & 0xFF;
    dsp.opcodeSlot(dsp.pcCurrent).alu(dsp, op);
    dsp.regs.sr = (dsp.regs.sr & 0xFFFF00) | ccr;
    dsp.lazyCcr.dirty = 0;
}

// IFcc.U: when the condition holds, the ALU part runs and updates the CCR.
void op_Ifcc_U(DSP& dsp, TWord op) {
    if (!dsp.regFile.evalCondition(getFieldValue<Ifcc_U, Field_CCCC>(op))) return;
    dsp.opcodeSlot(dsp.pcCurrent).alu(dsp, op);
}
}  // namespace dsp56k
