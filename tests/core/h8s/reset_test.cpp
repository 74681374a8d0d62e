// CPU reset from flash images: the reset vector with its checks, and the reset state.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/h8s/h8s2350_emulator.h"
#include "support/h8s_fixture.h"

using namespace mcu;

namespace {

// The load is checked with EXPECT, since gtest's ASSERT macros return without a value and cannot
// be used in a function that returns one. A missing fixture is therefore reported, but the test
// goes on with whatever the flash holds, so later failures may only be its consequences.
std::unique_ptr<H8S2350Emulator> machineWithImage(const std::string& fixture) {
    auto m = H8S2350Emulator::create();
    EXPECT_TRUE(m->flashChip.loadImage(vq4k_test::h8sFixturePath(fixture, ".bin")));
    return m;
}

// The boot checks report their verdicts as text, so tests match substrings of what this returns;
// callers that ignore the result just keep the log quiet. gtest allows one stdout capture at a
// time, so it must not be called while another is open.
std::string resetCapturingOutput(H8S2350Emulator& m) {
    testing::internal::CaptureStdout();
    m.reset();
    return testing::internal::GetCapturedStdout();
}

// The four longwords form two blocks of eight bytes, 0xF81DFC to 0xF81E03 and 0xF81EF4 to
// 0xF81EFB; 0xF81E04 and 0xF81EFC are already outside.
bool isCanaryByte(uint32_t address) {
    const uint32_t starts[] = {0xF81DFC, 0xF81E00, 0xF81EF4, 0xF81EF8};
    for (uint32_t s : starts)
        if (address >= s && address < s + 4) return true;
    return false;
}

// Holds what is common to every reset, whichever way the PC was chosen; the PC itself is left to
// the caller.
void expectResetState(H8S2350Emulator& m) {
    EXPECT_EQ(m.getSP24(), 0xF81FFCu);
    EXPECT_EQ(m.er[7], 0x00F81FFCu);
    EXPECT_EQ(m.exr, 0x7F);
    // The composed CCR has Z (bit 2) set while the ccr field is 0, so the two are checked
    // separately and cannot stand in for each other.
    EXPECT_EQ(m.composeCcr(), 0x04);
    EXPECT_EQ(m.ccr, 0);
    EXPECT_EQ(m.getVBR(), 0u);
    EXPECT_EQ(m.syscr, 0x01);
    EXPECT_EQ(m.trapConfig.baseIndex, 8);
    EXPECT_EQ(m.trapConfig.locked, 1);
    EXPECT_EQ(m.trapConfig.autodetect, 0);
    EXPECT_EQ(m.stackCanaryLow, 0xF81DFCu);
    // This is the end of the upper canary block (0xF81EF8 + 4), whereas stackCanaryLow is the
    // start of the lower one.
    EXPECT_EQ(m.stackCanaryHigh, 0xF81EFCu);
    for (int n = 0; n < 7; ++n) {
        EXPECT_EQ(m.er[n], 0u) << n;
    }
    EXPECT_FALSE(m.inReset);
    EXPECT_FALSE(m.halted);
    // ASSERT stops this helper before the loop would index a null histogram.
    ASSERT_TRUE(m.opHistogram);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(m.opHistogram[i], 0u);

    // Canary pairs through the bus, 0x55 everywhere else in the three stores.
    for (uint32_t a : {0xF81DFCu, 0xF81E00u, 0xF81EF4u, 0xF81EF8u}) EXPECT_EQ(m.readLong(a), 0xAA55AA55u) << a;
    EXPECT_EQ(m.readLong(m.getSP24()), 0x55555555u) << "the RAM fill overwrites the pushed 0x810";
    uint32_t otherOnchip = 0;
    for (uint32_t i = 0; i < m.onchip_ram.size(); ++i) {
        // Strays are counted so that a wrong fill gives one failure, not one per byte. Index
        // 0x1DFC, for example, is address 0xF81DFC and is skipped as a canary byte.
        if (!isCanaryByte(0xF80000 + i) && m.onchip_ram[i] != 0x55) ++otherOnchip;
    }
    EXPECT_EQ(otherOnchip, 0u);
    const auto is55 = [](uint8_t b) { return b == 0x55; };
    EXPECT_TRUE(std::all_of(m.cpu_ram.begin(), m.cpu_ram.end(), is55));
    EXPECT_TRUE(std::all_of(m.external.begin(), m.external.end(), is55));
}

TEST(Reset, AssembledImageResetsToItsResetVector) {
    // The expected PC comes from the fixture's listing, but the ROM[0..7] line below spells out
    // vector 0 as 00 00 04 08, so moving _start away from 0x408 means changing that text too.
    const auto start = vq4k_test::symbolFromListing("boot_main", "_start");
    ASSERT_TRUE(start.has_value()) << "objdump listing of the fixture";
    auto m = machineWithImage("boot_main");
    const std::string out = resetCapturingOutput(*m);

    EXPECT_EQ(m->pc, *start);
    EXPECT_NE(out.find("Resetting H8S/2350 Emulator..."), std::string::npos);
    char expected[96];
    std::snprintf(expected, sizeof expected, "[BOOT] vec0=%x -> pc=%x, rom_size=1048576", *start, *start);
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    EXPECT_NE(out.find("[BOOT] Reset vector valid, points to ROM"), std::string::npos);
    EXPECT_NE(out.find("[BOOT] ROM and Bus data identical - memory mapping OK"), std::string::npos);
    EXPECT_NE(out.find("[Mode 4 Advanced] VBR=0x0, TRAPA base=8, PC width=24-bit, vectors=32-bit"), std::string::npos);
    EXPECT_NE(out.find("[BOOT] ROM[0..7]: 00 00 04 08 00 00 04 04 "), std::string::npos);
    EXPECT_NE(out.find("[IRQ-HACK] off: EXR=0x007F"), std::string::npos);
    EXPECT_NE(out.find("[CANARY] Initialized at 0xF81DFC-0xF81E04 and 0xF81EF4-0xF81EFC (SP=0xF81FFC)"),
              std::string::npos);
    std::snprintf(expected, sizeof expected, "H8S/2350 Emulator reset complete - starting at 0x%x", *start);
    EXPECT_NE(out.find(expected), std::string::npos);
    expectResetState(*m);
}

TEST(Reset, ErasedImageFallsBackToTheFixedEntryPoint) {
    auto m = H8S2350Emulator::create();  // the flash array is all 0xFF after construction
    const std::string out = resetCapturingOutput(*m);
    EXPECT_EQ(m->pc, 0x810u);
    EXPECT_NE(out.find("[BOOT] vec0=0xFFFFFFFF -> ROM not properly mapped to 0x000000!"), std::string::npos) << out;
    EXPECT_NE(out.find("[BOOT] Reset vector unexpected: got 0xffffffff, expected 0x00000810"), std::string::npos);
    // The fallback PC 0x810 lies in erased flash as well, hence sixteen ff bytes.
    EXPECT_NE(out.find("[BOOT] First 16 bytes at PC: ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff ff "),
              std::string::npos);
    expectResetState(*m);
}

TEST(Reset, VectorBeyondTheImageFallsBack) {
    auto m = H8S2350Emulator::create();
    // The bytes go straight into the array, without flash program cycles, high byte first: 00 40
    // 00 00 reads as 0x00400000, past the 0x100000-byte image.
    m->flashChip.image[0] = 0x00;
    m->flashChip.image[1] = 0x40;  // 0x00400000: DRAM, not ROM
    m->flashChip.image[2] = 0x00;
    m->flashChip.image[3] = 0x00;
    const std::string out = resetCapturingOutput(*m);
    EXPECT_EQ(m->pc, 0x810u);
    EXPECT_NE(out.find("[BOOT] Reset PC 400000 outside ROM -> map/alias error"), std::string::npos) << out;
}

TEST(Reset, ChecksCompareTheImageWithWhatTheBusReturns) {
    // With the chip in autoselect mode the bus no longer returns the array.
    auto m = machineWithImage("boot_main");
    m->flashChip.mode = FlashMode::Autoselect;
    const std::string out = resetCapturingOutput(*m);
    EXPECT_NE(out.find("[BOOT] ROM vs Bus mismatch - check endianness/aliasing"), std::string::npos) << out;
    // 0x0004225B is below 0x100000, so it passes the range check and becomes the PC; the mismatch
    // is only reported and does not trigger the 0x810 fallback.
    EXPECT_EQ(m->pc, 0x04225Bu) << "vector 0 reads the autoselect codes 0x0004 0x225B";
}

TEST(Reset, LeavesCyclesAndFlashAloneAndBumpsTheCodeGeneration) {
    auto m = machineWithImage("boot_main");
    // A copy taken by value, so that the comparison after the reset is against the old contents.
    const std::vector<uint8_t> image = m->flashChip.image;
    // Each value differs from what a reset would leave, so kept and cleared fields can be told
    // apart.
    m->m_cycles = 12345;
    m->m_tickedCycles = 777;
    m->halted = true;
    m->verbose = true;
    m->setERd(3, 0xDEADBEEF);
    const uint32_t generation = m->codeGeneration;
    resetCapturingOutput(*m);
    EXPECT_EQ(m->m_cycles, 12345u);
    EXPECT_EQ(m->m_tickedCycles, 777u);
    EXPECT_EQ(m->flashChip.image, image);
    EXPECT_GT(m->codeGeneration, generation);
    EXPECT_FALSE(m->halted);
    EXPECT_FALSE(m->verbose);
    EXPECT_EQ(m->er[3], 0u);
}

TEST(Reset, ASecondResetGivesTheSameState) {
    auto m = machineWithImage("boot_main");
    resetCapturingOutput(*m);
    // Memory, SP, EXR and CCR are all moved off their reset values; a fill or register setup done
    // only on the first reset would leave them behind and fail the check.
    m->writeLong(0x100000, 0x01020304);
    m->writeByte(0xFFF500, 0x99);
    m->setSP24(0x123456);
    m->exr = 0;
    m->restoreCcr(0xFF);
    resetCapturingOutput(*m);
    expectResetState(*m);
}

}  // namespace
