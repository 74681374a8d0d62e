#pragma once

// DSP load files: text files of sections. "_DATA <area> <address>" starts a data section
// (area P, X or Y of 24-bit words, or L: X and Y together, 48-bit words as pairs), whose
// lines hold words of six hex digits each followed by one separator character.
// "_SYMBOL <area>" starts a symbol section whose lines read "<name> <type> <value>"
// (type "F" marks a floating-point symbol, which is skipped). Every other line starting with
// "_" ends a section.
//
// The reader takes the columns at their fixed places but checks every line first: a line
// too short for its fields, or with something other than hex digits where a word or address
// belongs, is skipped with a log line and nothing is read past its end. A malformed "_DATA"
// line skips its whole section.

#include <cstdint>
#include <string>
#include <vector>

namespace dsp56k {
class Memory;

class LoadFileReader {
public:
    explicit LoadFileReader(Memory& memory) : m_memory(memory) {}

    // False when the file cannot be opened (nothing changes then).
    bool load(const std::string& path);
    // Parses lines already read.
    void parse(const std::vector<std::string>& lines);

    // Lines skipped as malformed by the last load or parse.
    uint32_t malformedLines() const { return m_malformed; }
    // Words stored (a pair of an L section counts as two).
    uint64_t wordsStored() const { return m_wordsStored; }
    uint32_t symbolsAdded() const { return m_symbolsAdded; }

private:
    enum class Area {
        P = 0,
        X = 1,
        Y = 2,
        None = 3,
        L = 4,
        Skip = 5,  // the data lines of a malformed section header
    };

    void reset();
    void parseLine(const std::string& line, size_t lineNumber);
    bool parseData(const std::string& line);
    bool parseSymbol(const std::string& line);
    void malformed(size_t lineNumber, const char* what);

    Memory& m_memory;
    Area m_area = Area::None;
    uint32_t m_address = 0;
    uint32_t m_wordWidth = 0;
    char m_symbolArea = 0;
    uint32_t m_malformed = 0;
    uint64_t m_wordsStored = 0;
    uint32_t m_symbolsAdded = 0;
};

// Writes count words of an area from start as a load file the reader takes back:
// a "_DATA" section (area letter 'P', 'X', 'Y' or 'L') with eight words (four pairs for L)
// per line, and, when withSymbols is set, a "_SYMBOL" section per area letter of the
// memory's symbol table. False when the file cannot be written; the file is written under
// a temporary name and then replaces the old one.
bool saveLoadFile(const std::string& path, const Memory& memory, char areaLetter, uint32_t start, uint32_t count,
                  bool withSymbols);
}  // namespace dsp56k
