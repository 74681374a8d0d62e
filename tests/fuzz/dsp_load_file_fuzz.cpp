// The DSP load-file reader on arbitrary text: it never faults, and whatever it read, the
// writer's dump of it reads back the same (data and symbols).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "dsp56k/core/load_file.h"
#include "dsp56k/core/logging.h"
#include "dsp56k/core/memory.h"
#include "dsp56k/core/memory_validator.h"

namespace {
constexpr uint32_t g_words = 0x400;

void quiet(const std::string&) {}

std::vector<std::string> splitLines(const uint8_t* data, size_t size) {
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == '\n')
            lines.emplace_back();
        else
            lines.back().push_back(static_cast<char>(data[i]));
    }
    return lines;
}

bool sameSymbols(const dsp56k::Memory& a, const dsp56k::Memory& b) { return a.getSymbols() == b.getSymbols(); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace dsp56k;
    setLogSink(&quiet);
    const DefaultMemoryValidator validator;

    Memory first(validator, g_words);
    LoadFileReader reader(first);
    reader.parse(splitLines(data, size));
    if (reader.wordsStored() + reader.wordsDropped() > (uint64_t(size) + 1) * 2) std::abort();

    // The dump of P, X and Y (with the symbols that can be written) reads back as it was.
    static const std::string path = "/tmp/dsp_load_file_fuzz_" + std::to_string(::getpid()) + ".lod";
    Memory second(validator, g_words);
    const char areas[] = {'P', 'X', 'Y'};
    for (char area : areas) {
        if (!saveLoadFile(path, first, area, 0, g_words, area == 'P')) std::abort();
        if (!second.loadSymbolFile(path)) std::abort();
    }
    std::remove(path.c_str());
    for (uint32_t i = 0; i < g_words; ++i)
        for (EMemArea a : {MemArea_P, MemArea_X, MemArea_Y})
            if (first.peek(a, i) != second.peek(a, i)) std::abort();

    // Symbols: what was written is exactly what the writer may write.
    Memory writable(validator, g_words);
    for (const auto& [letter, symbols] : first.getSymbols())
        for (const auto& [address, names] : symbols)
            for (const auto& name : names) {
                bool ok = letter != 0 && letter != ' ' && letter != '\t' && letter != '\r' && letter != '\f' &&
                          letter != '\v' && !name.empty() && name[0] != '_';
                for (char c : name) ok = ok && c != 0 && c != ' ' && c != '\t' && c != '\r' && c != '\f' && c != '\v';
                if (ok) writable.addSymbol(letter, address, name);
            }
    if (!sameSymbols(writable, second)) std::abort();
    return 0;
}
