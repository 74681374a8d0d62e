// The memory forms of the parallel moves: X:ea, Y:ea, X:aa, Y:aa, the address update "ea", the
// X:R and R:Y classes I and II and the XY dual move.

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
namespace {
// Whether a register code names the address or offset register of an effective address's RRR
// (a load into it must first load the register the address computation reads).
bool isAddressRegisterOf(uint32_t code, uint32_t rrr) { return code == 16 + rrr || code == 24 + rrr; }
}  // namespace

void JitOps::move_ea(EMemArea area, uint32_t mmm, uint32_t rrr, uint32_t code, bool write, Instruction inst) {
    if (!write) {
        // register to memory: the register is read before the address update, so that
        // R0,X:(R0)+ stores the old R0
        DspValue v(m_block, true);
        readMoveSource(v, code, mmm == 6 ? -1 : static_cast<int32_t>(16 + rrr));
        writeEaOperand(mmm, rrr, area, v);
        return;
    }
    // memory to register: the address update first, so that X:(R0)+,R0 leaves the word in R0
    const bool alsoRead = isAddressRegisterOf(code, rrr) || instructionReads(inst, m_opWordA, code);
    moveToDDDDDD(
        code, true, [&](DspValue& dst) { readEaOperand(dst, mmm, rrr, area, inst); }, alsoRead);
}

void JitOps::op_Movex_ea(TWord op) {
    move_ea(MemArea_X, field<Movex_ea, Field_MMM>(op), field<Movex_ea, Field_RRR>(op),
            getFieldValue<Movex_ea, Field_dd, Field_ddd>(op), field<Movex_ea, Field_W>(op), Movex_ea);
}

void JitOps::op_Movey_ea(TWord op) {
    move_ea(MemArea_Y, field<Movey_ea, Field_MMM>(op), field<Movey_ea, Field_RRR>(op),
            getFieldValue<Movey_ea, Field_dd, Field_ddd>(op), field<Movey_ea, Field_W>(op), Movey_ea);
}

namespace {
// Short absolute address 0-63: memory only.
template <Instruction I>
void moveAa(JitOps& ops, JitBlock& block, EMemArea area, TWord op) {
    const uint32_t code = getFieldValue<I, Field_dd, Field_ddd>(op);
    const uint32_t address = getFieldValue<I, Field_aaaaaa>(op);
    if (getFieldValue<I, Field_W>(op)) {
        ops.moveToDDDDDD(
            code, false, [&](DspValue& dst) { block.mem().readDspMemory(dst, area, address); },
            JitOps::instructionReads(I, op, code));
        return;
    }
    DspValue v(block);
    ops.readMoveSource(v, code, -1);
    v.materialize();
    block.mem().writeDspMemory(area, address, v);
}
}  // namespace

void JitOps::op_Movex_aa(TWord op) { moveAa<Movex_aa>(*this, m_block, MemArea_X, op); }
void JitOps::op_Movey_aa(TWord op) { moveAa<Movey_aa>(*this, m_block, MemArea_Y, op); }

// (...) ea: only the address-register update of (Rn)-Nn, (Rn)+Nn, (Rn)-, (Rn)+
void JitOps::op_Move_ea(TWord op) {
    DspValue ignored(m_block);
    effectiveAddress(ignored, field<Move_ea, Field_MM>(op), field<Move_ea, Field_RRR>(op), true, false);
}

// ---- class I: X:ea,D1 S2,D2 and S1,D1 Y:ea,D2 ----

namespace {
// The accumulator d goes to the data register toCode, and the other side moves a word between
// memory (area) and the register field reg (ee or ff: two data registers, then A and B).
void moveClassOne(JitOps& ops, JitBlock& block, TWord op, Instruction inst, EMemArea area, uint32_t d, uint32_t toCode,
                  uint32_t reg, uint32_t firstWord) {
    const uint32_t mmm = getFieldValue(inst, Field_MMM, op), rrr = getFieldValue(inst, Field_RRR, op);
    // both sources first: the accumulator (limited), then the memory word or the register
    DspValue s2(block, true);
    ops.getAluLimited(s2, d);
    if (getFieldValue(inst, Field_W, op)) {
        DspValue v(block, true);
        ops.readEaOperand(v, mmm, rrr, area, inst);
        ops.writeDDDDDD(toCode, s2);
        ops.writeWordOrAlu(reg, v, firstWord);
        return;
    }
    DspValue s1(block, true);
    // the same accumulator on both sides is read and limited once
    const bool same = (reg & 2) && (reg & 1) == d;
    if (!same) ops.readWordOrAlu(s1, reg, firstWord);
    ops.writeEaOperand(mmm, rrr, area, same ? s2 : s1);
    ops.writeDDDDDD(toCode, s2);
}

// The accumulator d is stored to memory (area), then loaded from the data register fromCode.
void moveClassTwo(JitOps& ops, JitBlock& block, TWord op, Instruction inst, EMemArea area, uint32_t d,
                  uint32_t fromCode) {
    {
        DspValue v(block, true);
        ops.getAluLimited(v, d);
        // an immediate field (no destination of this class) takes the extension word as an
        // absolute address, as the interpreter does
        const uint32_t mmm = getFieldValue(inst, Field_MMM, op);
        const uint32_t rrr = mmm == 6 ? 0 : getFieldValue(inst, Field_RRR, op);
        ops.writeEaOperand(mmm, rrr, area, v);
    }
    DspValue w(block);
    ops.readDDDDDD(w, fromCode);
    ops.setAluFromMove(d, w, false);
}
}  // namespace

void JitOps::op_Movexr_ea(TWord op) {
    const uint32_t d = field<Movexr_ea, Field_d>(op);
    const uint32_t toCode = field<Movexr_ea, Field_F>(op) ? regCode::Y1 : regCode::Y0;
    moveClassOne(*this, m_block, op, Movexr_ea, MemArea_X, d, toCode, field<Movexr_ea, Field_ff>(op), regCode::X0);
}

void JitOps::op_Moveyr_ea(TWord op) {
    const uint32_t d = field<Moveyr_ea, Field_d>(op);
    const uint32_t toCode = field<Moveyr_ea, Field_e>(op) ? regCode::X1 : regCode::X0;
    moveClassOne(*this, m_block, op, Moveyr_ea, MemArea_Y, d, toCode, field<Moveyr_ea, Field_ff>(op), regCode::Y0);
}

// ---- class II: A -> X:ea X0 -> A and Y0 -> A A -> Y:ea ----

void JitOps::op_Movexr_A(TWord op) {
    moveClassTwo(*this, m_block, op, Movexr_A, MemArea_X, field<Movexr_A, Field_d>(op), regCode::X0);
}

void JitOps::op_Moveyr_A(TWord op) {
    moveClassTwo(*this, m_block, op, Moveyr_A, MemArea_Y, field<Moveyr_A, Field_d>(op), regCode::Y0);
}

// ---- XY ----

// X:<eax>,D1 Y:<eay>,D2 and the other three directions. Both addresses are updated first, then
// the stores (X first), then the loads (X first). Memory only.
//
// Two loads are done as X load, X address update, Y load, Y address update, each load from
// the address register itself: the address registers of the two lie in different banks and a
// load writes only data registers, so the result is the same, and no address waits in a
// register of its own.
void JitOps::op_Movexy(TWord op) {
    const uint32_t rrr = (op >> 8) & 7;
    const uint32_t rr = (op >> 13) & 3;
    const bool loadX = (op >> 15) & 1, loadY = (op >> 22) & 1;
    const uint32_t ee = (op >> 18) & 3, ff = (op >> 16) & 3;
    Jitmem& mem = m_block.mem();
    if (loadX && loadY) {
        // the XY address fields 0-3 as the effective-address modes (Rn), (Rn)+Nn, (Rn)-, (Rn)+
        static constexpr uint32_t modes[4] = {4, 1, 2, 3};
        DspMemRef previous = mem.emptyMemRef();
        auto load = [&](EMemArea area, uint32_t mm, uint32_t r, uint32_t d) {
            // a data word is loaded straight into its cache register (written only, never
            // read first); an accumulator or a 16-bit encoding goes through a temporary
            const bool word = (d & 2) == 0 && !isSixteenBitArithmetic();
            DspRegPair& pair = m_block.regs().pair(area == MemArea_Y);
            if (mm == 3 && m_block.getModeClass(r) == static_cast<int32_t>(jitMode::Linear)) {
                // (Rn)+ of a linear Rn: the load and the increment together, so that an
                // address inside the area is incremented without the mask
                DspValue rn(m_block, slot::r(r), true, true);
                DspValue v =
                    word ? DspValue(m_block, (d & 1) ? pair.high() : pair.low(), false, true) : DspValue(m_block);
                previous = mem.readDspMemoryRegPostIncrement(v, area, rn.reg(), m_dspRegFile.addressMask(true),
                                                             m_block.addressInRange(r), m_block.addressProven(r),
                                                             std::move(previous));
                rn.release();
                if (area == MemArea_X)
                    write_ee(d, v);
                else
                    write_ff(d, v);
                return;
            }
            {
                DspValue address(m_block);
                effectiveAddress(address, modes[mm], r, false, false);
                DspValue v =
                    word ? DspValue(m_block, (d & 1) ? pair.high() : pair.low(), false, true) : DspValue(m_block);
                // the Y load addresses its area from the base register of the X load
                DspMemRef ref =
                    address.isImm24()
                        ? mem.readDspMemoryConst(v, area, address.imm24(), std::move(previous))
                        : mem.readDspMemoryReg(v, area, address.get(), std::move(previous),
                                               (mm == 3 && m_block.addressInRange(r)) || address.isPlainAddress());
                previous = std::move(ref);
                address.release();
                if (area == MemArea_X)
                    write_ee(d, v);
                else
                    write_ff(d, v);
            }
            if (mm) {
                DspValue updated(m_block);
                effectiveAddress(updated, modes[mm], r, true, true);
            }
        };
        load(MemArea_X, (op >> 11) & 3, rrr, ee);
        load(MemArea_Y, (op >> 20) & 3, rrr < 4 ? rr + 4 : rr, ff);
        return;
    }
    // the addresses wait in temporary cache slots (the scratch registers serve the transfers)
    DspValue xAddress(m_block, true), yAddress(m_block, true);
    effectiveAddressXY(xAddress, (op >> 11) & 3, rrr);
    effectiveAddressXY(yAddress, (op >> 20) & 3, rrr < 4 ? rr + 4 : rr);
    for (DspValue* v : {&xAddress, &yAddress}) {
        if (!v->isDspReg()) continue;
        v->setUsePoolTemp(true);
        v->toTemp();
    }
    if (!loadX) {
        DspValue v(m_block);
        read_ee(v, ee);
        v.materialize();
        mem.writeDspMemory(MemArea_X, xAddress, v);
    }
    if (!loadY) {
        DspValue v(m_block);
        read_ff(v, ff);
        v.materialize();
        mem.writeDspMemory(MemArea_Y, yAddress, v);
    }
    if (loadX) {
        DspValue v(m_block);
        mem.readDspMemory(v, MemArea_X, xAddress);
        xAddress.release();
        write_ee(ee, v);
    }
    if (loadY) {
        DspValue v(m_block);
        mem.readDspMemory(v, MemArea_Y, yAddress);
        write_ff(ff, v);
    }
}

void registerParallelMoveTranslators(TranslatorTable& t) {
    t.set(Movex_ea, &JitOps::op_Movex_ea);
    t.set(Movey_ea, &JitOps::op_Movey_ea);
    t.set(Movex_aa, &JitOps::op_Movex_aa);
    t.set(Movey_aa, &JitOps::op_Movey_aa);
    t.set(Move_ea, &JitOps::op_Move_ea);
    t.set(Movexr_ea, &JitOps::op_Movexr_ea);
    t.set(Moveyr_ea, &JitOps::op_Moveyr_ea);
    t.set(Movexr_A, &JitOps::op_Movexr_A);
    t.set(Moveyr_A, &JitOps::op_Moveyr_A);
    t.set(Movexy, &JitOps::op_Movexy);
}
}  // namespace dsp56k
