#pragma once

// The translators' access to DSP registers: address, offset and modifier registers (with the
// modulo values derived from the modifiers), accumulators, X and Y, the program-control
// registers, the system stack and the registers that live only in DspRegs. Applies the masks
// that the sixteen-bit address mode requires. Also owns the block's mask of pending
// (lazily derived) condition-code bits.

#include <cstdint>
#include <functional>

#include <asmjit/x86.h>

#include "dsp56k/jit/dsp_value.h"

namespace dsp56k {
namespace x86 = asmjit::x86;
class JitBlock;
class JitEmitter;
class DSP;

class DspRegFile {
public:
    explicit DspRegFile(JitBlock& block);

    uint32_t& ccrDirty() { return m_ccrDirty; }
    void reset() { m_ccrDirty = 0; }

    // ---- address registers ----
    void getR(DspValue& out, uint32_t n);
    void getN(DspValue& out, uint32_t n);
    void getM(DspValue& out, uint32_t n);
    void setR(uint32_t n, const DspValue& value);
    void setN(uint32_t n, const DspValue& value);
    void setM(uint32_t n, DspValue& value);

    // a read-only value of any slot
    DspValue get(uint32_t slot);

    // ---- accumulators ----
    void getALU(const x86::Gp& target, uint32_t acc);
    DspValue getALU(uint32_t acc);
    void setALU(uint32_t acc, const DspValue& value);
    void clearALU(uint32_t acc);
    // The slot an accumulator write goes to: the write copy inside a parallel instruction
    // whose move part uses the accumulator.
    uint32_t aluWriteSlot(uint32_t acc) const;

    // ---- X and Y (48-bit, low bits) ----
    void getXY(const x86::Gp& dst, bool y);

    // ---- program control ----
    enum Access : uint32_t { Read = 1, Write = 2, ReadWrite = 3 };
    x86::Gpd regSR(uint32_t access);
    x86::Gpd regLC(uint32_t access);
    x86::Gpd regLA();
    void getSR(DspValue& out);
    void getLA(DspValue& out);
    void getLC(DspValue& out);
    void setSR(const DspValue& value);
    void setLA(const DspValue& value);
    void setLC(const DspValue& value);
    void setPC(const DspValue& value);

    // ---- registers kept only in DspRegs ----
    void getOMR(DspValue& out);
    void getSP(DspValue& out);
    void getSZ(DspValue& out);
    void getVBA(DspValue& out);
    void getEP(DspValue& out);
    void setOMR(const DspValue& v);
    void setSP(const DspValue& v);
    void setSZ(const DspValue& v);
    void setVBA(const DspValue& v);
    void setEP(const DspValue& v);
    void getSC(DspValue& out);
    void setSC(const DspValue& v);
    void loadSP(const x86::Gp& reg);
    void load32(DspValue& out, int32_t field);
    void store32(int32_t field, const DspValue& value);

    // ---- system stack (entry SP & 15: SSH << 24 | SSL) ----
    void getSS(const x86::Gp& dst);
    void setSS(const x86::Gp& src);
    // entry = generator(entry), the old entry loaded first when load is set
    void modifySS(const std::function<void(const x86::Gpq&)>& generator, bool load);

    // ---- masks ----
    void maskAlu(const x86::Gp& reg);
    void mask48(const x86::Gp& reg);
    const x86::Gp& maskAddress16(const x86::Gp& reg);
    const x86::Gp& maskAddress(const x86::Gp& reg, bool mask24);
    // The mask maskAddress applies (0 for none).
    uint32_t addressMask(bool mask24) const;

private:
    void setAddressReg(uint32_t slotIndex, const DspValue& value);
    x86::Mem ssEntry(const x86::Gp& index) const;

    JitBlock& m_block;
    uint32_t m_ccrDirty = 0;
};
}  // namespace dsp56k
