// Bit fields of the accumulators: EXTRACT and EXTRACTU (a field of S2, sign- or zero-extended,
// into D), INSERT (the low bits of a register into a field of D) and MERGE (twelve bits of a
// register above twelve bits of D1). Width (control bits 17-12) and offset (bits 5-0) come from
// a register or from the extension word; a constant control word makes the field constant at
// translation time. In sixteen-bit arithmetic mode EXTRACT, EXTRACTU and INSERT run the core's
// own routines through a call; MERGE has a sixteen-bit form of its own.

#include "dsp56k/core/dsp.h"
#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
namespace {
enum BitFieldKind : uint32_t { KindExtract = 0, KindExtractu = 1, KindInsert = 2 };

// The core's routine, and its deferred condition codes made exact (generated code keeps none of
// the core's deferred state).
void DSP56K_HOSTCALL jitBitFieldSixteen(DSP* dsp, uint32_t control, uint32_t packed) {
    execBitFieldHost(dsp, control, packed);
    dsp->flushLazyCcr();
}

// The sixteen-bit arithmetic mode: every register goes back to the register block, the core's
// routine runs on it. packed: kind (bits 1-0), control from SSS (bit 2), D (bit 3), S2 (bit 4),
// qqq (bits 7-5), SSS (bits 10-8).
bool bitFieldHostFallback(JitOps& ops, JitBlock& block, uint32_t packed, uint32_t control) {
    if (!ops.isSixteenBitArithmetic()) return false;
    ops.addCcrRead(ccr::All);
    ops.addCcrWritten(ccr::All);
    ops.flushPendingCcr();
    ops.ccrDirtyRef() = 0;
    block.regs().releaseAll();
    ops.emitHostCall2(reinterpret_cast<const void*>(&jitBitFieldSixteen), control, packed);
    return true;
}

// A 24-bit register of the sss or qqq field (codes 0 and 1 name none: the core reads its
// invalid word for them).
void readFieldRegister(JitOps& ops, DspValue& dst, uint32_t code, bool qqq) {
    if ((code & 7) < 2) {
        dst.setImm24(static_cast<int32_t>(g_invalid24));
        return;
    }
    if (qqq)
        ops.read_qqq(dst, code);
    else
        ops.read_sss(dst, code);
}

constexpr uint32_t widthOf(uint32_t control) { return (control >> 12) & 0x3F; }
constexpr uint32_t offsetOf(uint32_t control) { return control & 0x3F; }
}  // namespace

// Width into width32, offset into offset32; the control value is given back.
void JitOps::bitFieldControl(DspValue& control, const x86::Gp& width, const x86::Gp& offset) {
    auto& a = m_asm;
    control.copyTo(x86::gpd(width.id()));
    control.copyTo(x86::gpd(offset.id()));
    control.release();
    a.shr(x86::gpd(width.id()), 12);
    a.and_(x86::gpd(width.id()), 0x3F);
    a.and_(x86::gpd(offset.id()), 0x3F);
}

// D = the field of S2 at the offset, sign-extended (EXTRACT) or zero-extended (EXTRACTU) from
// its width; width 0 gives 0. The source is the 56-bit value sign-extended, so that a field
// reaching beyond bit 55 takes the sign there, as the core's routine computes it.
void JitOps::alu_extract(uint32_t d, uint32_t s2, DspValue& control, bool isSigned) {
    auto& a = m_asm;
    ccr_clearBits(ccr::C | ccr::V);
    ScratchReg v(m_block);
    if (control.isImmediate()) {
        const uint32_t width = widthOf(control.imm24()), offset = offsetOf(control.imm24());
        if (width == 0) {
            a.xor_(v.r32(), v.r32());
        } else {
            m_block.regs().read(v.r64(), slot::alu(s2));
            a.sar(v.r64(), 8 + offset > 63 ? 63 : 8 + offset);
            if (width < 64) {
                a.shl(v.r64(), 64 - width);
                if (isSigned)
                    a.sar(v.r64(), 64 - width);
                else
                    a.shr(v.r64(), 64 - width);
            }
            a.shl(v.r64(), 8);
        }
    } else {
        RcxClaim rcx(m_block);
        ScratchReg width(m_block);
        bitFieldControl(control, width.r64(), x86::rcx);
        m_block.regs().read(v.r64(), slot::alu(s2));
        a.sar(v.r64(), 8);
        if (JitEmitter::hasBMI2())
            a.sarx(v.r64(), v.r64(), x86::rcx);
        else
            a.sar(v.r64(), x86::cl);
        // the field to bit 0: shifted up and back by 64 - width
        a.mov(x86::ecx, width.r32());
        a.neg(x86::ecx);
        a.add(x86::ecx, 64);
        a.shl(v.r64(), x86::cl);
        if (isSigned)
            a.sar(v.r64(), x86::cl);
        else
            a.shr(v.r64(), x86::cl);
        a.shl(v.r64(), 8);
        // width 0 gives 0
        a.xor_(x86::ecx, x86::ecx);
        a.test(width.r32(), width.r32());
        a.cmovz(v.r64(), x86::rcx);
    }
    AluRegHandle dst(m_block, d, false, true);
    a.mov(dst.get(), v.r64());
    ccr_markDirty(dst.get(), ccr::ZNUE);
}

// D = D with the field cleared, OR the low width bits of the source in the field. Bits of the
// field above bit 55 are lost; an offset from 56 to 63 leaves D as it was.
void JitOps::alu_insert(uint32_t d, DspValue& source, DspValue& control) {
    auto& a = m_asm;
    if (control.isImmediate()) {
        const uint32_t width = widthOf(control.imm24()), offset = offsetOf(control.imm24());
        const uint32_t position = offset + 8;
        const uint64_t low = width ? (~0ull >> (64 - width)) : 0;
        AluRegHandle dst(m_block, d, true, true);
        const x86::Gpq r = dst.get();
        if (position < 64 && low) {
            const uint64_t mask = low << position;
            ScratchReg s(m_block), m(m_block);
            source.copyTo(s.r32());
            a.mov(m.r64(), asmjit::imm(low));
            a.and_(s.r64(), m.r64());
            a.shl(s.r64(), position);
            a.mov(m.r64(), asmjit::imm(~mask));
            a.and_(r, m.r64());
            a.or_(r, s.r64());
        }
        ccr_clearBits(ccr::C | ccr::V);
        ccr_markDirty(r, ccr::ZNUE);
        return;
    }
    RcxClaim rcx(m_block);
    PoolTempReg offset(m_block);
    bitFieldControl(control, x86::rcx, offset.r64());
    ScratchReg m(m_block);
    // m = 2^width - 1
    a.mov(m.r32(), 1);
    a.shl(m.r64(), x86::cl);
    a.dec(m.r64());
    // the field's position in the accumulator form
    a.add(x86::gpd(offset.reg().id()), 8);
    a.mov(x86::ecx, x86::gpd(offset.reg().id()));
    ScratchReg s(m_block);
    source.copyTo(s.r32());
    source.release();
    a.and_(s.r64(), m.r64());
    // a position beyond the accumulator (offsets 56-63) changes nothing
    a.cmp(x86::ecx, 64);
    a.mov(x86::gpd(offset.reg().id()), 0);
    a.cmovae(m.r64(), offset.r64());
    a.cmovae(s.r64(), offset.r64());
    a.shl(s.r64(), x86::cl);
    a.shl(m.r64(), x86::cl);
    a.not_(m.r64());
    AluRegHandle dst(m_block, d, true, true);
    const x86::Gpq r = dst.get();
    a.and_(r, m.r64());
    a.or_(r, s.r64());
    ccr_clearBits(ccr::C | ccr::V);
    ccr_markDirty(r, ccr::ZNUE);
}

namespace {
template <Instruction I>
void extract(JitOps& ops, JitBlock& block, TWord op, bool isSigned, bool fromRegister) {
    const uint32_t d = getFieldValue<I, Field_D>(op), s2 = getFieldValue<I, Field_s>(op);
    const uint32_t sss = fromRegister ? getFieldValue<I, Field_SSS>(op) : 0;
    const uint32_t control = fromRegister ? 0 : ops.fetchExtWord() & 0xFFFFFF;
    const uint32_t packed =
        (isSigned ? KindExtract : KindExtractu) | (fromRegister ? 4u : 0u) | (d << 3) | (s2 << 4) | (sss << 8);
    if (bitFieldHostFallback(ops, block, packed, control)) return;
    DspValue c(block);
    if (fromRegister)
        readFieldRegister(ops, c, sss, false);
    else
        c.setImm24(static_cast<int32_t>(control));
    ops.alu_extract(d, s2, c, isSigned);
}

template <Instruction I>
void insert(JitOps& ops, JitBlock& block, TWord op, bool fromRegister) {
    const uint32_t d = getFieldValue<I, Field_D>(op), qqq = getFieldValue<I, Field_qqq>(op);
    const uint32_t sss = fromRegister ? getFieldValue<I, Field_SSS>(op) : 0;
    const uint32_t control = fromRegister ? 0 : ops.fetchExtWord() & 0xFFFFFF;
    const uint32_t packed = KindInsert | (fromRegister ? 4u : 0u) | (d << 3) | (qqq << 5) | (sss << 8);
    if (bitFieldHostFallback(ops, block, packed, control)) return;
    DspValue c(block), source(block);
    if (fromRegister)
        readFieldRegister(ops, c, sss, false);
    else
        c.setImm24(static_cast<int32_t>(control));
    readFieldRegister(ops, source, qqq, true);
    ops.alu_insert(d, source, c);
}
}  // namespace

void JitOps::op_Extract_S1S2(TWord op) { extract<Extract_S1S2>(*this, m_block, op, true, true); }
void JitOps::op_Extract_CoS2(TWord op) { extract<Extract_CoS2>(*this, m_block, op, true, false); }
void JitOps::op_Extractu_S1S2(TWord op) { extract<Extractu_S1S2>(*this, m_block, op, false, true); }
void JitOps::op_Extractu_CoS2(TWord op) { extract<Extractu_CoS2>(*this, m_block, op, false, false); }
void JitOps::op_Insert_S1S2(TWord op) { insert<Insert_S1S2>(*this, m_block, op, true); }
void JitOps::op_Insert_CoS2(TWord op) { insert<Insert_CoS2>(*this, m_block, op, false); }

// MERGE S,D: D1 = S bits 11-0 above D1 bits 11-0 (sixteen-bit arithmetic: S bits 15-8 above D1
// bits 15-8, D0 bits 7-0 cleared); V cleared, Z from the new D1, N its bit 23; C, U and E stay.
void JitOps::op_Merge(TWord op) {
    auto& a = m_asm;
    const uint32_t d = field<Merge, Field_D>(op);
    const bool sa = isSixteenBitArithmetic();
    ScratchReg t(m_block);
    {
        DspValue s(m_block);
        readFieldRegister(*this, s, field<Merge, Field_SSS>(op), false);
        s.copyTo(t.r32());
    }
    AluRegHandle dst(m_block, d, true, true);
    const x86::Gpq r = dst.get();
    {
        ScratchReg u(m_block);
        a.mov(u.r64(), r);
        if (sa) {
            a.shr(t.r32(), 8);
            a.and_(t.r32(), 0xFF);
            a.shl(t.r32(), 8);
            a.shr(u.r64(), 40);
            a.and_(u.r32(), 0xFF);
        } else {
            a.and_(t.r32(), 0xFFF);
            a.shl(t.r32(), 12);
            a.shr(u.r64(), 32);
            a.and_(u.r32(), 0xFFF);
        }
        a.or_(t.r32(), u.r32());
    }
    CcrClearScope scope(*this, ccr::V | ccr::Z | ccr::N);
    a.test(t.r32(), t.r32());
    ccr_z_fromEqual();
    {
        ScratchReg m(m_block);
        a.mov(m.r64(), asmjit::imm(sa ? 0xFF000000FFFF00FFull : 0xFF000000FFFFFFFFull));
        a.and_(r, m.r64());
    }
    a.shl(t.r64(), sa ? 40 : 32);
    a.or_(r, t.r64());
    ccr_n_fromBit55(r);
}

void registerBitFieldTranslators(TranslatorTable& t) {
    t.set(Extract_S1S2, &JitOps::op_Extract_S1S2);
    t.set(Extract_CoS2, &JitOps::op_Extract_CoS2);
    t.set(Extractu_S1S2, &JitOps::op_Extractu_S1S2);
    t.set(Extractu_CoS2, &JitOps::op_Extractu_CoS2);
    t.set(Insert_S1S2, &JitOps::op_Insert_S1S2);
    t.set(Insert_CoS2, &JitOps::op_Insert_CoS2);
    t.set(Merge, &JitOps::op_Merge);
}
}  // namespace dsp56k
