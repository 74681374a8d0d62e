/*
 * Emits the x86 code with which a translated block reads and writes DSP registers. Address
 * registers, accumulators, SR, LA, LC and PC go through the block's register cache as slots; OMR,
 * SP, SZ, VBA, EP, SC and the system stack are accessed directly in memory relative to rbx, which
 * must hold that base when the code runs. The methods themselves run at translation time, so their
 * tests of a value's kind or the block's mode choose which instructions are emitted. A write to an
 * M register also updates the modulo mask, and where needed the size, derived from it.
 */
#include "dsp56k/jit/reg_file.h"

#include "dsp56k/core/logging.h"
#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_offsets.h"

namespace dsp56k {
namespace off = jitOffsets;

DspRegFile::DspRegFile(JitBlock& block) : m_block(block) {}

// ---- address registers ----

void DspRegFile::getR(DspValue& out, uint32_t n) { out = DspValue(m_block, slot::r(n), true, false); }
void DspRegFile::getN(DspValue& out, uint32_t n) { out = DspValue(m_block, slot::n(n), true, false); }
void DspRegFile::getM(DspValue& out, uint32_t n) { out = DspValue(m_block, slot::m(n), true, false); }

DspValue DspRegFile::get(uint32_t s) { return DspValue(m_block, s, true, false); }

// The value goes into the slot first and is then masked in the slot's own register, which is why
// the handle is opened for both reading and writing.
void DspRegFile::setAddressReg(uint32_t s, const DspValue& value) {
    m_block.regs().write(s, value);
    DspRegHandle h(m_block, static_cast<int32_t>(s), true, true);
    maskAddress16(h.get());
}

void DspRegFile::setR(uint32_t n, const DspValue& value) { setAddressReg(slot::r(n), value); }
void DspRegFile::setN(uint32_t n, const DspValue& value) { setAddressReg(slot::n(n), value); }

// Keeps three slots in step: M itself, the modulo mask and the modulo size. An immediate is
// decoded here during translation and costs only constant writes; a value in a register needs
// emitted code that makes the same choice with jumps at run time.
void DspRegFile::setM(uint32_t n, DspValue& value) {
    auto& a = m_block.asm_();
    DspRegisterCache& cache = m_block.regs();
    const uint32_t sizeSlot = slot::moduloSize(n);
    const uint32_t maskSlot = slot::moduloMask(n);

    if (value.isImmediate()) {
        uint32_t d = value.imm24();
        // as a register value is masked (maskAddress16): only with sixteen-bit addressing on
        if (m_block.settings().sixteenBitAddressing && m_block.modeSrBit(SrBit_SC)) d &= 0xFFFF;
        // M and the decoded mask and size all come from the same, already masked d, so they cannot
        // disagree.
        cache.write(slot::m(n), DspValue(m_block, static_cast<int32_t>(d), DspValue::Immediate24));
        const ModifierDecode md = decodeModifier(d);
        if (md.nonPowerOfTwo)
            DSP56K_LOG_AT(
                130, "Configured multiple-wrap-around mode with non power-of-two size!" << DSP56K_HEX(md.moduloMask));
        cache.write(maskSlot, DspValue(m_block, static_cast<int32_t>(md.moduloMask), DspValue::Immediate24));
        // With keepSize set, the size slot retains its earlier value, as on the reverse path
        // further down.
        if (!md.keepSize)
            cache.write(sizeSlot, DspValue(m_block, static_cast<int32_t>(md.moduloSize), DspValue::Immediate24));
        return;
    }

    const x86::Gp v = value.get();
    const x86::Gp vd = x86::gpd(v.id());
    cache.write(slot::m(n), value);
    {
        DspRegHandle mh(m_block, static_cast<int32_t>(slot::m(n)), true, true);
        maskAddress16(mh.get());
    }
    // the modulo size is kept by a bit-reverse modifier, so it is read
    DspValue size(m_block, sizeSlot, true, true);
    // Opened for writing only, because each path below sets the mask before it reaches done.
    DspValue mask(m_block, maskSlot, false, true);
    // Both registers are obtained before the first jump, so any code emitted to obtain them runs
    // on every path.
    const x86::Gp sz = size.r32();
    const x86::Gp mk = mask.r32();
    const asmjit::Label linear = a.newLabel(), reverse = a.newLabel(), modulo = a.newLabel(), done = a.newLabel();

    // Only the low 16 bits decide, so 0x00FFFF and 0x12FFFF both select linear addressing.
    a.cmp(x86::gpw(v.id()), 0xFFFF);
    a.jz(linear);
    a.mov(mk, vd);
    a.and_(mk, 0xFFFF);
    a.jz(reverse);
    // The signed comparison is sound because mk was just cut to 16 bits and cannot be negative.
    a.cmp(mk, 0x7FFF);
    a.jle(modulo);
    // Here the low word is 0x8000 to 0xFFFE. Its low 14 bits become the mask and the size is set
    // to -1: 0x8003 gives mask 3. 0x8000 and 0xC000 leave zero and join the bit-reverse path.
    a.and_(mk, 0x3FFF);
    a.jz(reverse);
    a.mov(sz, -1);
    a.jmp(done);

    a.bind(reverse);
    a.xor_(mk, mk);
    a.jmp(done);

    a.bind(modulo);
    {
        RcxClaim rcx(m_block);
        // The mask is the smallest 2^k - 1 that covers M, and the size is M + 1. For M = 5, bsr
        // gives 2, 2 << 2 is 8, so the mask is 7 and the size 6. bsr has no defined result for
        // zero, but a zero low word has already branched to reverse.
        a.bsr(x86::ecx, vd);
        a.mov(mk, 2);
        a.shl(mk, x86::cl);
        a.dec(mk);
        a.lea(sz, x86::ptr(x86::gpq(v.id()), 1));
        a.jmp(done);
    }

    a.bind(linear);
    a.xor_(sz, sz);
    a.mov(mk, 0xFFFFFF);
    a.bind(done);
}

// ---- accumulators ----

uint32_t DspRegFile::aluWriteSlot(uint32_t acc) const {
    // While a move uses this accumulator, the new result goes to the copy slot, so the
    // accumulator's own slot keeps the old value. Both getALU forms read that own slot and
    // therefore still see the old value.
    return m_block.regs().moveUsesAcc(acc) ? slot::aluCopy(acc) : slot::alu(acc);
}

void DspRegFile::getALU(const x86::Gp& target, uint32_t acc) { m_block.regs().read(target, slot::alu(acc)); }

DspValue DspRegFile::getALU(uint32_t acc) { return DspValue(m_block, slot::alu(acc), true, false); }

void DspRegFile::setALU(uint32_t acc, const DspValue& value) {
    DspRegisterCache& cache = m_block.regs();
    const uint32_t s = aluWriteSlot(acc);
    cache.write(s, value);
    const x86::Gpq r = cache.get(s, false, true);
    // Accumulators occupy bits 8 to 63 of the register, so the low byte is cleared after each
    // write: a value ending in 0x12FF ends in 0x1200.
    maskAlu(r);
    // Only the copy slot is locked, and the isLocked test keeps a second write to it from locking
    // it again. The lock is still held on return.
    if (s != slot::alu(acc) && !cache.isLocked(s)) cache.lock(s);
}

void DspRegFile::clearALU(uint32_t acc) {
    DspRegisterCache& cache = m_block.regs();
    const uint32_t s = aluWriteSlot(acc);
    // The old contents are not requested, since the whole register is zeroed; zero needs no
    // masking either.
    const x86::Gpq r = cache.get(s, false, true);
    m_block.asm_().zeroReg(r);
    if (s != slot::alu(acc) && !cache.isLocked(s)) cache.lock(s);
}

void DspRegFile::getXY(const x86::Gp& dst, bool y) { m_block.regs().pair(y).read(dst); }

// ---- program control ----

x86::Gpd DspRegFile::regSR(uint32_t access) {
    return x86::gpd(m_block.regs().get(slot::SR, access & Read, access & Write).id());
}
x86::Gpd DspRegFile::regLC(uint32_t access) {
    return x86::gpd(m_block.regs().get(slot::LC, access & Read, access & Write).id());
}
// Requested for writing only, so the caller must set the whole register and cannot rely on its
// previous contents.
x86::Gpd DspRegFile::regLA() { return x86::gpd(m_block.regs().get(slot::LA, false, true).id()); }

void DspRegFile::getSR(DspValue& out) { out = DspValue(m_block, slot::SR, true, false); }

void DspRegFile::getLA(DspValue& out) {
    // A register the caller already supplied is filled in place; otherwise out becomes a read-only
    // value for the slot.
    if (out.hasReg())
        m_block.regs().read(out.reg(), slot::LA);
    else
        out = DspValue(m_block, slot::LA, true, false);
}

void DspRegFile::getLC(DspValue& out) {
    if (out.hasReg())
        m_block.regs().read(out.reg(), slot::LC);
    else
        out = DspValue(m_block, slot::LC, true, false);
}

void DspRegFile::setSR(const DspValue& value) { m_block.regs().write(slot::SR, value); }
void DspRegFile::setLA(const DspValue& value) { m_block.regs().write(slot::LA, value); }
void DspRegFile::setLC(const DspValue& value) { m_block.regs().write(slot::LC, value); }
void DspRegFile::setPC(const DspValue& value) { m_block.regs().write(slot::PC, value); }

// ---- registers kept only in DspRegs ----

void DspRegFile::load32(DspValue& out, int32_t field) {
    // A temporary is reused, but anything else is replaced by a new one, so the load cannot
    // overwrite a register that stands for a DSP register.
    if (!(out.isTemp() && out.hasReg())) out.makeTemp(DspValue::Temp24);
    m_block.asm_().mov(x86::gpd(out.reg().id()), x86::dword_ptr(x86::rbx, field));
}

void DspRegFile::store32(int32_t field, const DspValue& value) {
    auto& a = m_block.asm_();
    if (value.isImmediate())
        a.mov(x86::dword_ptr(x86::rbx, field), asmjit::imm(static_cast<uint32_t>(value.imm())));
    else
        a.mov(x86::dword_ptr(x86::rbx, field), x86::gpd(value.reg().id()));
}

void DspRegFile::getOMR(DspValue& out) { load32(out, off::omr); }
void DspRegFile::getSP(DspValue& out) { load32(out, off::sp); }
void DspRegFile::getSZ(DspValue& out) { load32(out, off::sz); }
void DspRegFile::getVBA(DspValue& out) { load32(out, off::vba); }
void DspRegFile::getEP(DspValue& out) { load32(out, off::ep); }
void DspRegFile::setOMR(const DspValue& v) { store32(off::omr, v); }
void DspRegFile::setSP(const DspValue& v) { store32(off::sp, v); }
void DspRegFile::setSZ(const DspValue& v) { store32(off::sz, v); }
void DspRegFile::setVBA(const DspValue& v) { store32(off::vba, v); }
void DspRegFile::setEP(const DspValue& v) { store32(off::ep, v); }

void DspRegFile::getSC(DspValue& out) {
    out.makeTemp(DspValue::Temp8);
    // SC is a single byte in memory; zero extension gives the temporary clean upper bits.
    m_block.asm_().movzx(x86::gpd(out.reg().id()), x86::byte_ptr(x86::rbx, off::sc));
}

// Stores just the low byte, leaving neighbouring fields untouched: an immediate 0x105 is stored as
// 0x05.
void DspRegFile::setSC(const DspValue& v) {
    auto& a = m_block.asm_();
    if (v.isImmediate())
        a.mov(x86::byte_ptr(x86::rbx, off::sc), asmjit::imm(static_cast<uint8_t>(v.imm())));
    else
        a.mov(x86::byte_ptr(x86::rbx, off::sc), x86::gpb(v.reg().id()));
}

void DspRegFile::loadSP(const x86::Gp& reg) {
    m_block.asm_().mov(x86::gpd(reg.id()), x86::dword_ptr(x86::rbx, off::sp));
}

// ---- system stack ----

x86::Mem DspRegFile::ssEntry(const x86::Gp& index) const {
    // The shift of 3 scales the index by the 8 bytes of an entry. The full 64-bit index register
    // is used, so the caller must have reduced it to 0 to 15 with clear upper bits; the 32-bit mov
    // and and in the callers do both.
    return x86::qword_ptr(x86::rbx, x86::gpq(index.id()), 3, off::ss);
}

void DspRegFile::getSS(const x86::Gp& dst) {
    auto& a = m_block.asm_();
    RaxClaim rax(m_block);
    a.mov(x86::eax, x86::dword_ptr(x86::rbx, off::sp));
    // Only the low four bits of SP select an entry, so SP = 0x12 reads entry 2. SP itself is not
    // changed; pushing or popping is up to the caller.
    a.and_(x86::eax, 15);
    a.mov(x86::gpq(dst.id()), ssEntry(x86::rax));
}

void DspRegFile::setSS(const x86::Gp& src) {
    auto& a = m_block.asm_();
    RaxClaim rax(m_block);
    a.mov(x86::eax, x86::dword_ptr(x86::rbx, off::sp));
    a.and_(x86::eax, 15);
    a.mov(ssEntry(x86::rax), x86::gpq(src.id()));
}

// Read-modify-write of the current stack entry. With load false the scratch register starts
// undefined, so the generator must set all 64 bits.
void DspRegFile::modifySS(const std::function<void(const x86::Gpq&)>& generator, bool load) {
    auto& a = m_block.asm_();
    ScratchReg t(m_block);
    RaxClaim rax(m_block);
    a.mov(x86::eax, x86::dword_ptr(x86::rbx, off::sp));
    a.and_(x86::eax, 15);
    if (load) a.mov(t.r64(), ssEntry(x86::rax));
    // The generator's code must preserve rax, which still holds the index for the store. That
    // index was taken beforehand, so changing SP in the generator does not redirect the store.
    generator(t.r64());
    a.mov(ssEntry(x86::rax), t.r64());
}

// ---- masks ----

void DspRegFile::maskAlu(const x86::Gp& reg) { m_block.asm_().and_(x86::gpq(reg.id()), -256); }

void DspRegFile::mask48(const x86::Gp& reg) {
    auto& a = m_block.asm_();
    // Two logical shifts clear bits 48 to 63, because a 48-bit mask does not fit an and immediate:
    // 0xFF00123456789ABC becomes 0x0000123456789ABC.
    a.shl(x86::gpq(reg.id()), 16);
    a.shr(x86::gpq(reg.id()), 16);
}

const x86::Gp& DspRegFile::maskAddress16(const x86::Gp& reg) {
    if (m_block.settings().sixteenBitAddressing && m_block.modeSrBit(SrBit_SC))
        m_block.asm_().and_(x86::gpd(reg.id()), 0xFFFF);
    return reg;
}

// A mask of 0 means no masking, not clearing, so no instruction is emitted for it.
const x86::Gp& DspRegFile::maskAddress(const x86::Gp& reg, bool mask24) {
    const uint32_t mask = addressMask(mask24);
    if (mask) m_block.asm_().and_(x86::gpd(reg.id()), mask);
    return reg;
}

uint32_t DspRegFile::addressMask(bool mask24) const {
    if (!m_block.settings().sixteenBitAddressing) return mask24 ? 0xFFFFFF : 0;
    if (!m_block.hasMode()) return 0;
    // Sixteen-bit mode takes precedence over mask24: address 0x123456 becomes 0x3456.
    if (m_block.modeSrBit(SrBit_SC)) return 0xFFFF;
    return mask24 ? 0xFFFFFF : 0;
}
}  // namespace dsp56k
