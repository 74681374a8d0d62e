// The address-generation unit of the translators: effective addresses of the addressing-mode
// fields and the address-register updates in their four classes (linear, modulo, multiple
// wrap-around, reverse carry). The class of Rn comes from the block's mode word, or is selected
// by generated code when the block has none.
//
// The modulo update of one is the update by an offset of one, so that a register outside its
// buffer moves exactly as the core's address arithmetic moves it. Reverse-carry updates are
// emitted whenever the mode word fixes that class; the reverse-carry setting only gates the
// test for it in code that selects the class at run time.

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_offsets.h"
#include "dsp56k/jit/jit_ops.h"

namespace dsp56k {
namespace {
namespace off = jitOffsets;
constexpr uint32_t g_linear = jitMode::Linear, g_modulo = jitMode::Modulo, g_multiWrap = jitMode::MultiWrap,
                   g_reverse = jitMode::BitReverse;
}

// ---- effective addresses ----

void JitOps::effectiveAddress(DspValue& out, uint32_t mmm, uint32_t rrr, bool updateRn, bool wantUpdated) {
    effectiveAddressOf(out, mmm, rrr, updateRn, wantUpdated);
    // (the updated value of a register that is not written may lie one step outside)
    if ((mmm & 7) != 6 && m_block.addressProven(rrr) && (updateRn || !wantUpdated)) out.markPlainAddress();
}

void JitOps::effectiveAddressOf(DspValue& out, uint32_t mmm, uint32_t rrr, bool updateRn, bool wantUpdated) {
    auto& a = m_asm;
    const uint32_t n = rrr & 7;
    const uint32_t rs = slot::r(n);
    switch (mmm & 7) {
        case 6: out.setImm24(static_cast<int32_t>(fetchExtWord() & 0xFFFFFF)); return;
        case 4: out = DspValue(m_block, rs, true, false); return;
        case 7:
            if (updateRn) {
                {
                    DspValue r(m_block, rs, true, true);
                    agu_incDec(r.reg(), n, false);
                }
                out = DspValue(m_block, rs, true, false);
            } else {
                DspValue r(m_block, rs, true, false);
                out.makeTemp(DspValue::Temp24);
                a.mov(out.r32(), r.r32());
                r.release();
                agu_incDec(out.reg(), n, false);
            }
            return;
        case 5: {
            DspValue offset(m_block);
            offset.makeTemp(DspValue::Temp24);
            {
                DspValue nn(m_block, slot::n(n), true, false);
                a.mov(offset.r32(), nn.r32());
            }
            DspValue r(m_block, rs, true, false);
            out.makeTemp(DspValue::Temp24);
            a.mov(out.r32(), r.r32());
            r.release();
            agu_add(out.reg(), offset.reg(), n, true);
            return;
        }
        default: break;
    }

    // the post-update modes 0-3
    auto update = [&](const x86::Gp& reg) {
        if ((mmm & 7) < 2) {
            DspValue offset(m_block);
            offset.makeTemp(DspValue::Temp24);
            {
                DspValue nn(m_block, slot::n(n), true, false);
                a.mov(offset.r32(), nn.r32());
            }
            agu_add(reg, offset.reg(), n, (mmm & 7) == 1);
        } else {
            agu_incDec(reg, n, (mmm & 7) == 3);
        }
    };
    if (updateRn && !wantUpdated) {
        DspValue r(m_block, rs, true, true);
        out.makeTemp(DspValue::Temp24);
        a.mov(out.r32(), r.r32());
        update(r.reg());
    } else if (updateRn) {
        {
            DspValue r(m_block, rs, true, true);
            update(r.reg());
        }
        out = DspValue(m_block, rs, true, true);
    } else if (wantUpdated) {
        {
            DspValue r(m_block, rs, true, false);
            out.makeTemp(DspValue::Temp24);
            a.mov(out.r32(), r.r32());
        }
        update(out.reg());
    } else {
        out = DspValue(m_block, rs, true, false);
    }
}

void JitOps::effectiveAddressXY(DspValue& out, uint32_t mm, uint32_t rrr) {
    static constexpr uint32_t modes[4] = {4, 1, 2, 3};
    if (mm > 3) {
        out.release();
        return;
    }
    effectiveAddress(out, modes[mm], rrr, true, false);
}

void JitOps::addressRnOffset(DspValue& out, uint32_t rrr, int32_t displacement) {
    const uint32_t n = rrr & 7;
    if (displacement == 0) {
        out = DspValue(m_block, slot::r(n), true, false);
        return;
    }
    {
        DspValue r(m_block, slot::r(n), true, false);
        out.makeTemp(DspValue::Temp24);
        m_asm.mov(out.r32(), r.r32());
    }
    ScratchReg offset(m_block);
    const int64_t magnitude = displacement < 0 ? -static_cast<int64_t>(displacement) : displacement;
    m_asm.mov(offset.r32(), static_cast<uint32_t>(magnitude & 0xFFFFFF));
    agu_add(out.reg(), offset.r32(), n, displacement > 0);
}

// ---- updates with class selection ----

void JitOps::agu_incDec(const x86::Gp& reg, uint32_t n, bool increment) {
    const int32_t cls = m_block.getModeClass(n);
    if (cls == static_cast<int32_t>(g_modulo) && increment && m_dspRegFile.addressMask(true) == 0xFFFFFF) {
        agu_incModulo(reg, n);
        return;
    }
    if (cls >= 0) {
        agu_incDecForClass(static_cast<uint32_t>(cls), reg, n, increment);
        // a proven linear register stays inside 24 bits
        if (cls == static_cast<int32_t>(g_linear) && m_block.addressProven(n)) return;
    } else {
        ScratchReg one(m_block);
        m_asm.mov(one.r32(), 1);
        agu_add(reg, one.r32(), n, increment);
        return;
    }
    m_dspRegFile.maskAddress(reg, true);
}

void JitOps::agu_add(const x86::Gp& reg, const x86::Gp& offset, uint32_t n, bool add) {
    auto& a = m_asm;
    const int32_t cls = m_block.getModeClass(n);
    if (cls >= 0) {
        agu_addForClass(static_cast<uint32_t>(cls), reg, offset, n, add);
        m_dspRegFile.maskAddress(reg, true);
        return;
    }
    const JitSettings& s = m_block.settings();
    const asmjit::Label notLinear = a.newLabel(), reverse = a.newLabel(), multiWrap = a.newLabel(), end = a.newLabel();
    // nothing may be taken from the register cache inside one of the paths
    DspValue m(m_block, slot::m(n), true, false);
    DspValue mask(m_block, slot::moduloMask(n), true, false);
    ScratchReg saved(m_block);
    a.mov(saved.r32(), x86::gpd(offset.id()));
    {
        FrozenRegisterCache frozen(m_block.regs());
        a.cmp(x86::gpw(m.reg().id()), 0xFFFF);
        a.jne(notLinear);
        agu_addForClass(g_linear, reg, offset, n, add);
        a.jmp(end);
        a.bind(notLinear);
        if (s.bitReverseAgu) {
            // reverse carry is a zero mask: Mn of 0, and the multiple wrap-around forms with
            // an empty block mask (0x8000, 0xC000) as well
            a.test(mask.r32(), mask.r32());
            a.jz(reverse);
        }
        if (s.multiWrapAgu) {
            a.cmp(x86::gpw(m.reg().id()), 0x7FFF);
            a.ja(multiWrap);
        }
        agu_addForClass(g_modulo, reg, offset, n, add);
        a.jmp(end);
        if (s.multiWrapAgu) {
            a.bind(multiWrap);
            a.mov(x86::gpd(offset.id()), saved.r32());
            agu_addForClass(g_multiWrap, reg, offset, n, add);
            a.jmp(end);
        }
        if (s.bitReverseAgu) {
            a.bind(reverse);
            a.mov(x86::gpd(offset.id()), saved.r32());
            agu_addForClass(g_reverse, reg, offset, n, add);
        }
        a.bind(end);
    }
    m_dspRegFile.maskAddress(reg, true);
}

void JitOps::agu_incDecForClass(uint32_t cls, const x86::Gp& reg, uint32_t n, bool increment) {
    const x86::Gpd r = x86::gpd(reg.id());
    switch (cls) {
        case g_linear:
            if (increment)
                m_asm.inc(r);
            else
                m_asm.dec(r);
            return;
        case g_multiWrap: agu_incDecMultiWrap(reg, n, increment); return;
        case g_reverse: agu_incDecBitReverse(reg, n, increment); return;
        default: agu_incDecModulo(reg, n, increment); return;
    }
}

void JitOps::agu_addForClass(uint32_t cls, const x86::Gp& reg, const x86::Gp& offset, uint32_t n, bool add) {
    const x86::Gpd r = x86::gpd(reg.id()), o = x86::gpd(offset.id());
    switch (cls) {
        case g_linear:
            if (add)
                m_asm.add(r, o);
            else
                m_asm.sub(r, o);
            return;
        case g_multiWrap: agu_addMultiWrap(reg, offset, n, add); return;
        case g_reverse: agu_addBitReverse(reg, offset, n, add); return;
        default: agu_addModulo(reg, offset, n, add); return;
    }
}

// ---- class bodies ----

// (Rn)+ under a modulo Mn. With lo = Rn & mask (the offset inside the block of the buffer),
// Rn + 1 passes the buffer's top (base + Mn) exactly when lo >= Mn, and then the wrap takes
// Mn + 1 off: Rn - Mn; otherwise Rn + 1, which stays inside the block. Both stay inside 24
// bits (no mask). Mn and its mask are read where they are: a cache register, or DspRegs
// (nothing is loaded into the cache for them, so that a loop body keeps its registers).
void JitOps::agu_incModulo(const x86::Gp& reg, uint32_t n) {
    auto& a = m_asm;
    DspRegisterCache& cache = m_block.regs();
    const x86::Gpd r = x86::gpd(reg.id());
    DspValue mHeld(m_block), maskHeld(m_block);
    auto operand = [&](uint32_t s, int32_t field, DspValue& held) -> asmjit::Operand {
        if (!cache.isCached(s)) return x86::dword_ptr(x86::rbx, field);
        held = DspValue(m_block, s, true, false);
        return held.r32();
    };
    const asmjit::Operand m = operand(slot::m(n), off::m(n), mHeld);
    const asmjit::Operand mask = operand(slot::moduloMask(n), off::moduloMask(n), maskHeld);
    RcxClaim rcx(m_block);
    RaxClaim rax(m_block);
    a.mov(x86::eax, r);
    a.emit(x86::Inst::kIdAnd, x86::eax, mask);
    a.lea(x86::ecx, x86::ptr(r.r64(), 1));
    a.emit(x86::Inst::kIdSub, r, m);
    a.emit(x86::Inst::kIdCmp, x86::eax, m);
    a.cmovb(r, x86::ecx);
}

void JitOps::agu_incDecModulo(const x86::Gp& reg, uint32_t n, bool increment) {
    ScratchReg one(m_block);
    m_asm.mov(one.r32(), 1);
    agu_addModulo(reg, one.r32(), n, increment);
}

void JitOps::agu_addModulo(const x86::Gp& reg, const x86::Gp& offset, uint32_t n, bool add) {
    auto& a = m_asm;
    const x86::Gpd r = x86::gpd(reg.id()), o = x86::gpd(offset.id());
    DspValue m(m_block, slot::m(n), true, false);
    DspValue mask(m_block, slot::moduloMask(n), true, false);
    RcxClaim rcx(m_block);
    RaxClaim rax(m_block);
    // offset sign-extended from 24 bits
    a.shl(o, 8);
    a.sar(o, 8);
    // ecx = the buffer base
    if (JitEmitter::hasBMI()) {
        a.andn(x86::ecx, mask.r32(), r);
    } else {
        a.mov(x86::ecx, mask.r32());
        a.not_(x86::ecx);
        a.and_(x86::ecx, r);
    }
    if (add)
        a.add(r, o);
    else
        a.sub(r, o);
    // eax = the modulus; an offset that is a multiple of the block size moves linearly
    a.lea(x86::eax, x86::ptr(m.r64(), 1));
    a.and_(o, mask.r32());
    a.cmovz(x86::eax, o);
    a.lea(o, x86::ptr(r.r64(), x86::rax));
    a.cmp(r, x86::ecx);
    a.cmovl(r, o);
    a.add(x86::ecx, m.r32());
    a.mov(o, r);
    a.sub(o, x86::eax);
    a.cmp(r, x86::ecx);
    a.cmovg(r, o);
}

void JitOps::agu_incDecMultiWrap(const x86::Gp& reg, uint32_t n, bool increment) {
    auto& a = m_asm;
    const x86::Gpd r = x86::gpd(reg.id());
    DspValue mask(m_block, slot::moduloMask(n), true, false);
    RaxClaim rax(m_block);
    // the offset inside the block moves; a mask that is not 2^k - 1 (the core logs it) keeps
    // the bits outside it, as the core's arithmetic does
    a.mov(x86::eax, r);
    a.and_(x86::eax, mask.r32());
    a.xor_(r, x86::eax);
    if (increment)
        a.inc(x86::eax);
    else
        a.dec(x86::eax);
    a.and_(x86::eax, mask.r32());
    a.or_(r, x86::eax);
}

void JitOps::agu_addMultiWrap(const x86::Gp& reg, const x86::Gp& offset, uint32_t n, bool add) {
    auto& a = m_asm;
    const x86::Gpd r = x86::gpd(reg.id()), o = x86::gpd(offset.id());
    DspValue mask(m_block, slot::moduloMask(n), true, false);
    RaxClaim rax(m_block);
    a.mov(x86::eax, r);
    a.and_(x86::eax, mask.r32());
    a.xor_(r, x86::eax);
    if (add)
        a.add(x86::eax, o);
    else
        a.sub(x86::eax, o);
    a.and_(x86::eax, mask.r32());
    a.or_(r, x86::eax);
}

void JitOps::agu_incDecBitReverse(const x86::Gp& reg, uint32_t, bool increment) {
    auto& a = m_asm;
    const x86::Gpd r = x86::gpd(reg.id());
    a.and_(r, 0xFFFFFF);
    emitBitReverse24(r);
    if (increment)
        a.add(r, 0x800000);
    else
        a.sub(r, 0x800000);
    a.and_(r, 0xFFFFFF);
    emitBitReverse24(r);
}

void JitOps::agu_addBitReverse(const x86::Gp& reg, const x86::Gp& offset, uint32_t, bool add) {
    auto& a = m_asm;
    const x86::Gpd r = x86::gpd(reg.id()), o = x86::gpd(offset.id());
    a.and_(r, 0xFFFFFF);
    a.and_(o, 0xFFFFFF);
    emitBitReverse24(r);
    emitBitReverse24(o);
    if (add)
        a.add(r, o);
    else
        a.sub(r, o);
    a.and_(r, 0xFFFFFF);
    emitBitReverse24(r);
}

void JitOps::emitBitReverse24(const x86::Gp& reg) {
    auto& a = m_asm;
    const x86::Gpd r = x86::gpd(reg.id());
    RaxClaim rax(m_block);
    struct Step {
        uint32_t high, low, shift;
    };
    for (const Step& s :
         {Step{0xAAAAAAAA, 0x55555555, 1}, Step{0xCCCCCCCC, 0x33333333, 2}, Step{0xF0F0F0F0, 0x0F0F0F0F, 4}}) {
        a.mov(x86::eax, r);
        a.and_(x86::eax, s.high);
        a.and_(r, s.low);
        a.shr(x86::eax, s.shift);
        a.shl(r, s.shift);
        a.or_(r, x86::eax);
    }
    a.bswap(r);
    a.shr(r, 8);
}
}  // namespace dsp56k
