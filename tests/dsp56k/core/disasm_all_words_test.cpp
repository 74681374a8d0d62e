// Every word disassembles: to text whose length agrees with the decoder's word count, or to a
// "dc" line of length 0. All words below $100000 are checked; above it the move bits (23-8) and
// the ALU byte decode independently, so every move part is checked with a set of ALU bytes and
// every ALU byte with a set of move parts.

#include <gtest/gtest.h>

#include "dsp56k/core/decoder.h"
#include "dsp56k/core/disassembler.h"

using namespace dsp56k;

namespace {
class AllWords : public ::testing::Test {
protected:
    void check(uint32_t _op) {
        const uint32_t len = disasm.disassembleInto(ctx, _op, 0x000030, 0x100);
        bool good;
        if (len == 0) {
            char dc[16];
            snprintf(dc, sizeof(dc), "$%06x", _op);
            good = ctx.mnemonic == "dc" && ctx.streams[0] == dc && ctx.instruction == DisassemblyContext::NoInstruction;
        } else {
            ++decoded;
            good = len == matcher.getOpWordCount(_op) && !ctx.mnemonic.empty() && ctx.instruction < ResolveCache;
        }
        if (!good && ++failures <= 20)
            ADD_FAILURE() << std::hex << _op << ": " << Disassembler::formatLine(ctx) << " length " << len
                          << ", decoder " << matcher.getOpWordCount(_op);
    }

    const OpcodeMatcher matcher;
    Disassembler disasm{matcher};
    DisassemblyContext ctx;
    uint32_t decoded = 0;
    uint32_t failures = 0;
};

// no ALU part, destination only, no ALU row, two-operand, MAX, transfer, multiply classes
constexpr uint32_t g_aluBytes[] = {0x00, 0x03, 0x04, 0x13, 0x1d, 0x41, 0x8e, 0xff};

TEST_F(AllWords, PlainWords) {
    for (uint32_t op = 0; op < 0x100000; ++op) check(op);
    EXPECT_GT(decoded, 0x40000u);
}

TEST_F(AllWords, ParallelWords) {
    for (uint32_t move = 0x1000; move < 0x10000; ++move) {
        for (const uint32_t alu : g_aluBytes) check(move << 8 | alu);
    }
    for (uint32_t alu = 0; alu < 0x100; ++alu) {
        for (uint32_t move = 0x1000; move < 0x10000; move += 0x3ff) check(move << 8 | alu);
    }
    EXPECT_GT(decoded, 0x60000u);
}

}  // namespace
