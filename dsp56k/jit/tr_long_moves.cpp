// The L: moves: a 48-bit register pair (A10, B10, X, Y, A, B, AB, BA) with the X word at an
// address and the Y word at the same address, through an effective address or a short absolute
// address. Addresses in the peripheral range reach the peripherals of both sides.

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
namespace {
// LLL codes
constexpr uint32_t g_lllX = 2, g_lllY = 3, g_lllA = 4, g_lllB = 5, g_lllAB = 6;  // (BA is 7)
}  // namespace

void JitOps::readLLL(uint32_t code, DspValue& hi, DspValue& lo) {
    auto& a = m_asm;
    const bool sa = isSixteenBitArithmetic();
    switch (code & 7) {
        case 0:
        case 1:
            readDDDDDD(hi, regCode::A1 + (code & 1));
            readDDDDDD(lo, regCode::A0 + (code & 1));
            return;
        case g_lllX:
        case g_lllY: {
            const uint32_t x0 = regCode::X0 + (code == g_lllY ? 2 : 0);
            readDDDDDD(hi, x0 + 1);
            readDDDDDD(lo, x0);
            return;
        }
        case g_lllA:
        case g_lllB: {
            const uint32_t acc = code - g_lllA;
            DspValue src(m_block, slot::alu(acc), true, false);
            ccr_s_update(src.r64());
            hi.makeTemp(DspValue::Temp56);
            transferLimited48(hi.reg(), src.r64());
            src.release();
            lo.makeTemp(DspValue::Temp24);
            if (sa) {
                // bits 47-32 sign-extended from 16 bits, and bits 31-16
                a.mov(lo.r64(), hi.r64());
                a.shr(lo.r64(), 16);
                a.and_(lo.r32(), 0xFFFF);
                a.shl(hi.r64(), 16);
                a.sar(hi.r64(), 48);
                a.and_(hi.r32(), 0xFFFFFF);
            } else {
                a.mov(lo.r32(), hi.r32());
                a.and_(lo.r32(), 0xFFFFFF);
                a.shr(hi.r64(), 24);
            }
            return;
        }
        case g_lllAB:
            getAluLimited(hi, 0);
            getAluLimited(lo, 1);
            return;
        default:
            getAluLimited(hi, 1);
            getAluLimited(lo, 0);
            return;
    }
}

void JitOps::writeLLL(uint32_t code, DspValue& hi, DspValue& lo) {
    auto& a = m_asm;
    switch (code & 7) {
        case 0:
        case 1:
            writeDDDDDD(regCode::A1 + (code & 1), hi);
            writeDDDDDD(regCode::A0 + (code & 1), lo);
            return;
        case g_lllX:
        case g_lllY: {
            const uint32_t x0 = regCode::X0 + (code == g_lllY ? 2 : 0);
            writeDDDDDD(x0 + 1, hi);
            writeDDDDDD(x0, lo);
            return;
        }
        case g_lllA:
        case g_lllB: {
            // the 48-bit pair sign-extended to 56 bits (sixteen-bit arithmetic: hi and lo are
            // the 16-bit halves of bits 47-16)
            DspValue t(m_block);
            t.makeTemp(DspValue::Temp56);
            ScratchReg l(m_block);
            hi.copyTo(t.r32());
            lo.copyTo(l.r32());
            if (isSixteenBitArithmetic()) {
                a.shl(t.r32(), 16);
                a.and_(l.r32(), 0xFFFF);
                a.or_(t.r32(), l.r32());
                a.shl(t.r64(), 32);
            } else {
                a.shl(t.r64(), 24);
                a.or_(t.r64(), l.r64());
                a.shl(t.r64(), 16);
            }
            a.sar(t.r64(), 8);
            l.release();
            m_dspRegFile.setALU(code - g_lllA, t);
            return;
        }
        case g_lllAB:
            setAluFromMove(0, hi, false);
            setAluFromMove(1, lo, false);
            return;
        default:
            setAluFromMove(1, hi, false);
            setAluFromMove(0, lo, false);
            return;
    }
}

namespace {
// The words of an L: move at an address (a constant or a register): X gets the high word, Y the
// low word. In the peripheral range each side reaches its peripherals.
void readLong(JitOps& ops, JitBlock& block, DspValue& hi, DspValue& lo, DspValue& address, Instruction inst) {
    if (address.isImm24()) {
        if (ops.isPeripheralAddress(address.imm24())) {
            block.mem().readPeriph(hi, MemArea_X, address.imm24(), inst);
            block.mem().readPeriph(lo, MemArea_Y, address.imm24(), inst);
        } else {
            block.mem().readLongMemory(hi, lo, address);
        }
        return;
    }
    if (!block.settings().dynamicPeripheralAccess) {
        block.mem().readLongMemory(hi, lo, address);
        return;
    }
    ops.readMemOrPeriph(hi, MemArea_X, address, inst);
    ops.readMemOrPeriph(lo, MemArea_Y, address, inst);
}

void writeLong(JitOps& ops, JitBlock& block, DspValue& address, DspValue& hi, DspValue& lo) {
    const JitSettings& s = block.settings();
    if (!hi.isImmediate()) hi.materialize();
    if (!lo.isImmediate()) lo.materialize();
    if (address.isImm24()) {
        if (ops.isPeripheralAddress(address.imm24())) {
            block.mem().writePeriph(MemArea_X, address.imm24(), hi);
            block.mem().writePeriph(MemArea_Y, address.imm24(), lo);
        } else {
            block.mem().writeLongMemory(address, hi, lo);
        }
        return;
    }
    if (!s.dynamicPeripheralAccess && !s.extraPeripheralEnd) {
        block.mem().writeLongMemory(address, hi, lo);
        return;
    }
    ops.writeMemOrPeriph(MemArea_X, address, hi);
    ops.writeMemOrPeriph(MemArea_Y, address, lo);
}

template <Instruction I>
void moveLong(JitOps& ops, JitBlock& block, TWord op, DspValue& address, const std::function<void()>& computeAddress) {
    const uint32_t lll = getFieldValue<I, Field_L, Field_LL>(op);
    if (getFieldValue<I, Field_W>(op)) {
        computeAddress();
        const bool direct = (lll == g_lllX || lll == g_lllY) && !ops.isSixteenBitArithmetic();
        if (direct) {
            // the words land straight in X1:X0 or Y1:Y0
            const uint32_t x0 = lll == g_lllY ? slot::Y0 : slot::X0;
            DspValue hi(block, x0 + 1, false, true), lo(block, x0, false, true);
            readLong(ops, block, hi, lo, address, I);
            return;
        }
        DspValue hi(block, true), lo(block, true);
        readLong(ops, block, hi, lo, address, I);
        address.release();
        ops.writeLLL(lll, hi, lo);
        return;
    }
    // the pair is read before the address register changes
    DspValue hi(block, true), lo(block, true);
    ops.readMoveSourceLong(lll, hi, lo);
    computeAddress();
    writeLong(ops, block, address, hi, lo);
}
}  // namespace

// L:ea,D / S,L:ea
void JitOps::op_Movel_ea(TWord op) {
    DspValue address(m_block);
    moveLong<Movel_ea>(*this, m_block, op, address, [&] {
        const uint32_t mmm = field<Movel_ea, Field_MMM>(op);
        // the immediate form takes its extension word as the address, as the interpreter does
        effectiveAddress(address, mmm, mmm == 6 ? 0 : field<Movel_ea, Field_RRR>(op), true, false);
    });
}

// L:aa,D / S,L:aa
void JitOps::op_Movel_aa(TWord op) {
    DspValue address(m_block, static_cast<int32_t>(field<Movel_aa, Field_aaaaaa>(op)), DspValue::Immediate24);
    moveLong<Movel_aa>(*this, m_block, op, address, [] {});
}

void registerLongMoveTranslators(TranslatorTable& t) {
    t.set(Movel_ea, &JitOps::op_Movel_ea);
    t.set(Movel_aa, &JitOps::op_Movel_aa);
}
}  // namespace dsp56k
