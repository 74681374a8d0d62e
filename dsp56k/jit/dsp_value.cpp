/*
 * Decides which host register a value of generated code lives in and emits the moves, shifts and
 * constant loads that change its form. The ownership handles hold the registers, while m_reg,
 * m_width and m_kind describe the current view of them; setRegView derives m_reg from the handles
 * after a change of owner. A constant costs no register until get or toTemp asks for one, and then
 * acquireTempStorage picks the source from the m_use flags. makeTemp provides a register without
 * the old value, toTemp carries the value over. The flags must be set before storage is acquired,
 * because later lookups follow them too.
 */
#include "dsp56k/jit/dsp_value.h"

#include "dsp56k/jit/block_builder.h"

namespace dsp56k {
namespace {
// Relies on the order of the slot constants: every slot from A through Y is kept in a 64-bit
// register.
bool isWideSlot(uint32_t s) { return s >= slot::A && s <= slot::Y; }
}  // namespace

// ---- construction ----

DspValue::DspValue(JitBlock& block, bool usePoolTemp, bool useRax)
    : m_block(&block),
      m_usePoolTemp(usePoolTemp),
      m_useRax(useRax),
      m_scratch(block, false),
      m_poolTemp(block, false),
      m_rax(block, false),
      m_rcx(block),
      m_dspReg(block) {}

DspValue::DspValue(JitBlock& block, uint32_t slotIndex, bool read, bool write) : DspValue(block) {
    m_dspReg = DspRegHandle(block, static_cast<int32_t>(slotIndex), read, write, true);
    m_width = widthOfDspReg(slotIndex);
    m_kind = dspRegKindOfWidth(m_width);
    setRegView();
}

DspValue::DspValue(JitBlock& block, int32_t value, Kind kind) : DspValue(block) { setImmediate(value, kind); }

DspValue::DspValue(JitBlock& block, uint64_t value) : DspValue(block) { setImmediate(value); }

DspValue::DspValue(ScratchReg&& scratch, Kind kind) : DspValue(scratch.block()) {
    m_scratch = std::move(scratch);
    m_kind = kind;
    m_width = widthOfKind(kind);
    setRegView();
}

DspValue::DspValue(PoolTempReg&& temp, Kind kind) : DspValue(temp.block()) {
    // The flag has to be set before setRegView, since tempReg looks at the pool handle only when
    // it is on. The rax constructor follows the same rule.
    m_usePoolTemp = true;
    m_poolTemp = std::move(temp);
    m_kind = kind;
    m_width = widthOfKind(kind);
    setRegView();
}

DspValue::DspValue(RaxClaim&& rax, Kind kind) : DspValue(rax.block()) {
    m_useRax = true;
    m_rax = std::move(rax);
    m_kind = kind;
    m_width = widthOfKind(kind);
    setRegView();
}

DspValue::DspValue(DspRegHandle&& handle) : DspValue(handle.block()) {
    // The slot is read first because the next line moves the handle away.
    const int32_t s = handle.slot();
    m_dspReg = std::move(handle);
    m_width = widthOfDspReg(static_cast<uint32_t>(s));
    m_kind = dspRegKindOfWidth(m_width);
    setRegView();
}

DspValue::DspValue(DspValue&& other) noexcept : DspValue(*other.m_block) { *this = std::move(other); }

// m_block is not moved, so both values must belong to the same block.
DspValue& DspValue::operator=(DspValue&& other) noexcept {
    // Without this test a self-move would clear the value's own register view and width below.
    if (this == &other) return *this;
    // 1. scratch register, 2. cache slot, 3. rax, 4. rcx, 5. DSP register
    m_scratch = std::move(other.m_scratch);
    m_poolTemp = std::move(other.m_poolTemp);
    if (other.m_rax.isAcquired()) m_rax = std::move(other.m_rax);
    m_rcx = std::move(other.m_rcx);
    m_dspReg = std::move(other.m_dspReg);
    // 6. the rest
    m_reg = other.m_reg;
    m_width = other.m_width;
    m_kind = other.m_kind;
    m_immediate = other.m_immediate;
    m_usePoolTemp = other.m_usePoolTemp;
    m_plainAddress = other.m_plainAddress;
    m_useRax = other.m_useRax;
    m_useRcx = other.m_useRcx;
    // The source no longer reports a register through hasReg(), though its kind and immediate stay
    // behind.
    other.m_reg = x86::Gp();
    other.m_width = 0;
    return *this;
}

DspValue::~DspValue() {
    m_dspReg.release();
    m_rcx.reset();
    m_rax.release();
    m_poolTemp.release();
    m_scratch.release();
}

// ---- access ----

const x86::Gp& DspValue::get() {
    if (hasReg()) return m_reg;
    // makeTemp overwrites m_kind, so the old kind is kept to tell whether there is a constant to
    // load. An empty value gets a register with undefined contents, kind Invalid and width 0.
    const Kind original = m_kind;
    makeTemp(tempKindOfImmediate(original));
    if (original >= Immediate56 && original <= Immediate8) loadImmediate(original, m_reg);
    return m_reg;
}

// The order rax, cache slot, rcx, scratch must match tempReg and acquireTempStorage. If a flag
// changes while storage is held, these methods look at a different handle and miss the register.
bool DspValue::hasTempStorage() const {
    if (m_useRax) return m_rax.isAcquired();
    if (m_usePoolTemp) return m_poolTemp.isAcquired();
    if (m_useRcx) return m_rcx.isAcquired();
    return m_scratch.isAcquired();
}

x86::Gp DspValue::tempReg() const {
    if (m_useRax) return m_rax.isAcquired() ? x86::Gp(x86::rax) : x86::Gp();
    if (m_usePoolTemp) return m_poolTemp.isAcquired() ? x86::Gp(m_poolTemp.r64()) : x86::Gp();
    if (m_useRcx) return m_rcx.isAcquired() ? x86::Gp(x86::rcx) : x86::Gp();
    return m_scratch.isAcquired() ? x86::Gp(m_scratch.r64()) : x86::Gp();
}

void DspValue::acquireTempStorage() {
    if (m_useRax)
        m_rax.acquire();
    else if (m_usePoolTemp)
        m_poolTemp.acquire();
    else if (m_useRcx)
        m_rcx.acquire();
    else
        m_scratch.acquire();
}

void DspValue::setRegView() {
    x86::Gp r;
    // A held DSP register wins over temporary storage, so it must be dropped before a temporary
    // can become the view.
    if (m_dspReg.isAcquired())
        r = m_dspReg.get();
    else
        r = tempReg();
    if (!isValidGp(r)) {
        m_reg = x86::Gp();
        return;
    }
    // For a cached DSP register in a wide slot the slot decides on the 64-bit view, whatever
    // m_width says.
    if (m_dspReg.isAcquired() && isWideSlot(static_cast<uint32_t>(m_dspReg.slot())))
        m_reg = x86::gpq(r.id());
    else
        m_reg = m_width > 32 ? x86::Gp(x86::gpq(r.id())) : x86::Gp(x86::gpd(r.id()));
}

void DspValue::dropDspReg() { m_dspReg.release(); }

// ---- changing form ----

void DspValue::makeTemp(Kind kind) {
    // The register may receive another value from here on, so the proof about the address no
    // longer holds.
    m_plainAddress = false;
    dropDspReg();
    // Storage already held is reused: the same host register gets a new kind and view, and its
    // contents stay untouched.
    if (!hasTempStorage()) acquireTempStorage();
    m_width = widthOfKind(kind);
    m_kind = kind;
    setRegView();
}

void DspValue::toTemp() {
    if (isTemp()) return;
    // A Memory24 value is only relabelled; no code is emitted and no register is acquired.
    if (m_kind == Memory24) {
        m_kind = Temp24;
        return;
    }
    if (m_kind == Invalid) {
        makeTemp(Temp24);
        return;
    }
    // The temporary is acquired while the DSP register is still held, because the move below reads
    // from it. The DSP register is dropped only after that move.
    acquireTempStorage();
    const x86::Gp t = tempReg();
    const x86::Gp dst = m_width > 32 ? x86::Gp(x86::gpq(t.id())) : x86::Gp(x86::gpd(t.id()));
    auto& a = m_block->asm_();
    if (isImmediate()) {
        if (m_width > 32)
            a.mov(dst, asmjit::imm(m_immediate));
        else
            a.mov(dst, asmjit::imm(static_cast<uint32_t>(m_immediate)));
    } else {
        const x86::Gp src = m_width > 32 ? x86::Gp(x86::gpq(m_reg.id())) : x86::Gp(x86::gpd(m_reg.id()));
        a.mov(dst, src);
        dropDspReg();
    }
    m_reg = dst;
    // A width without a temporary kind, such as 0, leaves m_kind unchanged.
    const Kind k = tempKindOfWidth(m_width);
    if (k != Invalid) m_kind = k;
}

// Meant for an 8-bit value, which moves to the top byte of the 24-bit word: 0x12 becomes 0x120000.
// A value in a register is shifted in place, so its old form is lost.
void DspValue::to24Bit() {
    if (m_width == 24) return;
    if (isImmediate()) {
        m_immediate <<= 16;
        m_kind = Immediate24;
    } else {
        m_block->asm_().shl(m_reg, 16);
        m_kind = Temp24;
    }
    m_width = 24;
}

// Changes the label only, so 0x12 stays 0x000012, unlike in to24Bit.
void DspValue::as24Bit() {
    m_kind = isImmediate() ? Immediate24 : Temp24;
    m_width = 24;
}

void DspValue::setImmediate(int32_t value, Kind kind) {
    // Registers must go first: get() returns m_reg whenever there is one and would never load the
    // new constant.
    release();
    // Sign extension makes -1 a value with all 64 bits set; imm24() masks it to 0xFFFFFF.
    m_immediate = static_cast<uint64_t>(static_cast<int64_t>(value));
    m_kind = kind;
    m_width = widthOfKind(kind);
}

void DspValue::setImmediate(uint64_t value) {
    release();
    m_immediate = value;
    // With width 8, toTemp, copyTo and get load just the low 32 bits; imm() returns all 64.
    m_kind = Immediate8;
    m_width = 8;
}

// No handle is involved, so the caller must keep the register reserved while this value uses it.
// With a Temp kind, toTemp returns at once and the register stays unowned.
void DspValue::adoptReg(const x86::Gp& reg, Kind kind) {
    m_reg = x86::gpq(reg.id());
    m_kind = kind;
    m_width = widthOfKind(kind);
}

void DspValue::markWritten() { m_dspReg.markWritten(); }

// ---- emitting code ----

void DspValue::copyTo(const x86::Gp& dst) const {
    auto& a = m_block->asm_();
    if (isImmediate()) {
        // The xor clears all 64 bits but also changes the host flags, which the mov forms leave
        // alone. Don't emit this copy between a comparison and the jump that uses it.
        if (m_immediate == 0)
            a.xor_(x86::gpd(dst.id()), x86::gpd(dst.id()));
        else if (m_width <= 32)
            a.mov(x86::gpd(dst.id()), asmjit::imm(static_cast<uint32_t>(m_immediate)));
        else
            a.mov(x86::gpq(dst.id()), asmjit::imm(m_immediate));
        return;
    }
    if (dst.id() == m_reg.id()) return;
    if (m_width <= 32)
        a.mov(x86::gpd(dst.id()), x86::gpd(m_reg.id()));
    else
        a.mov(x86::gpq(dst.id()), x86::gpq(m_reg.id()));
}

void DspValue::copyWide(const x86::Gp& dst) const {
    auto& a = m_block->asm_();
    const x86::Gpq d = x86::gpq(dst.id());
    // An accumulator already has the wide form. Any other width takes the 24-bit path, so a 48-bit
    // value must not be passed here.
    if (m_width == 56) {
        if (isImmediate())
            a.mov(d, asmjit::imm(m_immediate));
        else
            a.mov(d, x86::gpq(m_reg.id()));
        return;
    }
    if (isImmediate()) {
        // The word lands in bits 55-32 with its sign above: 0x800000 shifted left by 40 is
        // 0x8000000000000000, and the arithmetic shift gives 0xFF80000000000000.
        const int64_t c = static_cast<int64_t>(m_immediate << 40) >> 8;
        a.mov(d, asmjit::imm(c));
        return;
    }
    widenReg(d, x86::gpd(m_reg.id()));
}

void DspValue::widenReg(const x86::Gp& dst, const x86::Gp& src) const {
    auto& a = m_block->asm_();
    const x86::Gpq d = x86::gpq(dst.id());
    // Both branches bring the word to bits 63-40, so that the arithmetic shift can copy its sign
    // into bits 63-56. For 0x123456 the result is 0x0012345600000000.
    if (dst.id() == src.id())
        a.shl(d, 40);
    else
        a.rotateRight(d, x86::gpd(src.id()), 24);
    a.sar(d, 8);
}

void DspValue::loadImmediate(Kind kind, const x86::Gp& dst) const {
    auto& a = m_block->asm_();
    switch (kind) {
        case Immediate56:
        case Immediate48: a.mov(x86::gpq(dst.id()), asmjit::imm(m_immediate)); break;
        case Immediate24:
        case Immediate8: a.mov(x86::gpd(dst.id()), asmjit::imm(static_cast<uint32_t>(m_immediate))); break;
        // Kinds that are not immediates emit nothing and leave dst as it was.
        default: break;
    }
}

// ---- giving back ----

void DspValue::release() {
    m_plainAddress = false;
    m_dspReg.release();
    m_scratch.release();
    m_poolTemp.release();
    m_rax.release();
    m_rcx.reset();
    // Kind, width and immediate survive, so a released constant can be loaded again by get().
    m_reg = x86::Gp();
}

void DspValue::releaseTempStorage() {
    // m_reg is left alone. It stays right for a value in a DSP register, but for a temporary it
    // then names a register that is no longer owned.
    m_scratch.release();
    m_poolTemp.release();
    m_rax.release();
    m_rcx.reset();
}

// ---- without a value ----

uint32_t DspValue::widthOfKind(int32_t kind) {
    switch (kind) {
        case DspReg56:
        case Immediate56:
        case Temp56: return 56;
        case DspReg48:
        case Immediate48:
        case Temp48: return 48;
        case DspReg8:
        case Immediate8:
        case Temp8: return 8;
        // Covers the four 24-bit kinds, Memory24 among them; Invalid and numbers outside the enum
        // give 0.
        default: return kind >= 0 && kind <= 12 ? 24 : 0;
    }
}

uint32_t DspValue::widthOfDspReg(uint32_t s) {
    if (s >= slot::A && s <= slot::BCopy) return 56;
    if (s == slot::X || s == slot::Y) return 48;
    return 24;
}

DspValue::Kind DspValue::dspRegKindOfWidth(uint32_t width) {
    switch (width) {
        case 24: return DspReg24;
        case 48: return DspReg48;
        case 56: return DspReg56;
        default: return Invalid;
    }
}

DspValue::Kind DspValue::tempKindOfImmediate(Kind kind) {
    switch (kind) {
        case Immediate56: return Temp56;
        case Immediate48: return Temp48;
        case Immediate24: return Temp24;
        case Immediate8: return Temp8;
        // get() passes this Invalid on to makeTemp when the value holds no constant.
        default: return Invalid;
    }
}

DspValue::Kind DspValue::tempKindOfWidth(uint32_t width) {
    switch (width) {
        case 8: return Temp8;
        case 24: return Temp24;
        case 48: return Temp48;
        case 56: return Temp56;
        default: return Invalid;
    }
}
}  // namespace dsp56k
