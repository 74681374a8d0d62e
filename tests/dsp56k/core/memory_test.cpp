/*
 * Checks the DSP memory with its P, X and Y areas: access inside and outside the range, symbols,
 * dumps, and the two ways the areas can be laid out. In the flat layout they are consecutive parts
 * of one store, and X or Y addresses from the bridged start on are served from P. With a
 * MemoryBuffer the same sharing comes from mapping one external part into all three views. Failed
 * reads are logged while failed writes are silent, so several tests look at the log as well.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "dsp56k/core/log_capture.h"
#include "dsp56k/core/memory.h"
#include "dsp56k/core/memory_buffer.h"

namespace fs = std::filesystem;

namespace dsp56k {
namespace {
DefaultMemoryValidator g_memoryValidator;

// Binary mode keeps each byte as it is, which the binary dump below relies on.
std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

fs::path tempMemoryFile(const char* name) {
    return fs::temp_directory_path() / (std::string("dsp56k_mem_") + std::to_string(::getpid()) + "_" + name);
}
}  // namespace

TEST(Memory, ReadsInsideAndOutsideTheArea) {
    test::LogCapture capture;
    // 0x1000000 words cover the full 24-bit address range, so 0xFFFFFF is the last valid address
    // and reading it logs nothing.
    Memory big(g_memoryValidator, 0x1000000);
    big.x()[0xFFFFFF] = 0x654321;
    EXPECT_EQ(big.get(MemArea_X, 0xFFFFFF), 0x654321u);
    EXPECT_TRUE(test::LogCapture::take().empty());

    Memory small(g_memoryValidator, 0x10000);
    EXPECT_EQ(small.get(MemArea_X, 0x00ABCD), 0u);
    EXPECT_EQ(small.get(MemArea_Y, 0x010000), 0u);
    EXPECT_EQ(small.get(MemArea_P, 0xFFFFFF), 0u);
    // 0xABCD lies inside; the other two do not.
    EXPECT_EQ(test::LogCapture::take(), (std::vector<std::string>{"get@177: DSP 56300 ERROR: Memory Read: 010000",
                                                                  "get@177: DSP 56300 ERROR: Memory Read: ffffff"}));
}

TEST(Memory, ReadErrorWritesSixDigitAddress) {
    test::LogCapture capture;
    Memory small(g_memoryValidator, 0x100);
    small.get(MemArea_Y, 0xABCD);
    EXPECT_EQ(test::LogCapture::take(), std::vector<std::string>{"get@177: DSP 56300 ERROR: Memory Read: 00abcd"});
}

TEST(Memory, StoresTwentyFourBitsAndDropsOutOfRangeWrites) {
    test::LogCapture capture;
    Memory mem(g_memoryValidator, 0x1000);
    EXPECT_TRUE(mem.set(MemArea_X, 5, 0x12345678));
    // Only the low 24 bits are kept: 0x12345678 becomes 0x345678.
    EXPECT_EQ(mem.get(MemArea_X, 5), 0x345678u);
    EXPECT_EQ(mem.get(MemArea_Y, 5), 0u);
    EXPECT_EQ(mem.get(MemArea_P, 5), 0u);
    EXPECT_FALSE(mem.set(MemArea_Y, 0x1000, 1));
    EXPECT_FALSE(mem.set(MemArea_P, 0xFFFFFFFF, 1));
    EXPECT_TRUE(test::LogCapture::take().empty());  // dropped silently
    // The flat store is P, X, Y in a row and starts zeroed.
    EXPECT_EQ(mem.x(), mem.p() + 0x1000);
    EXPECT_EQ(mem.y(), mem.p() + 0x2000);
    // With no bridged start given it equals the area size, so no address inside X or Y is
    // redirected to P.
    EXPECT_EQ(mem.getBridgedMemoryAddress(), 0x1000u);
    EXPECT_FALSE(mem.hasMemoryBuffer());
}

TEST(Memory, GetOpcodeReadsZeroPastTheEnd) {
    Memory mem(g_memoryValidator, 0x100);
    mem.set(MemArea_P, 0xFE, 0x0AF080);
    mem.set(MemArea_P, 0xFF, 0x00ABCD);
    // Both start at 1 so that the zeros expected below must have been written by getOpcode.
    uint32_t op = 1, ext = 1;
    mem.getOpcode(0xFE, op, ext);
    EXPECT_EQ(op, 0x0AF080u);
    EXPECT_EQ(ext, 0x00ABCDu);
    mem.getOpcode(0xFF, op, ext);  // the last address: no word after it
    EXPECT_EQ(op, 0x00ABCDu);
    EXPECT_EQ(ext, 0u);
    mem.getOpcode(0x100, op, ext);
    EXPECT_EQ(op, 0u);
    EXPECT_EQ(ext, 0u);
}

TEST(Memory, PatternKeepsWordsTwentyFourBit) {
    Memory mem(g_memoryValidator, 0x400);
    mem.fillWithPattern();
    for (auto area : {MemArea_P, MemArea_X, MemArea_Y})
        for (uint32_t a : {0u, 0x3FFu}) EXPECT_EQ(mem.get(area, a), 0xABCABCu);
}

TEST(Memory, WithoutBufferAddressesFromTheBridgedStartUseP) {
    // A start of 0 gives no buffer (nothing internal), so the flat layout with the bridging
    // rule serves every X and Y address from P's array.
    Memory mem(g_memoryValidator, 0x1000, 0x1000, 0, nullptr);
    EXPECT_FALSE(mem.hasMemoryBuffer());
    EXPECT_EQ(mem.getBridgedMemoryAddress(), 0u);
    mem.set(MemArea_X, 0x10, 0x111111);
    EXPECT_EQ(mem.get(MemArea_P, 0x10), 0x111111u);
    EXPECT_EQ(mem.get(MemArea_Y, 0x10), 0x111111u);
    // Reads through X's own array to show that the write went to P's array instead of being stored
    // in both.
    EXPECT_EQ(mem.x()[0x10], 0u);
}

TEST(Memory, MemoryBufferSharesExternalMemoryBetweenPXY) {
    test::LogCapture capture;
    // Addresses below E are internal and separate for each area; from E up to size they are
    // shared.
    constexpr uint32_t E = 0x40000, size = 0x100000;
    Memory mem(g_memoryValidator, size, size, E, nullptr);
    ASSERT_TRUE(mem.hasMemoryBuffer());
    EXPECT_EQ(test::LogCapture::take(),
              std::vector<std::string>{"MemoryBuffer@169: MMU based DSP memory setup successful"});
    EXPECT_EQ(mem.getBridgedMemoryAddress(), E);

    // Internal memory is per area.
    mem.set(MemArea_X, E - 1, 1);
    mem.set(MemArea_Y, E - 1, 2);
    mem.set(MemArea_P, E - 1, 3);
    EXPECT_EQ(mem.get(MemArea_X, E - 1), 1u);
    EXPECT_EQ(mem.get(MemArea_Y, E - 1), 2u);
    EXPECT_EQ(mem.get(MemArea_P, E - 1), 3u);
    // External memory is one array seen from all three.
    mem.set(MemArea_Y, E + 0x1234, 0xCAFE00);
    EXPECT_EQ(mem.get(MemArea_X, E + 0x1234), 0xCAFE00u);
    EXPECT_EQ(mem.get(MemArea_P, E + 0x1234), 0xCAFE00u);
    EXPECT_EQ(mem.get(MemArea_P, size - 1), mem.get(MemArea_X, size - 1));
    // Above the area size every view repeats one further shared 1M-word part.
    const auto* buf = mem.memoryBuffer();
    buf->x()[size + 5] = 0x77;
    EXPECT_EQ(buf->p()[size + 5], 0x77u);
    // The part repeats every 0x100000 words, so offset 5 of the next repetition shows the same
    // word, this time through Y.
    EXPECT_EQ(buf->y()[size + 0x100000 + 5], 0x77u);
}

TEST(Memory, MemoryBufferRefusesAStartOutsideTheArea) {
    // A start of 0 would leave nothing internal, 0x1000 equals the larger of the two sizes, and
    // 0x2000 lies beyond both.
    for (uint32_t e : {0u, 0x1000u, 0x2000u}) {
        MemoryBuffer b(0x1000, 0x800, e);
        EXPECT_FALSE(b.isValid()) << e;
        EXPECT_EQ(b.x(), nullptr);
    }
    // The refused buffer does not make the memory unusable: it falls back to the flat layout and
    // keeps the separate sizes of P and X.
    Memory mem(g_memoryValidator, 0x800, 0x1000, 0x1000, nullptr);
    EXPECT_FALSE(mem.hasMemoryBuffer());
    EXPECT_EQ(mem.size(MemArea_P), 0x800u);
    EXPECT_EQ(mem.size(MemArea_X), 0x1000u);
}

TEST(Memory, SymbolsKeepOneCopyAndTheSmallestName) {
    Memory mem(g_memoryValidator, 0x100);
    mem.addSymbol('P', 0x40, "start");
    mem.addSymbol('P', 0x40, "Reset");
    mem.addSymbol('P', 0x40, "start");
    mem.addSymbol('X', 0x10, "buffer");
    // Three calls leave two names, because adding "start" again changes nothing.
    EXPECT_EQ(mem.getSymbols().at('P').at(0x40).size(), 2u);
    EXPECT_EQ(mem.getSymbol(MemArea_P, 0x40), "Reset");  // byte order: upper case first
    EXPECT_EQ(mem.getSymbol(MemArea_X, 0x10), "buffer");
    EXPECT_EQ(mem.getSymbol(MemArea_Y, 0x10), "");
    EXPECT_EQ(mem.getSymbol(MemArea_P, 0x41), "");
}

TEST(Memory, TextAndBinaryDumps) {
    Memory mem(g_memoryValidator, 0x100);
    // No byte overflows into the next one: the largest factor is 10, which gives 0a141e.
    for (uint32_t i = 0; i < 10; ++i) mem.set(MemArea_Y, 0x20 + i, 0x010203 * (i + 1));
    const auto text = tempMemoryFile("dump.txt");
    // A text line holds eight words, so ten words make a full line and a second one that starts at
    // 0x28.
    ASSERT_TRUE(mem.saveText(text, MemArea_Y, 0x20, 10));
    EXPECT_EQ(readFile(text),
              "0x000020: 010203 020406 030609 04080c 050a0f 060c12 070e15 081018\n"
              "0x000028: 09121b 0a141e\n");

    const auto bin = tempMemoryFile("dump.bin");
    ASSERT_TRUE(mem.saveBinary(bin, MemArea_Y));
    const std::string b = readFile(bin);
    // Each word takes three bytes and the whole area is written: 0x100 * 3 = 0x300.
    ASSERT_EQ(b.size(), 0x300u);
    // The high byte comes first, so the word 010203 at address 0x20 starts at byte 0x60.
    EXPECT_EQ(static_cast<uint8_t>(b[0x20 * 3 + 0]), 0x01);
    EXPECT_EQ(static_cast<uint8_t>(b[0x20 * 3 + 1]), 0x02);
    EXPECT_EQ(static_cast<uint8_t>(b[0x20 * 3 + 2]), 0x03);
    EXPECT_EQ(static_cast<uint8_t>(b[0x21 * 3 + 2]), 0x06);

    const std::string unopenable = "/nonexistent-dir/dump";
    EXPECT_FALSE(mem.saveText(unopenable, MemArea_Y, 0, 1));
    EXPECT_FALSE(mem.saveBinary(unopenable, MemArea_Y));
    EXPECT_FALSE(mem.loadSymbolFile(unopenable));
    fs::remove(text);
    fs::remove(bin);
}

TEST(Memory, BackPointerToTheDsp) {
    Memory mem(g_memoryValidator, 0x10);
    EXPECT_EQ(mem.getDSP(), nullptr);
    // The pointer is only stored and compared here, never followed, so it need not point to a real
    // DSP.
    auto* fake = reinterpret_cast<DSP*>(&mem);
    mem.setDSP(fake);
    EXPECT_EQ(mem.getDSP(), fake);
}
}  // namespace dsp56k
