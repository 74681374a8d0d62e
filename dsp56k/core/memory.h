#pragma once

// The DSP's three address spaces P (program), X and Y (data): arrays of 24-bit words, one per
// 32-bit slot, indexed by memory area (P = 0, X = 1, Y = 2). The interpreter, DMA and the
// DSP link go through get/set; generated code addresses the arrays through their bases.
//
// Without a MemoryBuffer an address at or above the bridged start selects P's array whatever
// area was asked for (external memory shared by P, X and Y). The flat layout sets the bridged
// start to the area size, so bridging never applies inside the address range. An external
// buffer (3 x words, P then X then Y, for example one whose views the host maps with
// aliases) replaces the flat store.

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "dsp56k/core/memory_validator.h"
#include "dsp56k/core/types.h"

namespace dsp56k {
class DSP;
class IPeripherals;
class MemoryBuffer;

class Memory {
public:
    static constexpr TWord WordMask = 0xFFFFFF;

    // words per area; externalBuffer, when given, holds 3 x words (P, X, Y) and is not
    // cleared; otherwise a zeroed flat store is allocated.
    Memory(const IMemoryValidator& validator, uint32_t wordsPerArea = 0x1000000, uint32_t* externalBuffer = nullptr);

    // P and X/Y of their own sizes with external memory from externalMemStart on, shared by
    // P, X and Y through a MemoryBuffer. When the buffer cannot be set up (or its self-test
    // fails) the flat layout is used: externalBuffer when given (pWords + 2 x xyWords
    // words, P then X then Y), else an own store; the bridged start is externalMemStart either way.
    Memory(const IMemoryValidator& validator, uint32_t pWords, uint32_t xyWords, uint32_t externalMemStart,
           uint32_t* externalBuffer);

    ~Memory();
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    // The word, or 0 after logging "DSP 56300 ERROR: Memory Read: <address>" when the address
    // lies outside the area.
    TWord get(EMemArea area, TWord address) const {
        if (area < MemArea_COUNT && address < m_direct[area]) [[likely]]
            return m_mem[area][address];
        return getBeyondDirect(area, address);
    }
    // Stores value & 0xFFFFFF; an address outside the area is dropped without a message and
    // reported as false.
    bool set(EMemArea area, TWord address, TWord value) {
        if (area < MemArea_COUNT && address < m_direct[area]) [[likely]] {
            m_mem[area][address] = value & WordMask;
            return true;
        }
        return setBeyondDirect(area, address, value);
    }

    // P[pc] and P[pc + 1] straight from P's array; a word past the end of P reads 0.
    void getOpcode(TWord pc, TWord& opcode, TWord& extensionWord) const {
        const uint32_t size = m_size[MemArea_P];
        opcode = pc < size ? m_p[pc] : 0;
        extensionWord = size > 0 && pc < size - 1 ? m_p[pc + 1] : 0;
    }

    // The word through the area-selection rule, 0 outside the area, no message.
    TWord peek(EMemArea area, TWord address) const;

    // Each word as three bytes, most significant first. False when the file cannot be opened.
    bool saveBinary(const std::string& path, EMemArea area) const;
    // Lines "0x<addr %06x>:" followed by up to 8 words " %06x". False when not opened.
    bool saveText(const std::string& path, EMemArea area, TWord start, TWord count) const;

    // Disassembly listing of P words 0 to count - 1 (count clamped to P's size) with the
    // memory's symbols and the register names of the peripheral sets (either may be null).
    // The file is replaced only once the listing is complete; false when it cannot be written.
    bool saveAssembly(const std::string& path, uint32_t count, IPeripherals* peripheralsX,
                      IPeripherals* peripheralsY) const;

    // Symbols for the disassembler, per area letter ("P", "X", "Y", "L", "N").
    void addSymbol(char areaLetter, TWord address, const std::string& name);
    // The first name (by byte order) of the address in area P, X or Y, or "".
    std::string getSymbol(EMemArea area, TWord address) const;
    using SymbolSet = std::set<std::string>;
    using AreaSymbols = std::map<uint32_t, SymbolSet>;
    const std::map<char, AreaSymbols>& getSymbols() const { return m_symbols; }

    // Every word of P, X and Y set to 0xABCABC (a recognisable 24-bit pattern).
    void fillWithPattern();

    // Reads a load file ("_DATA" and "_SYMBOL" sections) into this memory; false when the
    // file cannot be opened.
    bool loadSymbolFile(const std::string& path);

    TWord size(EMemArea area) const { return m_size[area]; }
    // Addresses below this read and write base(area) directly (what get and set do first).
    TWord directLimit(EMemArea area) const { return m_direct[area]; }
    TWord* base(EMemArea area) const { return m_mem[area]; }
    uint32_t* p() const { return m_p; }
    uint32_t* x() const { return m_x; }
    uint32_t* y() const { return m_y; }
    uint32_t getBridgedMemoryAddress() const { return m_bridgedMemoryAddress; }
    bool hasMemoryBuffer() const { return m_buffer != nullptr; }
    const MemoryBuffer* memoryBuffer() const { return m_buffer.get(); }
    const IMemoryValidator& validator() const { return m_validator; }

    void setDSP(DSP* dsp) { m_dsp = dsp; }
    DSP* getDSP() const { return m_dsp; }

private:
    // The area actually addressed: P's array from the bridged start on (without a buffer).
    EMemArea selectArea(EMemArea area, TWord address) const {
        if (m_buffer) return area;
        const int32_t diff = static_cast<int32_t>(address - m_bridgedMemoryAddress);
        return static_cast<EMemArea>(area & static_cast<uint32_t>(diff >> 24));
    }

    void useFlat(uint32_t pWords, uint32_t xyWords, uint32_t* externalBuffer);
    void setDirectLimits();
    // get and set past the words that an area's own array holds directly (the bridged external
    // memory, and the report of an address outside the area), out of the way of every access
    [[gnu::noinline]] TWord getBeyondDirect(EMemArea area, TWord address) const;
    [[gnu::noinline]] bool setBeyondDirect(EMemArea area, TWord address, TWord value);

    const IMemoryValidator& m_validator;
    TWord m_size[MemArea_COUNT]{};
    // The own flat store (pWords + 2 x xyWords), zeroed by calloc: the system hands out zeroed
    // pages that cost nothing until they are used, where filling them would touch 192 MB for
    // the default 16M words an area.
    struct FreeStorage {
        void operator()(uint32_t* p) const { std::free(p); }
    };
    std::unique_ptr<uint32_t[], FreeStorage> m_storage;
    TWord* m_mem[MemArea_COUNT]{};
    uint32_t* m_x = nullptr;
    uint32_t* m_y = nullptr;
    uint32_t* m_p = nullptr;
    uint32_t m_bridgedMemoryAddress = 0;
    // per area: addresses below this read and write the area's own array as they are
    TWord m_direct[MemArea_COUNT]{};
    DSP* m_dsp = nullptr;
    std::map<char, AreaSymbols> m_symbols;
    std::unique_ptr<MemoryBuffer> m_buffer;
};
}  // namespace dsp56k
