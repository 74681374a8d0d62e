// Single-bit test and modify: BCHG, BCLR, BSET and BTST on X or Y memory through an effective
// address, a short absolute address, a pp or qq peripheral register, or a register. C receives
// the old value of the bit; the writing forms put the changed word back where it came from.

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
namespace {
enum class BitOp { Change, Clear, Set, Test };

constexpr uint32_t g_codeSR = 57;

// C := bit n of the word; the word's bit changed as the operation says. A bit number above the
// 24-bit word (the field holds 0-31) tests as 0 and changes nothing, so the word stays a 24-bit
// word.
void applyBitOp(JitOps& ops, JitBlock& block, DspValue& word, uint32_t bit, BitOp op) {
    auto& a = block.asm_();
    const x86::Gpd w = x86::gpd(word.get().id());
    if (bit >= 24) {
        ops.ccr_clearBits(ccr::C);
        return;
    }
    if (op == BitOp::Test) {
        ops.ccr_bitFromValueBit(w, bit, SrBit_C);
        return;
    }
    CcrClearScope scope(ops, ccr::C);
    switch (op) {
        case BitOp::Change: a.btc(w, bit); break;
        case BitOp::Clear: a.btr(w, bit); break;
        default: a.bts(w, bit); break;
    }
    // the host carry is the bit's old value
    ops.ccr_bitFromHostCond(SrBit_C, static_cast<uint32_t>(x86::CondCode::kC));
}

// The bit operation on the word itself, without C (SR, whose write replaces C anyway).
void changeBit(JitBlock& block, DspValue& word, uint32_t bit, BitOp op) {
    auto& a = block.asm_();
    const x86::Gpd w = x86::gpd(word.get().id());
    if (bit >= 24) return;
    switch (op) {
        case BitOp::Change: a.btc(w, bit); break;
        case BitOp::Clear: a.btr(w, bit); break;
        case BitOp::Set: a.bts(w, bit); break;
        default: break;
    }
}

template <Instruction I, BitOp Op>
void bitOnEa(JitOps& ops, JitBlock& block, TWord op) {
    const EMemArea area = getFieldValue<I, Field_S>(op) ? MemArea_Y : MemArea_X;
    const uint32_t bit = getFieldValue<I, Field_bbbbb>(op);
    const uint32_t mmm = getFieldValue<I, Field_MMM>(op), rrr = getFieldValue<I, Field_RRR>(op);
    DspValue word(block, true);
    if (mmm == 6) {
        const uint32_t ext = ops.fetchExtWord() & 0xFFFFFF;
        if (rrr == 4) {
            // the immediate itself: tested, written nowhere
            word.setImm24(static_cast<int32_t>(ext));
            applyBitOp(ops, block, word, bit, Op);
            return;
        }
        Jitmem& mem = block.mem();
        const bool periph = ops.isPeripheralAddress(ext);
        if (periph)
            mem.readPeriph(word, area, ext, I);
        else
            mem.readDspMemory(word, area, ext);
        applyBitOp(ops, block, word, bit, Op);
        if (Op == BitOp::Test) return;
        if (periph)
            mem.writePeriph(area, ext, word);
        else
            mem.writeDspMemory(area, ext, word);
        return;
    }
    // the address register is updated once; the word goes back to the address of the read
    DspValue address(block, true);
    ops.effectiveAddress(address, mmm, rrr, true, false);
    ops.readMemOrPeriph(word, area, address, I);
    applyBitOp(ops, block, word, bit, Op);
    if (Op != BitOp::Test) ops.writeMemOrPeriph(area, address, word);
}

// Short absolute address 0-63: memory only.
template <Instruction I, BitOp Op>
void bitOnAa(JitOps& ops, JitBlock& block, TWord op) {
    const EMemArea area = getFieldValue<I, Field_S>(op) ? MemArea_Y : MemArea_X;
    const uint32_t address = getFieldValue<I, Field_aaaaaa>(op);
    DspValue word(block);
    block.mem().readDspMemory(word, area, address);
    applyBitOp(ops, block, word, getFieldValue<I, Field_bbbbb>(op), Op);
    if (Op != BitOp::Test) block.mem().writeDspMemory(area, address, word);
}

// A peripheral register by its short address.
template <Instruction I, BitOp Op>
void bitOnPeriph(JitOps& ops, JitBlock& block, TWord op, uint32_t address) {
    const EMemArea area = getFieldValue<I, Field_S>(op) ? MemArea_Y : MemArea_X;
    DspValue word(block);
    block.mem().readPeriph(word, area, address, I);
    applyBitOp(ops, block, word, getFieldValue<I, Field_bbbbb>(op), Op);
    if (Op != BitOp::Test) block.mem().writePeriph(area, address, word);
}

template <Instruction I, BitOp Op>
void bitOnPp(JitOps& ops, JitBlock& block, TWord op) {
    bitOnPeriph<I, Op>(ops, block, op, 0xFFFFC0 + getFieldValue<I, Field_pppppp>(op));
}

template <Instruction I, BitOp Op>
void bitOnQq(JitOps& ops, JitBlock& block, TWord op) {
    bitOnPeriph<I, Op>(ops, block, op, 0xFFFF80 + getFieldValue<I, Field_qqqqqq>(op));
}

// A register: A and B as their limited move word (written back as a move), SR with the bit of
// the written SR as C, the cached address and data registers changed in place, every other
// register read and written back through its code.
template <Instruction I, BitOp Op>
void bitOnRegister(JitOps& ops, JitBlock& block, TWord op) {
    const uint32_t code = getFieldValue<I, Field_DDDDDD>(op);
    const uint32_t bit = getFieldValue<I, Field_bbbbb>(op);
    if (Op == BitOp::Test) {
        DspValue word(block);
        ops.readDDDDDD(word, code);
        applyBitOp(ops, block, word, bit, Op);
        return;
    }
    if (code == g_codeSR) {
        DspValue sr(block);
        ops.readDDDDDD(sr, code);
        sr.toTemp();
        changeBit(block, sr, bit, Op);
        ops.writeDDDDDD(code, sr);
        return;
    }
    const bool direct = (code >= 4 && code < 8) || (code >= 16 && code < 32);
    if (direct) {
        DspValue r = ops.refDDDDDD(code, true, true);
        if (r.hasReg()) {
            applyBitOp(ops, block, r, bit, Op);
            return;
        }
    }
    DspValue word(block);
    ops.readDDDDDD(word, code);
    word.toTemp();
    applyBitOp(ops, block, word, bit, Op);
    ops.writeDDDDDD(code, word);
}
}  // namespace

#define DSP56K_JIT_BIT_OP(NAME, FORM, OP) \
    void JitOps::op_##NAME(TWord op) { FORM<NAME, BitOp::OP>(*this, m_block, op); }

DSP56K_JIT_BIT_OP(Bchg_ea, bitOnEa, Change)
DSP56K_JIT_BIT_OP(Bchg_aa, bitOnAa, Change)
DSP56K_JIT_BIT_OP(Bchg_pp, bitOnPp, Change)
DSP56K_JIT_BIT_OP(Bchg_qq, bitOnQq, Change)
DSP56K_JIT_BIT_OP(Bchg_D, bitOnRegister, Change)
DSP56K_JIT_BIT_OP(Bclr_ea, bitOnEa, Clear)
DSP56K_JIT_BIT_OP(Bclr_aa, bitOnAa, Clear)
DSP56K_JIT_BIT_OP(Bclr_pp, bitOnPp, Clear)
DSP56K_JIT_BIT_OP(Bclr_qq, bitOnQq, Clear)
DSP56K_JIT_BIT_OP(Bclr_D, bitOnRegister, Clear)
DSP56K_JIT_BIT_OP(Bset_ea, bitOnEa, Set)
DSP56K_JIT_BIT_OP(Bset_aa, bitOnAa, Set)
DSP56K_JIT_BIT_OP(Bset_pp, bitOnPp, Set)
DSP56K_JIT_BIT_OP(Bset_qq, bitOnQq, Set)
DSP56K_JIT_BIT_OP(Bset_D, bitOnRegister, Set)
DSP56K_JIT_BIT_OP(Btst_ea, bitOnEa, Test)
DSP56K_JIT_BIT_OP(Btst_aa, bitOnAa, Test)
DSP56K_JIT_BIT_OP(Btst_pp, bitOnPp, Test)
DSP56K_JIT_BIT_OP(Btst_qq, bitOnQq, Test)
DSP56K_JIT_BIT_OP(Btst_D, bitOnRegister, Test)

#undef DSP56K_JIT_BIT_OP

void registerBitOpTranslators(TranslatorTable& t) {
    t.set(Bchg_ea, &JitOps::op_Bchg_ea);
    t.set(Bchg_aa, &JitOps::op_Bchg_aa);
    t.set(Bchg_pp, &JitOps::op_Bchg_pp);
    t.set(Bchg_qq, &JitOps::op_Bchg_qq);
    t.set(Bchg_D, &JitOps::op_Bchg_D);
    t.set(Bclr_ea, &JitOps::op_Bclr_ea);
    t.set(Bclr_aa, &JitOps::op_Bclr_aa);
    t.set(Bclr_pp, &JitOps::op_Bclr_pp);
    t.set(Bclr_qq, &JitOps::op_Bclr_qq);
    t.set(Bclr_D, &JitOps::op_Bclr_D);
    t.set(Bset_ea, &JitOps::op_Bset_ea);
    t.set(Bset_aa, &JitOps::op_Bset_aa);
    t.set(Bset_pp, &JitOps::op_Bset_pp);
    t.set(Bset_qq, &JitOps::op_Bset_qq);
    t.set(Bset_D, &JitOps::op_Bset_D);
    t.set(Btst_ea, &JitOps::op_Btst_ea);
    t.set(Btst_aa, &JitOps::op_Btst_aa);
    t.set(Btst_pp, &JitOps::op_Btst_pp);
    t.set(Btst_qq, &JitOps::op_Btst_qq);
    t.set(Btst_D, &JitOps::op_Btst_D);
}
}  // namespace dsp56k
