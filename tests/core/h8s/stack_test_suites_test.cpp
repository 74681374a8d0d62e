// The built-in stack and interrupt tests: all pass on a fresh machine in both interrupt
// control modes, a broken exception operation (a test double) makes the matching test
// fail, and the flash array with its generation is left as it was.
#include "core/h8s/diag/stack_test_suites.h"

#include <gtest/gtest.h>

#include <string>

#include "core/h8s/h8s2350_emulator.h"
#include "tests/support/periph_machine.h"

using namespace mcu;

namespace {

using periph_test::captured;
using periph_test::countOf;

std::unique_ptr<H8S2350Emulator> freshMachine() {
    testing::internal::CaptureStdout();
    auto m = H8S2350Emulator::create();
    testing::internal::GetCapturedStdout();
    return m;
}

// RTE that reads a mode-2 frame as if it had no reserved byte: CCR from +1, PC from +2..+4.
bool rteSkippingReserved(H8S2350Emulator& c) {
    const uint32_t s = c.getSP24();
    auto at = [&](uint32_t o) { return c.fetchByte(H8S2350Emulator::stackPhys(s + o)); };
    c.exr = at(0);
    c.restoreCcr(at(1));
    c.pc = (static_cast<uint32_t>(at(2)) << 16) | (static_cast<uint32_t>(at(3)) << 8) | at(4);
    c.setSP24(s + 6);
    return true;
}

// TRAPA that pushes a frame two bytes short.
bool trapaShortFrame(H8S2350Emulator& c, uint8_t n) {
    const bool ok = c.executeTrapa(n);
    c.setSP24(c.getSP24() + 2);
    return ok;
}

TEST(StackTestSuites, AllPassOnAFreshMachine) {
    auto m = freshMachine();
    bool roundTrip = false, suite = false;
    const std::string out = captured([&] {
        roundTrip = runTrapaRteRoundTripTest(*m);
        suite = runStackInterruptTestSuite(*m);
    });
    EXPECT_TRUE(roundTrip);
    EXPECT_TRUE(suite);
    EXPECT_NE(out.find("[TEST] \xF0\x9F\x8E\x89 TRAPA\xE2\x86\x92handler\xE2\x86\x92RTE round-trip test PASSED!"),
              std::string::npos);
    for (const char* name : {"ER7<->SP alias", "Nested TRAPA", "Stack boundary", "VBR relocation", "IRQ mask behavior",
                             "0x7A instruction isolation"})
        EXPECT_NE(out.find(std::string("[TEST-PASS] ") + name + "\n"), std::string::npos) << name;
    EXPECT_EQ(countOf(out, "[TEST-FAIL]"), 0u) << out;
    EXPECT_NE(out.find("Tests passed: 6/6\n"), std::string::npos);
    EXPECT_NE(out.find("ALL TESTS PASSED - Stack & interrupt subsystem is stable"), std::string::npos);
    EXPECT_EQ(m->directAccessGuard, 0);
}

TEST(StackTestSuites, RoundTripPassesInMode2AndRestoresTheRegisters) {
    auto m = freshMachine();
    m->syscr = 0x21;
    m->pc = 0x4242;
    m->setSP24(0xFFFB00);
    m->vbr = 0x123;
    m->exr = 0x07;
    bool ok = false;
    const std::string out = captured([&] { ok = runTrapaRteRoundTripTest(*m); });
    EXPECT_TRUE(ok) << out;
    EXPECT_NE(out.find("(6 bytes, mode 2)"), std::string::npos) << out;
    EXPECT_EQ(m->pc, 0x4242u);
    EXPECT_EQ(m->getSP24(), 0xFFFB00u);
    EXPECT_EQ(m->vbr, 0x123u);
    EXPECT_EQ(m->exr, 0x07u);
}

TEST(StackTestSuites, BrokenFramesFailTheMatchingTests) {
    struct Case {
        const char* what;
        uint8_t syscr;
        StackTestOps ops;
        const char* roundTripLine;  // expected failure of the round trip
        const char* suiteLine;      // first failure line of the suite
    };
    const Case cases[] = {
        {"RTE skips the reserved byte",
         0x21,
         {nullptr, rteSkippingReserved},
         "[TEST] \xE2\x9D\x8C RTE PC restoration failed! Expected 0x001002",
         "[TEST-FAIL] Nested TRAPA: RTE #1: PC should be 0x002002"},
        {"TRAPA pushes a short frame",
         0x01,
         {trapaShortFrame, nullptr},
         "[TEST] \xE2\x9D\x8C TRAPA stack frame size mismatch! Expected -4 bytes, got -2 bytes",
         "[TEST-FAIL] Nested TRAPA: TRAPA #1: SP should be 0xF80FFC, got 0xF80FFE"},
    };
    for (const Case& c : cases) {
        auto m = freshMachine();
        m->syscr = c.syscr;
        bool roundTrip = true, suite = true;
        const std::string rt = captured([&] { roundTrip = runTrapaRteRoundTripTest(*m, c.ops); });
        m->syscr = c.syscr;
        const std::string out = captured([&] { suite = runStackInterruptTestSuite(*m, c.ops); });
        EXPECT_FALSE(roundTrip) << c.what;
        EXPECT_NE(rt.find(c.roundTripLine), std::string::npos) << c.what << "\n" << rt;
        EXPECT_FALSE(suite) << c.what;
        EXPECT_NE(out.find(c.suiteLine), std::string::npos) << c.what << "\n" << out;
        EXPECT_EQ(out.find("[TEST-PASS] Nested TRAPA"), std::string::npos) << c.what;
        EXPECT_NE(out.find("[TEST-PASS] ER7<->SP alias"), std::string::npos) << c.what;
        EXPECT_NE(out.find("TESTS FAILED - Stack & interrupt subsystem needs attention"), std::string::npos);
        EXPECT_EQ(m->directAccessGuard, 0) << c.what;
    }
}

TEST(StackTestSuites, FlashImageAndGenerationAreLeftAsTheyWere) {
    auto m = freshMachine();
    m->flashChip.image[0x1000] = 0xA5;
    m->flashChip.generation = 7;
    m->flashChip.writtenSectors = 0x10;
    const std::vector<uint8_t> before = m->flashChip.image;
    const uint32_t codeGen = m->codeGeneration;
    captured([&] {
        runTrapaRteRoundTripTest(*m);
        runStackInterruptTestSuite(*m);
        runTrapaRteRoundTripTest(*m, {nullptr, rteSkippingReserved});  // a failing path too
    });
    EXPECT_TRUE(m->flashChip.image == before);
    EXPECT_EQ(m->flashChip.generation, 7u);
    EXPECT_EQ(m->flashChip.writtenSectors, 0x10u);
    EXPECT_GT(m->codeGeneration, codeGen);  // decoded copies of the test bytes are dropped
    // What the tests leave in RAM stays (the isolation region cleared, the round trip's RTE).
    EXPECT_EQ(m->readLong(0xFFF80800u & 0xFFFFFF), 0u);
    EXPECT_EQ(m->onchip_ram[0x200], 0x56);
}

}  // namespace
