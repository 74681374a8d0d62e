// The multiply family: MPY, MPYR, MAC, MACR with two registers (QQQ), with a power of two
// (S,#n) and with a 24-bit immediate (MPYI, MPYRI, MACI, MACRI), the signed/unsigned forms
// (su, uu) and the double-precision step DMAC.
//
// The 24-bit operands are widened so that one 64-bit host imul gives the fractional product in
// the accumulator layout: the first operand sign-extended and shifted left by 9, the second
// only sign-extended; S1 x S2 x 2^9 is the DSP's product shifted left by one (the fractional
// alignment) and by eight (the accumulator layout). V is the overflow of the accumulation (and
// of the rounding); a product alone cannot overflow.

#include <bit>

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
namespace {
// The multiplier of the #n forms: $800000 shifted right n places, as a signed fraction (n = 0
// gives -1.0, n of 24 and above 0).
int32_t fractionPowerOfTwo(uint32_t n) {
    if (n == 0) return -0x800000;
    return n < 24 ? static_cast<int32_t>(0x800000u >> n) : 0;
}
}  // namespace

// D = [D +/-] s1 x s2, rounded when asked. s1 holds the first operand shifted left by 9 -
// postShift and receives the product; s2 is a register (released after the multiply) or a
// 24-bit immediate.
void JitOps::alu_mpyMac(uint32_t acc, DspValue& s1, DspValue& s2, bool negate, bool accumulate, bool round,
                        uint32_t postShift) {
    auto& a = m_asm;
    const x86::Gpq p = s1.r64();
    bool subtract = false;
    if (s2.isImmediate()) {
        int64_t x = signExtend24(s2.imm24());
        if (negate) x = -x;
        if (x == 0)
            a.zeroReg(p);
        else if (x > 0 && (x & (x - 1)) == 0) {
            const uint32_t k = static_cast<uint32_t>(std::countr_zero(static_cast<uint64_t>(x)));
            if (k) a.shl(p, k);
        } else
            a.imul(p, p, asmjit::imm(x));
    } else {
        a.imul(p, s2.r64());
        s2.release();
        if (postShift) a.shl(p, postShift);
        if (negate) {
            if (accumulate)
                subtract = true;
            else
                a.neg(p);
        }
    }
    AluRegHandle d(m_block, acc, accumulate, true);
    const x86::Gpq r = d.get();
    if (accumulate && !round && ccr_canDeferOverflowV()) {
        // V from the host overflow, taken lazily (no clearing of V per instruction)
        subtract ? a.sub(r, p) : a.add(r, p);
        ccr_markDirtyWithOverflowV(r, ccr::ZNUE);
        s1.release();
        return;
    }
    if (accumulate) {
        ccr_clearBits(ccr::V);
        subtract ? a.sub(r, p) : a.add(r, p);
        ccr_vl_ifOverflow();
    } else {
        a.mov(r, p);
    }
    s1.release();
    if (round)
        alu_rnd(r, !accumulate);
    else
        ccr_markDirty(r, accumulate ? ccr::ZNUE : (ccr::ZNUE | ccr::V));
}

// The QQQ forms: bit 0 round, bit 1 accumulate, bit 2 (k) negate.
void JitOps::alu_mpyMacQQQ(TWord op) {
    DspValue s1(m_block), s2(m_block);
    readQQQQ(s1, true, s2, true, (op >> 4) & 7, 9);
    alu_mpyMac((op >> 3) & 1, s1, s2, (op >> 2) & 1, (op >> 1) & 1, op & 1, 0);
}

// The S,#n forms (S by QQ, times 2^-n) and the immediate forms (S by qq, times the extension
// word); the low bits as in the QQQ forms.
void JitOps::alu_mpyMacByConstant(TWord op, bool powerOfTwo) {
    DspValue s1(m_block), s2(m_block);
    if (powerOfTwo) {
        read_QQ(s1, (op >> 4) & 3);
        s2.setImm24(fractionPowerOfTwo((op >> 8) & 0x1F));
    } else {
        read_qq(s1, (op >> 4) & 3);
        fetchExtWordImm(s2);
    }
    alu_mpyMac((op >> 3) & 1, s1, s2, (op >> 2) & 1, (op >> 1) & 1, op & 1, 0);
}

// MPY su/uu, MAC su/uu: S1 signed (s clear) or unsigned (s set), S2 unsigned.
void JitOps::alu_mpyMacMixed(TWord op, bool accumulate) {
    const bool uu = (op >> 6) & 1;
    DspValue s1(m_block), s2(m_block);
    readQQQQ(s1, !uu, s2, false, op & 15, uu ? 0 : 9);
    if (!s1.isTemp()) s1.toTemp();
    alu_mpyMac((op >> 5) & 1, s1, s2, (op >> 4) & 1, accumulate, false, uu ? 9 : 0);
}

void JitOps::op_Mpy_S1S2(TWord op) { alu_mpyMacQQQ(op); }
void JitOps::op_Mpyr_S1S2(TWord op) { alu_mpyMacQQQ(op); }
void JitOps::op_Mac_S1S2(TWord op) { alu_mpyMacQQQ(op); }
void JitOps::op_Macr_S1S2(TWord op) { alu_mpyMacQQQ(op); }

void JitOps::op_Mpy_Sn(TWord op) { alu_mpyMacByConstant(op, true); }
void JitOps::op_Mpyr_Sn(TWord op) { alu_mpyMacByConstant(op, true); }
void JitOps::op_Mac_Sn(TWord op) { alu_mpyMacByConstant(op, true); }
void JitOps::op_Macr_Sn(TWord op) { alu_mpyMacByConstant(op, true); }

void JitOps::op_Mpyi(TWord op) { alu_mpyMacByConstant(op, false); }
void JitOps::op_Mpyri(TWord op) { alu_mpyMacByConstant(op, false); }
void JitOps::op_Maci(TWord op) { alu_mpyMacByConstant(op, false); }
void JitOps::op_Macri(TWord op) { alu_mpyMacByConstant(op, false); }

void JitOps::op_Mpy_su(TWord op) { alu_mpyMacMixed(op, false); }
void JitOps::op_Mac_su(TWord op) { alu_mpyMacMixed(op, true); }

// DMAC: D = D >> 24 (arithmetic) +/- S1 x S2; signed x signed (s and S clear), signed x
// unsigned (s set) or unsigned x unsigned (S set).
void JitOps::op_Dmac(TWord op) {
    auto& a = m_asm;
    const bool uu = field<Dmac, Field_S>(op) != 0;
    const bool su = !uu && field<Dmac, Field_s>(op) != 0;
    DspValue s1(m_block), s2(m_block);
    readQQQQ(s1, !uu, s2, !uu && !su, field<Dmac, Field_QQQQ>(op), 0);
    if (!s1.isTemp()) s1.toTemp();
    const x86::Gpq p = s1.r64();
    a.imul(p, s2.r64());
    s2.release();
    a.shl(p, 9);
    AluRegHandle d(m_block, field<Dmac, Field_d>(op), true, true);
    const x86::Gpq r = d.get();
    a.sar(r, 24);
    maskAlu(r);
    ccr_clearBits(ccr::V);
    field<Dmac, Field_k>(op) ? a.sub(r, p) : a.add(r, p);
    ccr_vl_ifOverflow();
    s1.release();
    ccr_markDirty(r, ccr::ZNUE);
}

void registerMultiplyTranslators(TranslatorTable& t) {
    t.set(Mpy_S1S2, &JitOps::op_Mpy_S1S2);
    t.set(Mpyr_S1S2, &JitOps::op_Mpyr_S1S2);
    t.set(Mac_S1S2, &JitOps::op_Mac_S1S2);
    t.set(Macr_S1S2, &JitOps::op_Macr_S1S2);
    t.set(Mpy_Sn, &JitOps::op_Mpy_Sn);
    t.set(Mpyr_Sn, &JitOps::op_Mpyr_Sn);
    t.set(Mac_Sn, &JitOps::op_Mac_Sn);
    t.set(Macr_Sn, &JitOps::op_Macr_Sn);
    t.set(Mpyi, &JitOps::op_Mpyi);
    t.set(Mpyri, &JitOps::op_Mpyri);
    t.set(Maci, &JitOps::op_Maci);
    t.set(Macri, &JitOps::op_Macri);
    t.set(Mpy_su, &JitOps::op_Mpy_su);
    t.set(Mac_su, &JitOps::op_Mac_su);
    t.set(Dmac, &JitOps::op_Dmac);
}
}  // namespace dsp56k
