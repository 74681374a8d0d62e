#pragma once

// X1:X0 and Y1:Y0: the three register-cache slots of one 48-bit register (the whole value, a
// read copy, and its two words) tied together. Builds the 48-bit value from written words,
// loads a word out of the 48-bit value, and stores written words back into the 48-bit field
// of DspRegs.

#include <cstdint>

#include <asmjit/x86.h>

namespace dsp56k {
namespace x86 = asmjit::x86;
class DspRegisterCache;
class DspValue;
class JitBlock;

class DspRegPair {
public:
    DspRegPair(DspRegisterCache& cache, uint32_t whole, uint32_t low, uint32_t high)
        : m_cache(cache), m_whole(whole), m_low(low), m_high(high) {}

    uint32_t whole() const { return m_whole; }
    uint32_t low() const { return m_low; }
    uint32_t high() const { return m_high; }
    // the DspRegs field of this pair
    int32_t field() const;

    // dst (64-bit) = the 48-bit value.
    void read(const x86::Gp& dst);
    // dst (32-bit) = one word.
    void readPart(const x86::Gp& dst, uint32_t slot);
    void readLow(const x86::Gp& dst) { readPart(dst, m_low); }
    void readHigh(const x86::Gp& dst) { readPart(dst, m_high); }
    void writeLow(const DspValue& v);
    void writeHigh(const DspValue& v);

    // The cache's loads of a word into reg (zero-extended).
    void loadLow(const x86::Gpq& reg);
    void loadHigh(const x86::Gpq& reg);
    // The cache's stores of a written word.
    void storeLow(const x86::Gpq& reg);
    void storeHigh(const x86::Gpq& reg);

    // Code pieces.
    void compose(const x86::Gpq& dst, const x86::Gpq& low, const x86::Gpq& high);
    void insertLow(const x86::Gpq& whole, const x86::Gpq& low);
    void insertHigh(const x86::Gpq& tmp, const x86::Gpq& whole, const x86::Gpq& high);

private:
    void storeWord(const x86::Gpq& reg, bool high);
    bool wholeUsable() const;

    DspRegisterCache& m_cache;
    uint32_t m_whole;
    uint32_t m_low;
    uint32_t m_high;
};
}  // namespace dsp56k
