/*
 * Reads and writes a line-based text format holding memory words and symbols. On reading, a line
 * that starts with an underscore opens a section and sets the current area, and the lines after it
 * are interpreted by that state, so they must be fed to parseLine in order. Data words go through
 * store, which counts what memory accepts and refuses; a malformed line is reported and skipped
 * without ending the load. saveLoadFile writes the same format and leaves out symbols that the
 * reader could not take back.
 */
#include "dsp56k/core/load_file.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "dsp56k/core/logging.h"
#include "dsp56k/core/memory.h"

namespace dsp56k {
namespace {
// Accepts both cases, so 'b' and 'B' give 11; -1 marks any other character.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Six hex digits at pos (three groups of two, most significant first).
bool readHex6(const std::string& s, size_t pos, uint32_t& value) {
    // The position is compared first because the unsigned subtraction would wrap for a position
    // past the end.
    if (pos > s.size() || s.size() - pos < 6) return false;
    uint32_t v = 0;
    for (size_t i = 0; i < 6; ++i) {
        const int d = hexDigit(s[pos + i]);
        if (d < 0) return false;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    // The output is written only after all six digits passed, so a failed read leaves the caller's
    // value alone.
    value = v;
    return true;
}

size_t trimmedLength(const std::string& s) {
    size_t n = s.size();
    while (n > 0 && isBlank(s[n - 1])) --n;
    return n;
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// What the reader takes back as it was written: a symbol area letter of a "_SYMBOL" header
// and a symbol name as the first field of its line.
bool writableAreaLetter(char c) { return c != 0 && !isBlank(c); }
bool writableSymbolName(const std::string& name) {
    // A leading underscore would make the reader take the symbol's line for a section header.
    if (name.empty() || name[0] == '_') return false;
    for (char c : name)
        if (c == 0 || isBlank(c)) return false;
    return true;
}

// A name for a log line: control bytes as \xHH.
std::string printable(const std::string& s) {
    std::string r;
    for (unsigned char c : s) {
        if (c >= 0x20 && c < 0x7F) {
            r.push_back(static_cast<char>(c));
        } else {
            // Room for the backslash, the x, two digits and the terminating zero; the unsigned
            // char above keeps the number to two digits.
            char b[5];
            std::snprintf(b, sizeof(b), "\\x%02x", c);
            r += b;
        }
    }
    return r;
}
}  // namespace

bool LoadFileReader::load(const std::string& path) {
    std::error_code ec;
    // Directories, pipes and devices are turned away before the open, as they have no usable size
    // to check against the limit.
    const auto status = std::filesystem::status(path, ec);
    if (ec || !std::filesystem::is_regular_file(status)) {
        logLine("LoadFileReader", __LINE__, "load file " + path + ": not a regular file, not read");
        return false;
    }
    const uint64_t size = std::filesystem::file_size(path, ec);
    if (ec || size > MaxFileSize) {
        logLine("LoadFileReader", __LINE__,
                "load file " + path + ": larger than " + std::to_string(MaxFileSize) + " bytes, not read");
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    // Reset comes after the checks, so a file that cannot be opened leaves the counters of the
    // previous load in place.
    reset();
    std::string line;
    size_t n = 0;
    // The size was checked: the lines together are no longer than the file (a file that
    // grows meanwhile is read up to the size it had).
    uint64_t read = 0;
    while (read <= size && std::getline(in, line)) {
        // The extra one stands for the newline. For "ab\ncd" without a final newline the size is 5
        // and the sum goes 3, 6, which ends the loop; with the final newline the sum equals the
        // size and the next getline ends it.
        read += line.size() + 1;
        parseLine(line, ++n);
    }
    endSection(n);
    return true;
}

// Clears the parsing state and the counters only; words and symbols already put into memory by an
// earlier load stay there.
void LoadFileReader::reset() {
    m_area = Area::None;
    m_address = 0;
    m_wordWidth = 0;
    m_symbolArea = 0;
    m_malformed = 0;
    m_wordsStored = 0;
    m_wordsDropped = 0;
    m_symbolsAdded = 0;
    m_sectionLine = 0;
    m_sectionDropped = 0;
}

void LoadFileReader::parse(const std::vector<std::string>& lines) {
    reset();
    for (size_t i = 0; i < lines.size(); ++i) parseLine(lines[i], i + 1);
    endSection(lines.size());
}

// Gives one message per section instead of one per refused word. The counter is cleared
// afterwards, so a further call without new drops logs nothing.
void LoadFileReader::endSection(size_t lineNumber) {
    if (m_sectionDropped) {
        std::ostringstream s;
        s << "load file lines " << m_sectionLine << "-" << lineNumber << ": " << m_sectionDropped
          << " words past the end of their area were not stored";
        logLine("LoadFileReader", __LINE__, s.str());
    }
    m_sectionDropped = 0;
}

void LoadFileReader::store(uint32_t area, uint32_t address, uint32_t value) {
    if (m_memory.set(static_cast<EMemArea>(area), address, value)) {
        ++m_wordsStored;
    } else {
        ++m_wordsDropped;
        ++m_sectionDropped;
    }
}

void LoadFileReader::malformed(size_t lineNumber, const char* what) {
    ++m_malformed;
    std::ostringstream s;
    s << "load file line " << lineNumber << ": " << what;
    logLine("LoadFileReader", __LINE__, s.str());
}

void LoadFileReader::parseLine(const std::string& line, size_t lineNumber) {
    if (!line.empty() && line[0] == '_') {
        // every section ends here
        endSection(lineNumber - 1);
        m_sectionLine = lineNumber;
    }
    if (startsWith(line, "_DATA ")) {
        // "_DATA A HHHHHH": the area letter at index 6, the address at 8..13.
        uint32_t address;
        // The length test stands first because it guards the index accesses after it. The trimmed
        // length of exactly 14 permits trailing blanks, such as the carriage return of a CRLF
        // file, but no further text.
        if (line.size() < 14 || line[7] != ' ' || !readHex6(line, 8, address) || trimmedLength(line) != 14) {
            // Skip swallows the data lines silently up to the next header, so a bad header costs
            // one report and its words do not land in the previous area.
            m_area = Area::Skip;
            malformed(lineNumber, "malformed _DATA header, its section is skipped");
            return;
        }
        switch (line[6]) {
            case 'P':
                m_area = Area::P;
                m_wordWidth = 24;
                break;
            case 'X':
                m_area = Area::X;
                m_wordWidth = 24;
                break;
            case 'Y':
                m_area = Area::Y;
                m_wordWidth = 24;
                break;
            case 'L':
                m_area = Area::L;
                m_wordWidth = 48;
                break;
            default:
                m_area = Area::Skip;
                malformed(lineNumber, "unknown _DATA area, its section is skipped");
                return;
        }
        m_address = address;
        return;
    }

    if (startsWith(line, "_SYMBOL ")) {
        m_area = Area::None;
        if (trimmedLength(line) < 9) {
            // With a zero symbol area the lines that follow are ignored instead of being parsed as
            // symbols.
            m_symbolArea = 0;
            malformed(lineNumber, "_SYMBOL header without an area, its section is skipped");
            return;
        }
        m_symbolArea = line[8];
        return;
    }

    // Other headers, such as the _END line that saveLoadFile writes, stop the storing of data.
    if (!line.empty() && line[0] == '_') {
        m_area = Area::None;
        return;
    }

    switch (m_area) {
        case Area::Skip: return;
        case Area::P:
        case Area::X:
        case Area::Y:
        case Area::L:
            if (!parseData(line))
                malformed(lineNumber, m_area == Area::L
                                          ? "malformed L data line (pairs of six hex digits expected), skipped"
                                          : "malformed data line (words of six hex digits expected), skipped");
            return;
        case Area::None:
            if (m_symbolArea && !parseSymbol(line))
                malformed(lineNumber, "malformed symbol line (name, type and hex value expected), skipped");
            return;
    }
}

bool LoadFileReader::parseData(const std::string& line) {
    const size_t len = trimmedLength(line);
    if (len == 0) return true;
    // Words of six digits, each but the last followed by one separator.
    const size_t slot = 7;
    // n words take 7n - 1 characters: three words are 20 long, and 21 divides by 7.
    if ((len + 1) % slot != 0) return false;
    const size_t words = (len + 1) / slot;
    if (m_area == Area::L && (words & 1)) return false;

    // The whole line is decoded before anything is stored, so a malformed line stores no words and
    // does not advance the address.
    std::vector<uint32_t> values(words);
    for (size_t i = 0; i < words; ++i) {
        if (!readHex6(line, i * slot, values[i])) return false;
        // The separator may be any character but a hex digit; a digit there would mean a longer
        // number cut at the wrong place.
        if (i + 1 < words && hexDigit(line[i * slot + 6]) >= 0) return false;
    }

    if (m_area == Area::L) {
        // Each pair fills one address: "000001 000002" at 0x10 puts 1 into X and 2 into Y there,
        // and the next pair goes to 0x11.
        for (size_t i = 0; i < words; i += 2) {
            store(MemArea_X, m_address, values[i]);
            store(MemArea_Y, m_address, values[i + 1]);
            ++m_address;
        }
    } else {
        // The cast relies on P, X and Y having the same numbers in Area as in EMemArea. The
        // address advances for refused words too, which keeps later words at their own places.
        for (uint32_t v : values) store(static_cast<uint32_t>(m_area), m_address++, v);
    }
    return true;
}

bool LoadFileReader::parseSymbol(const std::string& line) {
    const size_t len = trimmedLength(line);
    if (len == 0) return true;

    std::vector<std::string> fields;
    size_t i = 0;
    while (i < len) {
        while (i < len && isBlank(line[i])) ++i;
        const size_t b = i;
        while (i < len && !isBlank(line[i])) ++i;
        if (i > b) fields.emplace_back(line, b, i - b);
    }
    // The name must begin in the first column; a line that starts with a blank is malformed.
    if (fields.size() < 3 || isBlank(line[0])) return false;

    if (fields[fields.size() - 2] == "F") return true;  // floating-point symbols are not kept

    const std::string& value = fields.back();
    // Eight hex digits are the most that fit into the 32 bits of v.
    if (value.empty() || value.size() > 8) return false;
    uint32_t v = 0;
    for (char c : value) {
        const int d = hexDigit(c);
        if (d < 0) return false;
        v = (v << 4) | static_cast<uint32_t>(d);
    }
    m_memory.addSymbol(m_symbolArea, v, fields.front());
    ++m_symbolsAdded;
    return true;
}

// Writes to a temporary file beside the target and renames it at the end, so a failed save does
// not leave a half-written target.
bool saveLoadFile(const std::string& path, const Memory& memory, char areaLetter, uint32_t start, uint32_t count,
                  bool withSymbols) {
    EMemArea area;
    switch (areaLetter) {
        case 'P': area = MemArea_P; break;
        case 'X': area = MemArea_X; break;
        case 'Y': area = MemArea_Y; break;
        // L has no memory area of its own; MemArea_COUNT marks it here and below, and must not
        // reach peek.
        case 'L': area = MemArea_COUNT; break;
        default: return false;
    }

    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "w");
    if (!f) return false;

    std::fprintf(f, "_DATA %c %06x\n", areaLetter, start & 0xFFFFFF);
    // Four X and Y pairs or eight single words, so a full line holds eight words either way.
    const uint32_t perLine = area == MemArea_COUNT ? 4 : 8;
    // The 64-bit counter cannot wrap when count is close to the 32-bit maximum. A count of 10
    // words gives a line of 8 and a line of 2.
    for (uint64_t i = 0; i < count; i += perLine) {
        const uint64_t n = count - i < perLine ? count - i : perLine;
        for (uint64_t j = 0; j < n; ++j) {
            const auto a = static_cast<uint32_t>(start + i + j);
            if (j) std::fputc(' ', f);
            if (area == MemArea_COUNT)
                std::fprintf(f, "%06x %06x", memory.peek(MemArea_X, a) & 0xFFFFFF,
                             memory.peek(MemArea_Y, a) & 0xFFFFFF);
            else
                std::fprintf(f, "%06x", memory.peek(area, a) & 0xFFFFFF);
        }
        std::fputc('\n', f);
    }

    if (withSymbols) {
        for (const auto& [letter, symbols] : memory.getSymbols()) {
            if (!writableAreaLetter(letter)) {
                logLine("saveLoadFile", __LINE__,
                        "symbols of an area with a blank letter (" + std::to_string(static_cast<int>(letter)) +
                            ") would not read back, not written");
                continue;
            }
            std::fprintf(f, "_SYMBOL %c\n", letter);
            for (const auto& [addr, names] : symbols) {
                for (const auto& name : names) {
                    if (!writableSymbolName(name)) {
                        logLine("saveLoadFile", __LINE__,
                                "symbol \"" + printable(name) + "\" would not read back as written, not written");
                        continue;
                    }
                    std::fprintf(f, "%s I %06x\n", name.c_str(), addr);
                }
            }
        }
    }
    std::fprintf(f, "_END %06x\n", start & 0xFFFFFF);

    // The stream's error flag is sticky, so this one test covers all the unchecked prints above;
    // the flush brings out errors still held back by buffering.
    const bool ok = !std::ferror(f) && std::fflush(f) == 0;
    // The close comes first so that it happens even after a write error, and the rename is reached
    // only when everything before it succeeded.
    if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}
}  // namespace dsp56k
