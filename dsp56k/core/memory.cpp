/*
 * Holds the P, X and Y words in one of two layouts, views of a MemoryBuffer or one flat block cut
 * into three, and provides the slow access paths, dumps and symbols on top. The constructors fill
 * sizes and base pointers first, then the bridged start, and derive the direct limits last, since
 * those depend on all of them. The inline get and set handle addresses below the limits; the rest
 * come here, where the area is chosen again before the bounds check.
 */
#include "dsp56k/core/memory.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <sstream>

#include "dsp56k/core/disassembler.h"
#include "dsp56k/core/disassembly_listing.h"
#include "dsp56k/core/load_file.h"
#include "dsp56k/core/logging.h"
#include "dsp56k/core/memory_buffer.h"
#include "dsp56k/core/peripheral_interface.h"

namespace dsp56k {
Memory::Memory(const IMemoryValidator& validator, uint32_t wordsPerArea, uint32_t* externalBuffer)
    : m_validator(validator) {
    useFlat(wordsPerArea, wordsPerArea, externalBuffer);
    // With the bridged start equal to the area size, the direct limit is the whole area.
    m_bridgedMemoryAddress = wordsPerArea;
    setDirectLimits();
}

Memory::Memory(const IMemoryValidator& validator, uint32_t pWords, uint32_t xyWords, uint32_t externalMemStart,
               uint32_t* externalBuffer)
    : m_validator(validator) {
    auto buffer = std::make_unique<MemoryBuffer>(xyWords, pWords, externalMemStart);
    if (buffer->isValid()) {
        m_buffer = std::move(buffer);
        m_size[MemArea_P] = pWords;
        m_size[MemArea_X] = xyWords;
        m_size[MemArea_Y] = xyWords;
        m_mem[MemArea_P] = m_p = m_buffer->p();
        m_mem[MemArea_X] = m_x = m_buffer->x();
        m_mem[MemArea_Y] = m_y = m_buffer->y();
    } else {
        // Releases the unusable buffer before the flat block is allocated; m_buffer stays null,
        // which is what switches selectArea to bridging.
        buffer.reset();
        useFlat(pWords, xyWords, externalBuffer);
    }
    m_bridgedMemoryAddress = externalMemStart;
    setDirectLimits();
}

void Memory::setDirectLimits() {
    // With a buffer every area maps its whole range; without one, from the bridged start on an
    // address selects P's array (selectArea), so only the words below it are the area's own.
    for (uint32_t a = 0; a < MemArea_COUNT; ++a)
        m_direct[a] = m_buffer ? m_size[a] : std::min<TWord>(m_size[a], m_bridgedMemoryAddress);
}

Memory::~Memory() = default;

// Lays out P, then X, then Y in one block. A caller's buffer is used as it is: it is neither
// cleared nor freed here, so it must outlive this object.
void Memory::useFlat(uint32_t pWords, uint32_t xyWords, uint32_t* externalBuffer) {
    uint32_t* b = externalBuffer;
    if (!b) {
        const size_t words = size_t(pWords) + 2 * size_t(xyWords);
        // calloc may return null for a zero size, which the next line would take for lack of
        // memory, so at least one word is requested.
        m_storage.reset(static_cast<uint32_t*>(std::calloc(words ? words : 1, sizeof(uint32_t))));
        if (!m_storage) throw std::bad_alloc();
        b = m_storage.get();
    }
    m_size[MemArea_P] = pWords;
    m_size[MemArea_X] = xyWords;
    m_size[MemArea_Y] = xyWords;
    m_mem[MemArea_P] = m_p = b;
    m_mem[MemArea_X] = m_x = b + pWords;
    m_mem[MemArea_Y] = m_y = b + size_t(pWords) + xyWords;
}

TWord Memory::getBeyondDirect(EMemArea area, TWord address) const {
    // selectArea masks the area number with the sign of address minus bridged start. For a start
    // of 0x800, Y:0x900 gives 0x100 >> 24 = 0 and so P, while a lower address gives -1 and keeps
    // Y. An invalid area skips this and fails the next test before it can index m_size.
    const EMemArea a = area < MemArea_COUNT ? selectArea(area, address) : area;
    if (a >= MemArea_COUNT || address >= m_size[a]) {
        std::ostringstream s;
        s << "DSP 56300 ERROR: "
          << "Memory Read: " << DSP56K_HEX(address);
        // The fixed name and number give the "get@177" prefix whatever this function is called or
        // wherever it stands.
        logLine("get", 177, s.str());
        return 0;
    }
    return m_mem[a][address];
}

bool Memory::setBeyondDirect(EMemArea area, TWord address, TWord value) {
    if (area >= MemArea_COUNT) return false;
    const EMemArea a = selectArea(area, address);
    // The bound is that of the selected area, so a bridged X or Y address may exceed its own
    // area's size as long as P reaches it.
    if (address >= m_size[a]) return false;
    m_mem[a][address] = value & WordMask;
    return true;
}

TWord Memory::peek(EMemArea area, TWord address) const {
    if (area >= MemArea_COUNT) return 0;
    const EMemArea a = selectArea(area, address);
    return address < m_size[a] ? m_mem[a][address] : 0;
}

bool Memory::saveBinary(const std::string& path, EMemArea area) const {
    if (area >= MemArea_COUNT) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::vector<uint8_t> chunk;
    chunk.reserve(3 * 4096);
    bool ok = true;
    const uint32_t size = m_size[area];
    for (uint32_t i = 0; i < size && ok;) {
        chunk.clear();
        const uint32_t end = std::min<uint32_t>(size, i + 4096);
        for (; i < end; ++i) {
            // Reads the area's own array without the bridging rule, so in a flat layout an X dump
            // shows X's words even above the bridged start, where saveText shows P's. A word
            // 0x123456 becomes the bytes 12 34 56.
            const uint32_t w = m_mem[area][i];
            chunk.push_back(static_cast<uint8_t>(w >> 16));
            chunk.push_back(static_cast<uint8_t>(w >> 8));
            chunk.push_back(static_cast<uint8_t>(w));
        }
        ok = std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
    }
    // fclose comes first in the expression so that the file is closed after a failed write too; it
    // also reports errors from the final flush.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

bool Memory::saveText(const std::string& path, EMemArea area, TWord start, TWord count) const {
    if (area >= MemArea_COUNT) return false;
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    // The 64-bit counter cannot wrap for counts near the 32-bit limit. Start 0x10 with count 10
    // gives a line at 0x000010 with eight words and one at 0x000018 with two.
    for (uint64_t i = 0; i < count; i += 8) {
        const uint32_t addr = static_cast<uint32_t>(start + i);
        std::fprintf(f, "0x%06x:", addr);
        const uint64_t n = std::min<uint64_t>(8, count - i);
        // peek keeps the dump free of log messages; words outside the area print as 000000.
        for (uint64_t j = 0; j < n; ++j) std::fprintf(f, " %06x", peek(area, static_cast<uint32_t>(addr + j)));
        std::fputc('\n', f);
    }
    return std::fclose(f) == 0;
}

bool Memory::saveAssembly(const std::string& path, uint32_t count, IPeripherals* peripheralsX,
                          IPeripherals* peripheralsY) const {
    return dsp56k::saveAssembly(path, m_p, m_size[MemArea_P], count, &m_symbols,
                                [peripheralsX, peripheralsY](Disassembler& disasm) {
                                    if (peripheralsX) peripheralsX->setSymbols(disasm);
                                    if (peripheralsY) peripheralsY->setSymbols(disasm);
                                });
}

void Memory::addSymbol(char areaLetter, TWord address, const std::string& name) {
    // Creates the area and address entries on demand; an address can carry several names, and
    // adding the same one twice has no effect.
    m_symbols[areaLetter][address].insert(name);
}

std::string Memory::getSymbol(EMemArea area, TWord address) const {
    // Indexed by the area number, so the order must follow P = 0, X = 1, Y = 2.
    static constexpr char letters[MemArea_COUNT] = {'P', 'X', 'Y'};
    if (area >= MemArea_COUNT) return {};
    const auto itArea = m_symbols.find(letters[area]);
    if (itArea == m_symbols.end()) return {};
    const auto itAddr = itArea->second.find(address);
    if (itAddr == itArea->second.end() || itAddr->second.empty()) return {};
    return *itAddr->second.begin();
}

void Memory::fillWithPattern() {
    for (uint32_t a = 0; a < MemArea_COUNT; ++a) std::fill_n(m_mem[a], m_size[a], 0xABCABCu);
}

bool Memory::loadSymbolFile(const std::string& path) {
    // The reader lives only for this call, so its counts of skipped lines and dropped words are
    // not passed on to the caller.
    LoadFileReader reader(*this);
    return reader.load(path);
}
}  // namespace dsp56k
