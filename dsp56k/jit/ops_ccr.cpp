// Lazy condition codes: arithmetic translators hand over their result and name the bits to be
// derived from it; the result is parked in xmm0 and the bits are computed only when something
// reads them, when a later result would replace the parked one, or at the block's end. Plus
// the immediate CCR setters, saturation mode, the scaling bit S and the IfElse helper.

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/host_abi.h"
#include "dsp56k/jit/jit_offsets.h"
#include "dsp56k/jit/jit_ops.h"

namespace dsp56k {
namespace {
// The register is viewed by its id, so callers may pass a 32-bit or 64-bit name of it.
x86::Gp low8(const x86::Gp& r) { return x86::gpb(r.id()); }
}  // namespace

// ---- CcrClearScope ----

CcrClearScope::CcrClearScope(JitOps& ops, uint32_t bits) : m_ops(ops) {
    // Clearing the whole set at once costs one AND on SR. The setters that run inside the scope
    // can then simply OR their bit in, and a bit that none of them sets stays 0.
    ops.ccr_clearBits(bits);
    ops.setCcrClearBeforeSet(false);
}

// Clearing is switched on whatever it was before, so once an inner scope ends, setters in an outer
// one clear their own bit again.
CcrClearScope::~CcrClearScope() { m_ops.setCcrClearBeforeSet(true); }

// ---- the lazy scheme ----

void JitOps::ccr_markDirty(const x86::Gp& value, uint32_t bits) {
    const x86::Gpq v = x86::gpq(value.id());
    auto& a = m_asm;
    const bool saturating = isSaturationModeOp();
    if (!saturating) {
        m_ccrWritten |= bits;
        // Parking a new result destroys the old one, so pending bits that the new result does not
        // redefine are derived first. With Z, N and V pending and a new set of Z and N, only V is
        // computed here; the old Z and N are dropped without any code.
        ccr_computeDirty(m_ccrDirty & ~bits);
        if (!m_disableCcrUpdates) {
            m_block.stack().addUsed(hostAbi::g_ccrResult);
            a.movq(hostAbi::g_ccrResult, v);
        }
        m_ccrDirty |= bits;
        return;
    }
    if (!m_disableCcrUpdates) {
        // V is settled now: a V the instruction asked to be derived lazily is 0 before the
        // saturation; a V it set itself (an overflow of its arithmetic) stays, and the
        // saturation can only add to it
        const bool clearV = (bits & ccr::V) != 0;
        bits &= ~ccr::V;
        m_ccrWritten |= bits | ccr::V;
        // V is no longer in the set, so a V still pending from an earlier result is settled here
        // too. Left pending, it would later be cleared and derived again by ccr_updateFromValue,
        // losing the V that the saturation sets.
        ccr_computeDirty(m_ccrDirty & ~bits);
        if (clearV) ccr_clearBits(ccr::V);
        alu_saturate48(v);
        m_block.stack().addUsed(hostAbi::g_ccrResult);
        // Parked after the saturation, so that the lazy bits describe the limited value, which is
        // also what the caller's register now holds.
        a.movq(hostAbi::g_ccrResult, v);
        m_ccrDirty |= bits;
        return;
    }
    alu_saturate48(v);
    m_ccrWritten |= bits;
    ccr_computeDirty(m_ccrDirty & ~bits);
    m_ccrDirty |= bits;
}

void JitOps::ccr_computeDirty(uint32_t mask) {
    uint32_t b = m_ccrDirty & mask;
    if (!b) return;
    ScratchReg t(m_block);
    // The pending set is read again once the scratch register is held, so that bits settled while
    // it was being taken are not derived a second time.
    b = m_ccrDirty & mask;
    if (!b) return;
    m_asm.movq(t.r64(), hostAbi::g_ccrResult);
    ccr_updateFromValue(t.r64(), b);
}

void JitOps::ccr_computeAll() {
    if (m_ccrDirty) ccr_computeDirty(m_ccrDirty);
}

// Variant for a caller that has a register to spare: reg is overwritten with the parked result,
// but only if one of the asked bits is pending.
void JitOps::ccr_computeDirtyWith(const x86::Gp& reg, uint32_t mask) {
    const uint32_t b = m_ccrDirty & mask;
    if (!b) return;
    m_asm.movq(x86::gpq(reg.id()), hostAbi::g_ccrResult);
    ccr_updateFromValue(x86::gpq(reg.id()), b);
}

void JitOps::ccr_updateFromValue(const x86::Gp& tIn, uint32_t b) {
    auto& a = m_asm;
    const x86::Gpq t = x86::gpq(tIn.id());
    // with V pending, bit 0 of the saved result is V (the bits below the accumulator are
    // otherwise 0) and is masked off before the other bits are taken
    const bool vPending = (m_ccrDirty & ccr::V) != 0;
    // The scope also drops these bits from m_ccrDirty, which is why the test for a pending V has
    // to come before it.
    CcrClearScope scope(*this, b);

    if (b & ccr::V) ccr_bitFromValueBit(t, 0, SrBit_V);
    // A zero result parked with its V bit set reads as 1, and the Z test below would take it for
    // non-zero. This holds even when V itself is not asked for. The mask changes the caller's
    // register.
    if (vPending && (b & ~ccr::V)) m_dspRegFile.maskAlu(t);

    if (b & ccr::Z) {
        a.test(t, t);
        ccr_bitFromHostCond(2, 4);
    }
    if (b & ccr::N) ccr_bitFromValueBit(t, 63, 3);

    const bool hasMode = m_block.hasMode();
    const int32_t s0 = m_block.modeSrBit(SrBit_S0) ? 1 : 0;
    const int32_t s1 = m_block.modeSrBit(SrBit_S1) ? 1 : 0;

    if (b & ccr::E) {
        if (hasMode) {
            // Host bit 55 is accumulator bit 47, as the accumulator sits 8 bits up. The shift
            // leaves the extension bits and the sign bit below them; scale-down (S0) starts one
            // bit higher, scale-up (S1) one lower.
            const uint32_t shift = static_cast<uint32_t>(55 + s0 - s1);
            RaxClaim rax(m_block);
            a.mov(x86::rax, t);
            a.sar(x86::rax, shift);
            // Without extension in use the shifted value is 0 or -1, and adding one gives 1 or 0.
            // Anything else ends up above 1 unsigned: 1 becomes 2, and -2 becomes 0xFFFFFFFF. One
            // unsigned compare therefore covers both signs.
            a.inc(x86::eax);
            a.cmp(x86::eax, 1);
        } else {
            RcxClaim rcx(m_block);
            RaxClaim rax(m_block);
            // The same shift count worked out at run time from SR. Only the byte registers take
            // part, since ccr_getBit writes no more than the low byte for these bits.
            a.mov(x86::ecx, 55);
            ccr_getBit(x86::rax, SrBit_S0);
            a.add(x86::cl, x86::al);
            ccr_getBit(x86::rax, SrBit_S1);
            a.sub(x86::cl, x86::al);
            a.mov(x86::rax, t);
            a.sar(x86::rax, x86::cl);
            a.inc(x86::eax);
            a.cmp(x86::eax, 1);
        }
        ccr_bitFromHostCond(5, 7);
    }

    if (b & ccr::U) {
        if (hasMode) {
            const uint32_t r = static_cast<uint32_t>(54 + s0 - s1);
            RaxClaim rax(m_block);
            // Brings the two bits at the scaling boundary down to bits 1 and 0, which are host
            // bits 55 and 54 without scaling.
            a.rotateRight(x86::rax, t, r);
            a.test(x86::eax, 3);
        } else {
            RcxClaim rcx(m_block);
            const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::Read);
            a.test(sr, 0x400);
            a.setnz(x86::cl);
            a.add(x86::cl, 54);
            {
                ScratchReg u(m_block);
                ccr_getBit(u.r64(), SrBit_S1);
                a.sub(x86::cl, u.r8());
            }
            RaxClaim rax(m_block);
            a.mov(x86::rax, t);
            a.shr(x86::rax, x86::cl);
            a.test(x86::eax, 3);
        }
        // Condition 10 is even parity: the two tested bits are 00 or 11, so they are equal and the
        // value is unnormalized. With 01 or 10 the parity is odd and U stays 0.
        ccr_bitFromHostCond(4, 10);
    }
}

// ---- immediate setters ----

void JitOps::ccr_setBits(uint32_t bits) {
    const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::ReadWrite);
    m_asm.or_(sr, bits);
    // A bit set directly must not stay pending, or a later derivation from the parked result would
    // overwrite it.
    m_ccrDirty &= ~bits;
    m_ccrWritten |= bits;
}

void JitOps::ccr_clearBits(uint32_t bits) {
    const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::ReadWrite);
    m_asm.and_(sr, ~bits);
    m_ccrDirty &= ~bits;
    m_ccrWritten |= bits;
}

// Only forgets the pending derivation. SR is not touched and keeps the bits it had.
void JitOps::ccr_markClean(uint32_t bits) { m_ccrDirty &= ~bits; }

void JitOps::ccr_bitFromByte(const x86::Gp& reg, uint32_t bit, bool alreadyShifted) {
    const uint32_t mask = 1u << bit;
    // L and S are sticky: they are only ever ORed in here, so an earlier 1 survives a new 0.
    if (m_ccrClearBeforeSet && bit != SrBit_L && bit != SrBit_S) {
        ccr_clearBits(mask);
    } else {
        m_ccrWritten |= mask;
        m_ccrDirty &= ~mask;
    }
    // The byte must be 0 or 1 unless it is already in place; the shift changes the caller's
    // register. All CCR bits lie in the low byte of SR, so a byte OR reaches them.
    if (bit != 0 && !alreadyShifted) m_asm.shl(low8(reg), bit);
    const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::ReadWrite);
    m_asm.or_(low8(sr), low8(reg));
}

void JitOps::ccr_bitFromHostCond(uint32_t bit, uint32_t cond) {
    // Condition 2 is the host carry, which adc adds straight into bit 0. That works only while C
    // in SR is 0, since 1 + 1 would carry into V; hence the path is taken only when clearing was
    // done beforehand.
    if (bit == 0 && cond == 2 && !m_ccrClearBeforeSet) {
        m_ccrWritten |= ccr::C;
        m_ccrDirty &= ~ccr::C;
        const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::ReadWrite);
        m_asm.adc(sr, 0);
        return;
    }
    // SR is taken before the flags are read, so that loading it cannot disturb them
    m_dspRegFile.regSR(DspRegFile::ReadWrite);
    RaxClaim rax(m_block);
    m_asm.set(static_cast<x86::CondCode>(cond), x86::al);
    ccr_bitFromByte(x86::al, bit, false);
}

void JitOps::ccr_bitFromValueBit(const x86::Gp& value, uint32_t sourceBit, uint32_t ccrBit) {
    RaxClaim rax(m_block);
    // The bit is extracted straight to its CCR position, so ccr_bitFromByte is told not to shift
    // it.
    m_asm.extractBit(x86::eax, ccrBit, value, sourceBit);
    ccr_bitFromByte(x86::al, ccrBit, true);
}

void JitOps::ccr_vl_fromByte(const x86::Gp& reg) {
    if (m_ccrClearBeforeSet) {
        ccr_clearBits(ccr::V);
    } else {
        m_ccrWritten |= ccr::V;
        m_ccrDirty &= ~ccr::V;
    }
    m_ccrWritten |= ccr::L;
    m_ccrDirty &= ~ccr::L;
    const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::ReadWrite);
    // Turns a 0 or 1 into 0x00 or 0xFF, and the mask then keeps V (bit 1) and L (bit 6). L is not
    // cleared beforehand, so a 0 leaves an earlier L standing.
    m_asm.neg(low8(reg));
    m_asm.and_(low8(reg), 0x42);
    m_asm.or_(low8(sr), low8(reg));
}

void JitOps::ccr_vl_fromHostCond(uint32_t cond) {
    m_dspRegFile.regSR(DspRegFile::ReadWrite);
    RaxClaim rax(m_block);
    m_asm.set(static_cast<x86::CondCode>(cond), x86::al);
    ccr_vl_fromByte(x86::al);
}

void JitOps::ccr_c_update_vl_ifOverflow() {
    m_ccrWritten |= ccr::C | ccr::V | ccr::L;
    m_ccrDirty &= ~(ccr::C | ccr::V | ccr::L);
    auto& a = m_asm;
    const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::ReadWrite);
    const asmjit::Label overflow = a.newLabel();
    const asmjit::Label cont = a.newLabel();
    // The jump leaves the host flags alone, so the carry is still there for the adc on either
    // path. Neither path clears anything: C and V must be 0 in SR before this runs.
    a.jo(overflow);
    a.adc(sr, 0);
    a.bind(cont);
    JitEmitter* e = &a;
    // The overflow case is emitted later, out of the straight path. It uses the register that
    // holds SR now and returns to cont, where that assignment still has to be valid.
    m_block.deferredCode.push_back([e, overflow, cont, sr] {
        e->bind(overflow);
        e->adc(sr, 0);
        e->or_(x86::gpb(sr.id()), 0x42);
        e->jmp(cont);
    });
}

void JitOps::ccr_vl_ifOverflow() {
    m_ccrWritten |= ccr::V | ccr::L;
    m_ccrDirty &= ~(ccr::V | ccr::L);
    auto& a = m_asm;
    const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::ReadWrite);
    const asmjit::Label overflow = a.newLabel();
    const asmjit::Label cont = a.newLabel();
    // V is only ever set here, so it has to be 0 in SR beforehand if no overflow is to read as V =
    // 0.
    a.jo(overflow);
    a.bind(cont);
    JitEmitter* e = &a;
    m_block.deferredCode.push_back([e, overflow, cont, sr] {
        e->bind(overflow);
        e->or_(x86::gpb(sr.id()), 0x42);
        e->jmp(cont);
    });
}

void JitOps::ccr_markDirtyWithOverflowV(const x86::Gp& value, uint32_t bits) {
    auto& a = m_asm;
    // An SR that no host register holds stays in DspRegs, where the rare overflow sets L (an
    // accumulation in a loop does not take a cache register for it); nothing on the way from
    // the jump to where it returns may load it then.
    const bool srInMemory = !m_block.regs().isCached(slot::SR) && !(m_ccrDirty & ~(bits | ccr::V));
    const x86::Gpd sr = srInMemory ? x86::Gpd() : m_dspRegFile.regSR(DspRegFile::ReadWrite);
    const x86::Gpq v = x86::gpq(value.id());
    const asmjit::Label overflow = a.newLabel();
    const asmjit::Label cont = a.newLabel();
    a.jo(overflow);
    // With V in the set, bit 0 of the parked result stands for it. On this path the bit is 0, so V
    // is derived as 0 without a separate clear.
    ccr_markDirty(v, bits | ccr::V);
    a.bind(cont);
    m_ccrWritten |= ccr::V | ccr::L;
    JitEmitter* e = &a;
    m_block.deferredCode.push_back([e, overflow, cont, sr, v, srInMemory] {
        e->bind(overflow);
        if (srInMemory)
            e->or_(x86::byte_ptr(hostAbi::g_regs, jitOffsets::sr), ccr::L);
        else
            e->or_(x86::gpb(sr.id()), ccr::L);
        // bits 7-0 of the result are 0: inc and dec touch bit 0 only
        e->inc(v);
        // The parked copy ends in 0x01 and so carries V = 1 to ccr_updateFromValue; the dec then
        // gives the accumulator its own value back.
        e->movq(hostAbi::g_ccrResult, v);
        e->dec(v);
        e->jmp(cont);
    });
}

void JitOps::ccr_v_ifMostNegative(const x86::Gp& value) {
    m_dspRegFile.regSR(DspRegFile::ReadWrite);
    RaxClaim rax(m_block);
    // The most negative 56-bit accumulator value, 8 bits up. A 64-bit compare takes no immediate
    // of this size, so it goes through rax, which is then free for the condition byte.
    m_asm.mov(x86::rax, asmjit::imm(0x8000000000000000ull));
    m_asm.cmp(x86::gpq(value.id()), x86::rax);
    m_asm.sete(x86::al);
    ccr_vl_fromByte(x86::al);
}

void JitOps::ccr_l_fromV() {
    ccr_computeDirty(ccr::V);
    const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::ReadWrite);
    RaxClaim rax(m_block);
    // Rotating right by 27 is rotating left by 5, which moves V from bit 1 to bit 6, the place of
    // L. The OR keeps an L that was already set.
    m_asm.rotateRight(x86::eax, sr, 27);
    m_asm.and_(x86::eax, 0x40);
    m_asm.or_(sr, x86::eax);
    m_ccrWritten |= ccr::L;
    m_ccrDirty &= ~ccr::L;
}

void JitOps::ccr_getC(const x86::Gp& reg) {
    m_ccrRead |= ccr::C;
    // A pending C has to reach SR before SR is read. The result is a full 32-bit 0 or 1.
    ccr_computeDirty(ccr::C);
    const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::Read);
    m_asm.mov(x86::gpd(reg.id()), sr);
    m_asm.and_(x86::gpd(reg.id()), 1);
}

// Reads SR as it stands and settles nothing pending. For bit 0 the whole register is written, for
// other bits only the low byte, so a caller that needs more must zero the register first.
void JitOps::ccr_getBit(const x86::Gp& reg, uint32_t bit) {
    const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::Read);
    if (bit == 0) {
        m_asm.mov(x86::gpd(reg.id()), sr);
        m_asm.and_(x86::gpd(reg.id()), 1);
        return;
    }
    m_asm.testBit(sr, bit);
    m_asm.setnz(low8(reg));
}

// S := S or (the two accumulator bits at the scaling boundary differ): DSP bits 46 and 45
// without scaling, 47 and 46 in scale-down mode, 45 and 44 in scale-up mode.
void JitOps::ccr_s_update(const x86::Gp& valueIn) {
    auto& a = m_asm;
    const x86::Gpq value = x86::gpq(valueIn.id());
    m_ccrRead |= ccr::S;
    m_ccrWritten |= ccr::S;
    const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::ReadWrite);
    const asmjit::Label skip = a.newLabel();
    // S is sticky, so once it is set the derivation is jumped over at run time.
    a.test(sr, ccr::S);
    a.jnz(skip);
    // bit p of value XOR (value << 1) is bit p XOR bit p - 1 of value
    ScratchReg t(m_block);
    a.lea(t.r64(), x86::ptr(value, value));
    a.xor_(t.r64(), value);
    if (m_block.hasMode()) {
        const int32_t s0 = m_block.modeSrBit(SrBit_S0) ? 1 : 0;
        const int32_t s1 = m_block.modeSrBit(SrBit_S1) ? 1 : 0;
        a.bt(t.r64(), static_cast<uint32_t>(54 + s0 - s1));
    } else {
        ScratchReg p(m_block);
        ScratchReg b(m_block);
        a.mov(p.r32(), 54);
        // The 32-bit add and sub below use the whole register, while ccr_getBit fills only its low
        // byte.
        a.zeroReg(b.r64());
        ccr_getBit(b.r64(), SrBit_S0);
        a.add(p.r32(), b.r32());
        ccr_getBit(b.r64(), SrBit_S1);
        a.sub(p.r32(), b.r32());
        a.bt(t.r64(), p.r64());
    }
    a.setc(t.r8());
    ccr_bitFromByte(t.r64(), SrBit_S, false);
    a.bind(skip);
}

// ---- saturation ----

bool JitOps::isSaturationModeOp() const {
    // Saturation is decided at translation time: a block without a mode word gets false, whatever
    // SR holds when it runs.
    if (!m_block.hasMode() || !(m_block.mode() & jitMode::SM)) return false;
    switch (m_aluInstruction) {
        case Abs:
        case Adc:
        case Add_SD:
        case Add_xx:
        case Add_xxxx:
        case Addl:
        case Addr:
        case Asl_D:
        case Asl_ii:
        case Asl_S1S2D:
        case Asr_D:
        case Asr_ii:
        case Asr_S1S2D:
        case Dec:
        case Inc:
        case Mac_S1S2:
        case Mac_Sn:
        case Maci:
        case Macr_S1S2:
        case Macr_Sn:
        case Macri:
        case Mpy_S1S2:
        case Mpy_Sn:
        case Mpyi:
        case Mpyr_S1S2:
        case Mpyr_Sn:
        case Mpyri:
        case Neg:
        case Norm:
        case Normf:
        case Rnd:
        case Sbc:
        case Sub_SD:
        case Sub_xx:
        case Sub_xxxx:
        case Subl:
        case Subr: return true;
        // Counts only when bits 8 and 6 of the instruction word are both 0; the other three
        // combinations do not saturate.
        case Dmac: return ((m_opWordA >> 8) & 1) == 0 && ((m_opWordA >> 6) & 1) == 0;
        default: return false;
    }
}

void JitOps::alu_saturate48(const x86::Gp& valueIn) {
    auto& a = m_asm;
    const x86::Gpq value = x86::gpq(valueIn.id());
    const asmjit::Label done = a.newLabel();
    ScratchReg t1(m_block);
    ScratchReg t2(m_block);
    a.mov(t1.r64(), value);
    a.shr(t1.r64(), 55);
    // After the shift by 55, this mask keeps accumulator bits 55, 48 and 47. All 0 or all 1 means
    // the value fits 48 bits and is left alone. Host value 0x0080000000000000 gives 1, which is
    // neither, so it is limited.
    a.mov(t2.r64(), 0x103);
    a.and_(t1.r64(), t2.r64());
    a.test(t1.r64(), t1.r64());
    a.jz(done);
    a.cmp(t1.r64(), 0x103);
    a.jz(done);
    a.mov(t1.r64(), value);
    a.sar(t1.r64(), 63);
    a.mov(t2.r64(), asmjit::imm(0x007FFFFFFFFFFF00ull));
    // The sign fill flips the positive limit into the negative one: 0x007FFFFFFFFFFF00 stays as it
    // is for a positive value and becomes 0xFF800000000000FF for a negative one. The AND then
    // clears the low byte, which must be 0 in an accumulator.
    a.xor_(t2.r64(), t1.r64());
    a.and_(t2.r64(), -256);
    a.mov(value, t2.r64());
    const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::ReadWrite);
    a.or_(sr, ccr::V);
    a.or_(sr, ccr::L);
    a.bind(done);
}

// ---- code structure ----

void JitOps::IfElse(const std::function<void(const asmjit::Label&)>& condition, const std::function<void()>& then,
                    const std::function<void()>& otherwise, bool hasElse, bool flushCcr, bool releaseRegisters) {
    auto& a = m_asm;
    const asmjit::Label elseLabel = a.newLabel();
    const asmjit::Label endLabel = a.newLabel();
    // Run before the condition and at the end of each branch, so that the paths meet with nothing
    // pending and nothing cached. A caller that switches either part off must see to it that both
    // paths leave the same state.
    auto border = [&] {
        if (flushCcr) flushPendingCcr();
        if (releaseRegisters) m_block.regs().releaseAll();
    };
    border();
    // The condition emits the test and jumps to the label it is given when the then part is not to
    // run.
    condition(elseLabel);
    then();
    // Has to come before the jump to the end, or its stores would be skipped.
    border();
    if (hasElse) {
        a.jmp(endLabel);
        a.bind(elseLabel);
        otherwise();
        border();
    } else {
        a.bind(elseLabel);
    }
    a.bind(endLabel);
}
}  // namespace dsp56k
