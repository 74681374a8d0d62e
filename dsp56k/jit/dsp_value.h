#pragma once

// The value type of code generation: a DSP register held in a host register through the
// register cache, a constant not yet in any register, or a temporary that owns a host
// register (a scratch register, a temporary cache slot, rax or rcx) for as long as the value
// lives. Values are moved, never copied; releasing or destroying a value gives back every
// register, slot, lock and claim it holds.
//
// Host forms: a 24-bit (or 8-bit) value in the low bits of the 32-bit view, zero above; X and
// Y in the low 48 bits of a 64-bit register; an accumulator in the top 56 bits of a 64-bit
// register (bits 7-0 zero).

#include <cstdint>

#include <asmjit/x86.h>

#include "dsp56k/jit/scratch_pool.h"

namespace dsp56k {
namespace x86 = asmjit::x86;
class JitBlock;

class DspValue {
public:
    enum Kind : int32_t {
        Invalid = -1,
        Memory24 = 0,
        DspReg56 = 1,
        DspReg48 = 2,
        DspReg24 = 3,
        DspReg8 = 4,
        Immediate56 = 5,
        Immediate48 = 6,
        Immediate24 = 7,
        Immediate8 = 8,
        Temp56 = 9,
        Temp48 = 10,
        Temp24 = 11,
        Temp8 = 12,
    };

    // An empty value; a temporary of it comes from a cache slot or rax when asked.
    explicit DspValue(JitBlock& block, bool usePoolTemp = false, bool useRax = false);
    // A DSP register (register-cache slot), taken at once with the given intent and locked.
    DspValue(JitBlock& block, uint32_t slot, bool read, bool write);
    // An immediate (sign-extended from 32 bits).
    DspValue(JitBlock& block, int32_t value, Kind kind);
    // An Immediate8 holding a 64-bit value unchanged.
    DspValue(JitBlock& block, uint64_t value);
    // Temporaries taken over from their holders.
    explicit DspValue(ScratchReg&& scratch, Kind kind = Temp56);
    DspValue(PoolTempReg&& temp, Kind kind);
    DspValue(RaxClaim&& rax, Kind kind);
    explicit DspValue(DspRegHandle&& handle);
    DspValue(DspValue&& other) noexcept;
    DspValue& operator=(DspValue&& other) noexcept;
    DspValue(const DspValue&) = delete;
    DspValue& operator=(const DspValue&) = delete;
    ~DspValue();

    // ---- access ----
    // The host register; an immediate is loaded into a temporary first, an empty value gets a
    // new temporary.
    const x86::Gp& get();
    void materialize() { get(); }
    const x86::Gp& reg() const { return m_reg; }
    x86::Gpd r32() const { return x86::gpd(m_reg.id()); }
    x86::Gpq r64() const { return x86::gpq(m_reg.id()); }
    bool hasReg() const { return m_reg.isGp() && m_reg.id() < 16; }

    bool isImmediate() const { return m_kind >= Immediate56 && m_kind <= Immediate8; }
    bool isTemp() const { return m_kind >= Temp56 && m_kind <= Temp8; }
    bool isDspReg() const { return m_kind >= DspReg56 && m_kind <= DspReg8; }
    bool holdsDspReg(uint32_t slot) const { return m_dspReg.isAcquired() && m_dspReg.slot() == int32_t(slot); }
    bool holdsAnyDspReg() const { return m_dspReg.isAcquired(); }
    int32_t dspRegSlot() const { return m_dspReg.isAcquired() ? m_dspReg.slot() : -1; }
    bool dspRegReadIntent() const { return m_dspReg.readIntent(); }
    bool hasTempStorage() const;
    x86::Gp tempReg() const;
    uint32_t width() const { return m_width; }
    Kind kind() const { return m_kind; }
    uint64_t imm() const { return m_immediate; }
    uint32_t imm24() const { return static_cast<uint32_t>(m_immediate) & 0xFFFFFF; }
    bool isImm24() const { return m_kind == Immediate24; }

    void setUsePoolTemp(bool v) { m_usePoolTemp = v; }
    void setUseRax(bool v) { m_useRax = v; }
    void setUseRcx(bool v) { m_useRcx = v; }

    // ---- changing form ----
    // Owned temporary of the kind, without copying anything into it.
    void makeTemp(Kind kind);
    // Owned temporary holding the current value.
    void toTemp();
    void to24Bit();
    void as24Bit();
    void setImmediate(int32_t value, Kind kind);
    void setImmediate(uint64_t value);
    void setImm24(int32_t value) { setImmediate(value, Immediate24); }
    // An address that the block's entry proved to lie in plain memory (JitBlock::addressProven).
    bool isPlainAddress() const { return m_plainAddress; }
    void markPlainAddress() { m_plainAddress = true; }
    // Uses reg (64-bit view) without owning it.
    void adoptReg(const x86::Gp& reg, Kind kind);
    void markWritten();

    // ---- emitting code ----
    void copyTo(const x86::Gp& dst) const;
    void copyTo(DspValue& other) const { copyTo(other.m_reg); }
    // dst (64-bit) = the value as a 56-bit quantity (a 24-bit value in accumulator form).
    void copyWide(const x86::Gp& dst) const;
    void widenReg(const x86::Gp& dst, const x86::Gp& src) const;
    void loadImmediate(Kind kind, const x86::Gp& dst) const;
    void loadImmediate(const x86::Gp& dst) const { loadImmediate(m_kind, dst); }

    // ---- giving back ----
    void release();
    void releaseTempStorage();
    void acquireTempStorage();

    // ---- without a value ----
    static uint32_t widthOfKind(int32_t kind);
    static uint32_t widthOfDspReg(uint32_t slot);
    static uint32_t widthOfRegister(uint32_t slot) { return widthOfDspReg(slot); }
    static Kind dspRegKindOfWidth(uint32_t width);
    static Kind tempKindOfImmediate(Kind kind);
    static Kind tempKindOfWidth(uint32_t width);

    JitBlock& block() const { return *m_block; }

private:
    void setRegView();
    void dropDspReg();

    JitBlock* m_block;
    bool m_usePoolTemp = false;
    bool m_plainAddress = false;
    bool m_useRax = false;
    bool m_useRcx = false;
    ScratchReg m_scratch;
    PoolTempReg m_poolTemp;
    RaxClaim m_rax;
    LazyRcxClaim m_rcx;
    DspRegHandle m_dspReg;
    x86::Gp m_reg;
    uint32_t m_width = 0;
    Kind m_kind = Invalid;
    uint64_t m_immediate = 0;
};
}  // namespace dsp56k
