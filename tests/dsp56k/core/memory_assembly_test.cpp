// The memory's assembly file: the listing of P with the memory's symbols and the names the
// peripheral sets register.

#include <gtest/gtest.h>

#include <unistd.h>

#include "dsp56k/core/decoder.h"
#include "dsp56k/core/disassembler.h"
#include "dsp56k/core/memory.h"
#include "dsp56k/core/peripheral_interface.h"
#include "disasm_support.h"

using namespace dsp56k;
namespace fs = std::filesystem;

namespace {
DefaultMemoryValidator g_validator;

// A peripheral set that only registers one name for X:$FFFFE0.
class NamingPeripherals final : public IPeripherals {
public:
    explicit NamingPeripherals(std::string _name) : IPeripherals(KindNop), m_name(std::move(_name)) {}

    uint32_t read(uint32_t, Instruction) override { return 0; }
    uint32_t* getRegisterPointer(uint32_t, Instruction) override { return nullptr; }
    void write(uint32_t, uint32_t) override {}
    void reset() override {}
    void setSymbols(Disassembler& _disasm) override { _disasm.addSymbol(SymbolArea_X, 0xffffe0, m_name); }
    void terminate() override {}

private:
    const std::string m_name;
};

// Loads a fixture program into P before each test and derives its length from the last loaded
// address: if that were 0x120, programSize would be 0x121. Addresses the fixture does not mention
// keep the memory's initial zero.
class MemoryAssembly : public ::testing::Test {
protected:
    void SetUp() override {
        const auto lod = disasm_test::loadFileWords(fs::path(VQ4K_FIXTURE_DIR) / "dsp" / "disasm_listing.lod");
        ASSERT_FALSE(lod.empty());
        for (const auto& [address, word] : lod) mem.set(MemArea_P, address, word);
        programSize = lod.rbegin()->first + 1;
    }

    // Runs after each test, whether or not it wrote both files. It also checks that no temporary
    // companion file stays behind.
    void TearDown() override {
        for (const char* name : {"a.asm", "b.asm"}) {
            fs::remove(tempFile(name));
            EXPECT_FALSE(fs::exists(tempFile(name).string() + ".tmp"));
        }
    }

    static fs::path tempFile(const char* _name) {
        return fs::temp_directory_path() / (std::string("memory_assembly_") + std::to_string(::getpid()) + "_" + _name);
    }

    Memory mem{g_validator, 0x1000};
    uint32_t programSize = 0;
};

TEST_F(MemoryAssembly, WritesTheListingOfTheProgram) {
    const std::string golden = disasm_test::readFile(fs::path(VQ4K_FIXTURE_SRC_DIR) / "dsp" / "disasm_listing.golden");
    ASSERT_FALSE(golden.empty());

    const fs::path file = tempFile("a.asm");
    ASSERT_TRUE(mem.saveAssembly(file.string(), programSize, nullptr, nullptr));
    EXPECT_EQ(disasm_test::readFile(file), golden);

    // a count beyond P lists P whole
    const fs::path whole = tempFile("b.asm");
    // P is larger than the program, so the text goes on after it. The program comes first, which
    // is why the golden text must be an exact prefix.
    ASSERT_TRUE(mem.saveAssembly(whole.string(), mem.size(MemArea_P), nullptr, nullptr));
    const std::string wholeText = disasm_test::readFile(whole);
    EXPECT_EQ(wholeText.compare(0, golden.size(), golden), 0);
    // 0x2000000 is far above the 0x1000 words of P. The count is cut to the area, so the text
    // equals the whole listing.
    ASSERT_TRUE(mem.saveAssembly(whole.string(), 0x2000000, nullptr, nullptr));
    EXPECT_EQ(disasm_test::readFile(whole), wholeText);
}

TEST_F(MemoryAssembly, NamesFromTheMemoryAndBothPeripheralSets) {
    mem.addSymbol('P', 0x100, "main");
    mem.addSymbol('P', 0x10e, "sub1");
    mem.addSymbol('P', 0x110, "sub2");
    mem.addSymbol('P', 0x110, "sub2alias");  // an address with two names keeps its label
    // Both sets register a different name for the same X address, so the result shows which of
    // them wins.
    NamingPeripherals xSide("M_XSIDE"), ySide("M_YSIDE");

    const fs::path file = tempFile("a.asm");
    ASSERT_TRUE(mem.saveAssembly(file.string(), programSize, &xSide, &ySide));
    const std::string text = disasm_test::readFile(file);

    // the same listing as a disassembler given the same names in the same order
    const OpcodeMatcher matcher;
    Disassembler reference(matcher);
    // The order matters: the memory's symbols, then the X side, then the Y side. With the two
    // sides swapped, the reference would be built with the other name for X:$FFFFE0.
    EXPECT_TRUE(reference.addSymbols(mem));
    xSide.setSymbols(reference);
    ySide.setSymbols(reference);
    std::vector<uint32_t> words(programSize);
    for (uint32_t i = 0; i < programSize; ++i) words[i] = mem.get(MemArea_P, i);
    std::string expected;
    // The block starts at address 0, as the words were copied from P:0 on, so addresses and labels
    // match those in the file.
    ASSERT_TRUE(reference.disassembleMemoryBlock(expected, words));
    EXPECT_EQ(text, expected);

    // The leading line end makes sure that the name is a label at the start of a line and not an
    // operand.
    EXPECT_NE(text.find("\nmain:"), std::string::npos) << text;
    EXPECT_NE(text.find("jsr     sub1"), std::string::npos) << text;
    // With both sub2 and sub2alias at 0x110 neither name is chosen, and the generated label stays.
    EXPECT_NE(text.find("\nfunc_000110:"), std::string::npos) << text;
    // the X side registers first, so its name stays
    EXPECT_NE(text.find("jclr    #$0,x:<<M_XSIDE,main"), std::string::npos) << text;
    EXPECT_EQ(text.find("M_YSIDE"), std::string::npos) << text;
}

TEST_F(MemoryAssembly, EmptyCountAndUnwritablePath) {
    const fs::path file = tempFile("a.asm");
    // Nothing to list is still a success and leaves an empty file, whereas an unwritable path
    // gives false.
    ASSERT_TRUE(mem.saveAssembly(file.string(), 0, nullptr, nullptr));
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(fs::file_size(file), 0u);

    EXPECT_FALSE(mem.saveAssembly("/nonexistent-directory/listing.asm", programSize, nullptr, nullptr));
    // A failed save must not create the missing folder on its way.
    EXPECT_FALSE(fs::exists("/nonexistent-directory"));
}

}  // namespace
