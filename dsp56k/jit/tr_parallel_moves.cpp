// The memory forms of the parallel moves: X:ea, Y:ea, X:aa, Y:aa, the address update "ea" and
// the XY dual move.

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
namespace {
// 5-bit register codes 0-3 name no register: they read as the core's invalid word
void readRegister5(JitOps& ops, DspValue& v, uint32_t code) {
    if (code < 4)
        v.setImm24(static_cast<int32_t>(g_invalid24));
    else
        ops.readDDDDDD(v, code);
}
}  // namespace

void JitOps::move_ea(EMemArea area, uint32_t mmm, uint32_t rrr, uint32_t code, bool write, Instruction inst) {
    if (!write) {
        // register to memory: the register is read before the address update, so that
        // R0,X:(R0)+ stores the old R0
        DspValue v(m_block);
        readRegister5(*this, v, code);
        if (v.isDspReg()) v.toTemp();
        DspValue address(m_block, true);
        effectiveAddress(address, mmm, rrr, true, false);
        writeMemOrPeriph(area, address, v);
        return;
    }
    // memory to register: the address update first, so that X:(R0)+,R0 leaves the word in R0
    DspValue v(m_block);
    if (mmm == 6 && rrr == 4) {
        fetchExtWordImm(v);
    } else {
        DspValue address(m_block, true);
        effectiveAddress(address, mmm, rrr, true, false);
        readMemOrPeriph(v, area, address, inst);
    }
    if (code >= 4) writeDDDDDD(code, v);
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
template <Instruction I>
void moveAa(JitOps& ops, JitBlock& block, EMemArea area, TWord op) {
    const uint32_t code = getFieldValue<I, Field_dd, Field_ddd>(op);
    const uint32_t address = getFieldValue<I, Field_aaaaaa>(op);
    DspValue v(block);
    if (getFieldValue<I, Field_W>(op)) {
        block.mem().readDspMemory(v, area, address);
        if (code >= 4) ops.writeDDDDDD(code, v);
    } else {
        readRegister5(ops, v, code);
        v.materialize();
        block.mem().writeDspMemory(area, address, v);
    }
}
}  // namespace

void JitOps::op_Movex_aa(TWord op) { moveAa<Movex_aa>(*this, m_block, MemArea_X, op); }
void JitOps::op_Movey_aa(TWord op) { moveAa<Movey_aa>(*this, m_block, MemArea_Y, op); }

// (...) ea: only the address-register update of (Rn)-Nn, (Rn)+Nn, (Rn)-, (Rn)+
void JitOps::op_Move_ea(TWord op) {
    DspValue ignored(m_block);
    effectiveAddress(ignored, field<Move_ea, Field_MM>(op), field<Move_ea, Field_RRR>(op), true, false);
}

// X:<eax>,D1 Y:<eay>,D2 and the other three directions. Both addresses are updated first, then
// the stores (X first), then the loads (X first). Memory only.
void JitOps::op_Movexy(TWord op) {
    const uint32_t rrr = (op >> 8) & 7;
    const uint32_t rr = (op >> 13) & 3;
    const bool loadX = (op >> 15) & 1, loadY = (op >> 22) & 1;
    const uint32_t ee = (op >> 18) & 3, ff = (op >> 16) & 3;
    // the addresses wait in temporary cache slots (the scratch registers serve the transfers)
    DspValue xAddress(m_block, true), yAddress(m_block, true);
    effectiveAddressXY(xAddress, (op >> 11) & 3, rrr);
    effectiveAddressXY(yAddress, (op >> 20) & 3, rrr < 4 ? rr + 4 : rr);
    for (DspValue* v : {&xAddress, &yAddress}) {
        if (!v->isDspReg()) continue;
        v->setUsePoolTemp(true);
        v->toTemp();
    }
    Jitmem& mem = m_block.mem();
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
    t.set(Movexy, &JitOps::op_Movexy);
}
}  // namespace dsp56k
