// Listings of program memory: labels, callers, separators, the golden listing of a small program,
// the assembly file and the static branch targets.

#include <gtest/gtest.h>

#include <unistd.h>

#include "dsp56k/core/decoder.h"
#include "dsp56k/core/disassembly_listing.h"
#include "disasm_support.h"

using namespace dsp56k;
namespace fs = std::filesystem;

namespace {
// Checks listings of whole memory blocks against a golden file and small hand-made programs, then
// the branch-target function by itself. Tests place a few words in a vector, list it through the
// fixture's disassembler, and compare the full text or search it for an exact run of lines.
// Symbols added to that disassembler affect the later listings of the same test. Assembly files
// are written from the same words and must match the in-memory listing.
std::string pad70(std::string _s) {
    // The maximum keeps a longer line whole, since a plain resize to 70 would cut it.
    _s.resize(std::max<size_t>(_s.size(), 70), ' ');
    return _s;
}

std::vector<uint32_t> loadProgram(const char* _name) {
    const auto lod = disasm_test::loadFileWords(fs::path(VQ4K_FIXTURE_DIR) / "dsp" / _name);
    // One more than the highest address, with gaps filled by 0: a last word at $110 gives $111
    // entries. The empty case is split off because rbegin of an empty map must not be
    // dereferenced.
    std::vector<uint32_t> words(lod.empty() ? 0 : lod.rbegin()->first + 1, 0);
    for (const auto& [a, w] : lod) words[a] = w;
    return words;
}

class ListingTest : public ::testing::Test {
protected:
    std::string listing(const std::vector<uint32_t>& _words) {
        std::string text;
        EXPECT_TRUE(disasm.disassembleMemoryBlock(text, _words));
        return text;
    }

    fs::path tempFile(const char* _name) const {
        // The process id keeps test processes that run at the same time from writing the same
        // file.
        return fs::temp_directory_path() / (std::string("disasm_listing_") + std::to_string(::getpid()) + "_" + _name);
    }

    const OpcodeMatcher matcher;
    // Must stay below matcher, because members are initialised in declaration order and this one
    // takes the matcher.
    Disassembler disasm{matcher};
};

TEST_F(ListingTest, GoldenListingOfASmallProgram) {
    const auto words = loadProgram("disasm_listing.lod");
    ASSERT_GT(words.size(), 0x110u);
    const std::string golden = disasm_test::readFile(fs::path(VQ4K_FIXTURE_SRC_DIR) / "dsp" / "disasm_listing.golden");
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(listing(words), golden);

    // the assembly file holds the same text
    const fs::path file = tempFile("golden.asm");
    ASSERT_TRUE(saveAssembly(file.string(), words.data(), static_cast<uint32_t>(words.size()),
                             static_cast<uint32_t>(words.size()), nullptr, {}));
    EXPECT_EQ(disasm_test::readFile(file), golden);
    // A finished save must leave no temporary file beside the result.
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
    fs::remove(file);
}

TEST_F(ListingTest, EmptyBlock) {
    std::string text = "unchanged";
    EXPECT_FALSE(disasm.disassembleMemoryBlock(text, {}));
    EXPECT_EQ(text, "unchanged");
}

TEST_F(ListingTest, JumpThenZeroWord) {
    // Address 0 gets a label although nothing jumps to it, the target $40 lies outside the block,
    // and the zero word at 1 is not listed.
    const std::string expected =
        "\n"
        "int_000000:\n" +
        pad70("000000: jmp     int_000040") +
        "; 0c0040\n"
        "\n";
    EXPECT_EQ(listing({0x0c0040, 0x000000}), expected);
}

TEST_F(ListingTest, CallersOfALabel) {
    // $301 entries make $300 the last valid index, where the rts goes.
    std::vector<uint32_t> words(0x301, 0);
    words[0x200] = 0x0d0300;  // jsr $300
    words[0x250] = 0x0af0a0;  // jcc $300 (long)
    words[0x251] = 0x000300;
    words[0x300] = 0x00000c;  // rts

    const std::string expected =
        pad70("func_000300:") + "; (callers: $000200 $000250)\n" + pad70("000300: rts  ") + "; 00000c\n";
    const std::string text = listing(words);
    // The leading newline ties the match to the start of a line.
    EXPECT_NE(text.find("\n" + expected), std::string::npos) << text;
    EXPECT_NE(text.find("\n" + pad70("000250: jcc     func_000300") + "; 0af0a0 000300\n"), std::string::npos) << text;

    disasm.addSymbol(SymbolArea_P, 0x200, "caller");
    disasm.addSymbol(SymbolArea_P, 0x300, "callee");
    // Listing again with names: the caller at $200 now shows its name, while $250 has none and
    // stays a number.
    const std::string named = listing(words);
    EXPECT_NE(named.find("\n" + pad70("callee:") + "; (callers: caller $000250)\n"), std::string::npos) << named;
    // a name alone makes no label: P:$200 is no branch target
    EXPECT_EQ(named.find("caller:"), std::string::npos) << named;
}

TEST_F(ListingTest, UndecodableWordsAndOddVectorTargets) {
    std::vector<uint32_t> words(0x44, 0);
    words[0x00] = 0x0c0041;  // jmp $41: the second word of a vector slot
    words[0x41] = 0x000008;  // inc a
    words[0x42] = 0x0000ff;  // no instruction
    words[0x43] = 0x00000b;  // dec b

    // $41 gets no label although the jump names it; $42 begins a slot and gets one without any
    // caller, even though its word does not decode.
    const std::string text = listing(words);
    EXPECT_EQ(text.find("int_000041:"), std::string::npos) << text;
    EXPECT_NE(text.find("\n" + pad70("000041: inc     a") +
                        "; 000008\n"
                        "\n"
                        "int_000042:\n" +
                        pad70("000042: dc      $0000ff") + "; 0000ff\n" + pad70("000043: dec     b") + "; 00000b\n"),
              std::string::npos)
        << text;
}

TEST_F(ListingTest, LabelInsideATwoWordInstruction) {
    std::vector<uint32_t> words(0x104, 0);
    words[0x100] = 0x0af080;  // jmp $101: its own extension word
    words[0x101] = 0x000101;
    words[0x102] = 0x000008;

    // $101 is used up as the extension word of the jump, so no line starts there to carry a label.
    // The operand still prints func_000101, and the listing goes on at $102.
    const std::string text = listing(words);
    EXPECT_EQ(text.find("func_000101:"), std::string::npos) << text;
    EXPECT_NE(text.find(pad70("000100: jmp     func_000101") + "; 0af080 000101\n\n" + pad70("000102: inc     a")),
              std::string::npos)
        << text;
}

TEST_F(ListingTest, AnnotationsGoBeforeTheWords) {
    // The 1 is a mask, so it names bit 0. The value $3 has bits 1 and 0 set, printed from high to
    // low: $1 for the unnamed bit, then M_TE.
    disasm.addBitSymbol(SymbolArea_X, 0xffffe0, 1, "M_TE");
    const std::string text = listing({0x08f4a0, 0x000003});
    EXPECT_NE(text.find(pad70("000000: movep   #>$3,x:<<$ffffe0") + "; (bits: $1 M_TE) 08f4a0 000003\n"),
              std::string::npos)
        << text;
}

TEST_F(ListingTest, AssemblyFile) {
    std::vector<uint32_t> p(0x400, 0);
    p[0] = 0x0c0100;
    p[0x100] = 0x08f4a0;  // movep #>$1,x:<<$ffffe0
    p[0x101] = 0x000001;
    p[0x102] = 0x0c0100;

    const fs::path file = tempFile("file.asm");

    // nothing listed: an empty file
    ASSERT_TRUE(saveAssembly(file.string(), p.data(), static_cast<uint32_t>(p.size()), 0, nullptr, {}));
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), 0u);

    // a count beyond P is clamped to P's size; the memory's names and the names registered by the
    // peripheral sets appear
    MemorySymbolTable symbols;
    symbols['P'][0x100] = {"main"};
    const auto registerNames = [](Disassembler& _d) {
        _d.addSymbol(SymbolArea_X, 0xffffe0, "M_PCRC");
        _d.addBitSymbol(SymbolArea_X, 0xffffe0, 1, "M_PC0");
    };
    ASSERT_TRUE(
        saveAssembly(file.string(), p.data(), static_cast<uint32_t>(p.size()), 0x1000000, &symbols, registerNames));

    // Repeats by direct calls what saveAssembly is asked to do, over the whole of P, so equal text
    // also proves the clamped count.
    Disassembler reference(matcher);
    reference.addSymbols(symbols);
    registerNames(reference);
    std::string expected;
    ASSERT_TRUE(reference.disassembleMemoryBlock(expected, p));
    const std::string written = disasm_test::readFile(file);
    EXPECT_EQ(written, expected);
    // Both $0c0100 words, at 0 and $102, jump to $100.
    EXPECT_NE(written.find("\n" + pad70("main:") + "; (callers: $000000 $000102)\n"), std::string::npos) << written;
    EXPECT_NE(written.find("movep   #>$1,x:<<M_PCRC"), std::string::npos) << written;
    EXPECT_NE(written.find("; (bits: M_PC0) 08f4a0 000001"), std::string::npos) << written;
    fs::remove(file);

    // a file that cannot be created
    EXPECT_FALSE(saveAssembly("/nonexistent-directory/listing.asm", p.data(), 4, 4, nullptr, {}));
}

TEST(BranchTarget, Rules) {
    // A nonzero pc on an absolute form shows that it is ignored: the jump at $500 still goes to
    // $123.
    struct Case {
        Instruction inst;
        uint32_t op, next, pc, target;
    };
    // BranchTargetDynamic marks a branch whose target is in a register, BranchTargetNone an
    // instruction that is no branch. Jclr and Brclr differ in the extension word: from $100, $1001
    // is taken as it stands, while $10 is added and gives $110.
    const Case cases[] = {
        {Jmp_xxx, 0x0c0123, 0, 0x500, 0x123},
        {Jscc_xxx, 0x0f0fff, 0, 0, 0xfff},
        {Jmp_ea, 0x0af080, 0x4567, 0, 0x4567},
        {Jsr_ea, 0x0bf080, 0x1000, 0, 0x1000},
        {Jmp_ea, 0x0ae080, 0x4567, 0, BranchTargetDynamic},  // jmp (r0)
        {Jcc_ea, 0x0adbaa, 0, 0, BranchTargetDynamic},       // jeq (r3)+
        {Bra_xxxx, 0x0d10c0, 0xfffff0, 0x100, 0xf0},
        {Bra_xxxx, 0x0d10c0, 0xffffff, 0, 0xffffff},  // wraps at 24 bits
        {Bsr_xxx, 0x050bdf, 0, 0x100, 0xff},
        {Bcc_xxx, 0x050440, 0, 0x200, 0x220},
        {Bra_Rn, 0x0d1fc0, 0, 0, BranchTargetDynamic},
        {Bscc_Rn, 0x0d1b0f, 0, 0, BranchTargetDynamic},
        {Jclr_aa, 0x0a12c4, 0x1001, 0x100, 0x1001},     // the absolute extension word
        {Brclr_ea, 0x0c9a05, 0x10, 0x100, 0x110},       // the relative extension word
        {Do_xxx, 0x060a80, 0x55, 0, BranchTargetNone},  // loops are no branches
        {Rts, 0x00000c, 0, 0, BranchTargetNone},
        {Add_SD, 0x200040, 0, 0, BranchTargetNone},
        {InstructionNone, 0, 0, 0, BranchTargetNone},
    };
    for (const auto& c : cases)
        EXPECT_EQ(getBranchTarget(c.inst, c.op, c.next, c.pc), c.target)
            << "instruction " << c.inst << " op " << std::hex << c.op;
}

}  // namespace
