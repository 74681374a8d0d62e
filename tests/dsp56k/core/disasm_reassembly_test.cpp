// The disassembly of an a56-assembled corpus, turned back into a56 source, assembles to the
// same words. The only rewriting is what a56's dialect needs (listed in toA56Source).

#include <gtest/gtest.h>

#include <regex>
#include <unistd.h>

#include "dsp56k/core/decoder.h"
#include "dsp56k/core/disassembler.h"
#include "disasm_support.h"

using namespace dsp56k;
namespace fs = std::filesystem;

namespace {
// Rewrites one disassembled line into a56's dialect:
// - generated labels ("int_"/"func_" and six digits) become the numbers they stand for, with
//   a56's short-address operator for the one-word jump forms;
// - MOVE is written MOVEC or MOVEM for the control-register and program-memory forms, TRAP as SWI
//   (a56 tells these forms apart by mnemonic);
// - a56 takes the long form of addresses and wide immediates by default and refuses the
//   force-long operator in most places, so ">" goes; it takes the short absolute form only
//   with "<", which the short absolute forms print without; "#<" means an 8-bit immediate to
//   a56, too narrow for the 12-bit loop counts, and a56 picks the short immediate by itself;
// - the DO loop address loses its "p:" (a56 takes a plain expression there).
std::string toA56Source(const DisassemblyContext& _ctx) {
    std::string mnemonic = _ctx.mnemonic;
    switch (_ctx.instruction) {
        case Movec_ea:
        case Movec_aa:
        case Movec_S1D2:
        case Movec_xx: mnemonic = "movec"; break;
        case Movem_ea:
        case Movem_aa: mnemonic = "movem"; break;
        case Trap: mnemonic = "swi"; break;
        default: break;
    }

    const bool shortJump = _ctx.instruction == Jmp_xxx || _ctx.instruction == Jsr_xxx || _ctx.instruction == Jcc_xxx ||
                           _ctx.instruction == Jscc_xxx;

    std::string ops[3];
    for (int i = 0; i < 3; ++i) {
        std::string s = _ctx.streams[i];
        s = std::regex_replace(s, std::regex("(?:int|func)_([0-9a-f]{6})"), shortJump ? "<$$$1" : "$$$1");
        s = std::regex_replace(s, std::regex(",p:>"), ",");
        s = std::regex_replace(s, std::regex("([xyp]):\\$"), "$1:<$$");
        s = std::regex_replace(s, std::regex(">"), "");
        s = std::regex_replace(s, std::regex("#<"), "#");
        ops[i] = s;
    }

    std::string line = "\t" + mnemonic;
    for (const auto& s : ops)
        if (!s.empty()) line += "\t" + s;
    return line;
}

struct Disassembled {
    uint32_t address;
    DisassemblyContext ctx;
};
}  // namespace

TEST(DisasmReassembly, CorpusReassemblesToTheSameWords) {
    const fs::path a56 = disasm_test::findA56();
    ASSERT_FALSE(a56.empty()) << "a56 is not on the PATH";

    const auto words = disasm_test::loadFileWords(fs::path(VQ4K_FIXTURE_DIR) / "dsp" / "disasm_corpus.lod");
    ASSERT_GT(words.size(), 300u);

    const OpcodeMatcher matcher;
    Disassembler disasm(matcher);

    std::string source;
    std::vector<Disassembled> lines;
    uint32_t expectedAddress = words.begin()->first;
    {
        char buf[32];
        snprintf(buf, sizeof(buf), "\torg\tp:$%x\n", expectedAddress);
        source = buf;
    }

    for (auto it = words.begin(); it != words.end();) {
        ASSERT_EQ(it->first, expectedAddress) << "the corpus is one contiguous block";
        const auto next = std::next(it);
        Disassembled d{it->first, {}};
        const uint32_t len =
            disasm.disassembleInto(d.ctx, it->second, next != words.end() ? next->second : 0, it->first);
        ASSERT_NE(len, 0u) << "word " << std::hex << it->second << " at " << it->first << " does not decode";
        ASSERT_EQ(len, matcher.getOpWordCount(it->second)) << Disassembler::formatLine(d.ctx);
        source += toA56Source(d.ctx) + "\n";
        lines.push_back(std::move(d));
        expectedAddress += len;
        for (uint32_t i = 0; i < len && it != words.end(); ++i) ++it;
    }

    const fs::path dir = fs::temp_directory_path() / ("disasm_reassembly_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const int rc = disasm_test::runA56(a56, dir, source);
    const std::string listing = disasm_test::readFile(dir / "out.lst");
    ASSERT_EQ(rc, 0) << listing;
    EXPECT_NE(listing.find("errors=0"), std::string::npos) << listing;
    EXPECT_NE(listing.find("warnings=0"), std::string::npos) << listing;

    const auto again = disasm_test::loadFileWords(dir / "out.lod");
    fs::remove_all(dir);

    for (const auto& d : lines) {
        const uint32_t len = d.ctx.length;
        for (uint32_t i = 0; i < len; ++i) {
            const uint32_t a = d.address + i;
            const auto it = again.find(a);
            ASSERT_NE(it, again.end()) << "no word at " << std::hex << a;
            EXPECT_EQ(it->second, words.at(a)) << "at $" << std::hex << a << ": " << Disassembler::formatLine(d.ctx)
                                               << "  (reassembled as " << toA56Source(d.ctx) << ")";
        }
    }
    EXPECT_EQ(again.size(), words.size());
}
