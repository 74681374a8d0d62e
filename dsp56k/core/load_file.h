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
// line skips its whole section. Words that fall past the end of their area are not stored:
// each section that lost words says so in one log line, and they are not counted as stored.
// Only a regular file of at most MaxFileSize bytes is read, one line at a time.
//
// The writer writes nothing the reader would read differently: a symbol whose name is
// empty, starts with "_", or holds a blank (as the reader counts blanks) or a NUL, and the
// symbols of an area whose letter is blank or NUL, are left out with a log line each.

#include <cstdint>
#include <string>
#include <vector>

namespace dsp56k {
class Memory;

class LoadFileReader {
public:
    // Larger files are refused: a dump of every area of a full memory is far smaller.
    static constexpr uint64_t MaxFileSize = 1ull << 30;

    explicit LoadFileReader(Memory& memory) : m_memory(memory) {}

    // False (with a log line) when the path is not a regular file of at most MaxFileSize
    // bytes or cannot be opened; nothing changes then.
    bool load(const std::string& path);
    // Parses lines already read.
    void parse(const std::vector<std::string>& lines);

    // Lines skipped as malformed by the last load or parse.
    uint32_t malformedLines() const { return m_malformed; }
    // Words stored (a pair of an L section counts as two).
    uint64_t wordsStored() const { return m_wordsStored; }
    // Words that lay past the end of their area and were not stored.
    uint64_t wordsDropped() const { return m_wordsDropped; }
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
    // The end of a data section (a header, another "_" line or the end of the input): the
    // report of the words it lost.
    void endSection(size_t lineNumber);
    void store(uint32_t area, uint32_t address, uint32_t value);

    Memory& m_memory;
    Area m_area = Area::None;
    uint32_t m_address = 0;
    uint32_t m_wordWidth = 0;
    char m_symbolArea = 0;
    uint32_t m_malformed = 0;
    uint64_t m_wordsStored = 0;
    uint64_t m_wordsDropped = 0;
    uint32_t m_symbolsAdded = 0;
    // the section being read: its header line and the words it lost so far
    size_t m_sectionLine = 0;
    uint64_t m_sectionDropped = 0;
};

// Writes count words of an area from start as a load file the reader takes back:
// a "_DATA" section (area letter 'P', 'X', 'Y' or 'L') with eight words (four pairs for L)
// per line, and, when withSymbols is set, a "_SYMBOL" section per area letter of the
// memory's symbol table. False when the file cannot be written; the file is written under
// a temporary name and then replaces the old one.
bool saveLoadFile(const std::string& path, const Memory& memory, char areaLetter, uint32_t start, uint32_t count,
                  bool withSymbols);
}  // namespace dsp56k
