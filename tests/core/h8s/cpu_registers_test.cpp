// Register views, their syncs, SP/VBR access, address folding and the split CCR.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <type_traits>

#include "core/h8s/h8s2350_emulator.h"

using namespace mcu;

namespace {

// The machine is built by the member initializer. GoogleTest makes a new fixture object for each
// test, so every test starts from construction values, with no reset done.
class CpuRegistersTest : public ::testing::Test {
protected:
    std::unique_ptr<H8S2350Emulator> m = H8S2350Emulator::create();

    // Compares each view with the matching bits of ERn: e holds the upper word, r the lower word,
    // and rh and rl the two bytes of r. The sp is the low 24 bits of ER7.
    void expectViewsConsistent() {
        for (int n = 0; n < 8; ++n) {
            SCOPED_TRACE(n);
            EXPECT_EQ(m->e[n], m->er[n] >> 16);
            EXPECT_EQ(m->r[n], m->er[n] & 0xFFFF);
            EXPECT_EQ(m->rh[n], (m->er[n] >> 8) & 0xFF);
            EXPECT_EQ(m->rl[n], m->er[n] & 0xFF);
        }
        EXPECT_EQ(m->sp, m->er[7] & 0xFFFFFF);
    }
};

// These are the values before any reset. Other tests build on them: zero registers let the
// bad-index test see a stray write, and zero canary addresses keep the canary check off.
TEST_F(CpuRegistersTest, ConstructionValues) {
    for (int n = 0; n < 8; ++n) EXPECT_EQ(m->er[n], 0u);
    EXPECT_EQ(m->pc, 0u);
    EXPECT_EQ(m->ccr, 0);
    EXPECT_EQ(m->exr, 0);
    EXPECT_EQ(m->vbr, 0u);
    EXPECT_EQ(m->flags, 0);
    EXPECT_EQ(m->m_cycles, 0u);
    EXPECT_EQ(m->operatingMode, 4u);
    EXPECT_EQ(m->trapConfig.autodetect, 0);
    EXPECT_EQ(m->trapConfig.baseIndex, 8);
    EXPECT_EQ(m->trapConfig.locked, 1);
    EXPECT_EQ(m->syscr, 0x01);
    EXPECT_EQ(m->stackCanaryLow, 0u);
    EXPECT_EQ(m->stackCanaryHigh, 0u);
    EXPECT_FALSE(m->halted);
    EXPECT_FALSE(m->inReset);
    EXPECT_EQ(m->codeGeneration, 1u);
    EXPECT_EQ(m->getClockHz(), 10000000u);
}

TEST_F(CpuRegistersTest, MachineLivesOnTheHeapAligned) {
    // The type asks for 64-byte alignment, and this checks that the object create() returns really
    // has it.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(m.get()) % 64, 0u);
    EXPECT_EQ(alignof(H8S2350Emulator), 64u);
    static_assert(!std::is_default_constructible_v<H8S2350Emulator>, "only create() makes a machine");
}

TEST_F(CpuRegistersTest, LongWriteUpdatesEveryView) {
    const uint32_t values[] = {0x12345678, 0xFFFFFFFF, 0x80000001, 0x00FF00FF};
    for (int n = 0; n < 8; ++n) {
        // The XOR with n keeps registers that share a pattern apart, such as ER0 and ER4. A write
        // that lands in the wrong register then shows up in the comparison.
        m->setERd(n, values[n % 4] ^ static_cast<uint32_t>(n));
        EXPECT_EQ(m->er[n], values[n % 4] ^ static_cast<uint32_t>(n));
    }
    expectViewsConsistent();
}

TEST_F(CpuRegistersTest, SetSP24KeepsTheTopByteOfER7) {
    m->setERd(7, 0xAB000000);
    // The setERd call above has just set both flags, so they are cleared to show that setSP24
    // leaves them alone.
    m->spWrittenFlags[0] = m->spWrittenFlags[1] = false;
    m->setSP24(0x12345678);
    // Only the low 24 bits of the argument are used: 0x345678 is joined to the old top byte 0xAB.
    // The upper word view therefore reads 0xAB34.
    EXPECT_EQ(m->er[7], 0xAB345678u);
    EXPECT_EQ(m->sp, 0x345678u);
    EXPECT_EQ(m->r[7], 0x5678);
    EXPECT_EQ(m->e[7], 0xAB34);
    EXPECT_EQ(m->getSP24(), 0x345678u);
    EXPECT_FALSE(m->spWrittenFlags[0]);
    EXPECT_FALSE(m->spWrittenFlags[1]);
    expectViewsConsistent();
}

TEST_F(CpuRegistersTest, LongWriteOfER7SetsBothSpWrittenFlags) {
    m->setERd(7, 0xFFFFFFFF);
    EXPECT_EQ(m->sp, 0xFFFFFFu);
    EXPECT_TRUE(m->spWrittenFlags[0]);
    EXPECT_TRUE(m->spWrittenFlags[1]);
}

// Each sync follows a write to one view and must keep the rest of the register. ER3 goes from
// AAAABBCC to AAAA12CC, AAAA1234, AAAABEEF and last 0102BEEF. The second argument of the byte sync
// picks the high byte when true.
TEST_F(CpuRegistersTest, ByteAndWordSyncs) {
    m->setERd(3, 0xAAAABBCC);
    m->rh[3] = 0x12;
    m->syncRegAfterByteWrite(3, true);
    EXPECT_EQ(m->er[3], 0xAAAA12CCu);
    EXPECT_EQ(m->e[3], 0xAAAA);

    m->rl[3] = 0x34;
    m->syncRegAfterByteWrite(3, false);
    EXPECT_EQ(m->er[3], 0xAAAA1234u);

    m->r[3] = 0xBEEF;
    m->syncRegAfterWordWrite(3);
    EXPECT_EQ(m->er[3], 0xAAAABEEFu);
    EXPECT_EQ(m->rh[3], 0xBE);
    EXPECT_EQ(m->rl[3], 0xEF);

    m->e[3] = 0x0102;
    m->syncRegAfterUpperWordWrite(3);
    EXPECT_EQ(m->er[3], 0x0102BEEFu);
    expectViewsConsistent();
}

// A write to part of ER7 also moves the stack pointer: 00F81FFC with a low word of 1000 gives
// F81000, and a low byte of 20 then gives F81020. Unlike setSP24, these syncs set both written
// flags.
TEST_F(CpuRegistersTest, SyncsOfER7RefreshSp) {
    m->setERd(7, 0x00F81FFC);
    m->spWrittenFlags[0] = m->spWrittenFlags[1] = false;
    m->r[7] = 0x1000;
    m->syncRegAfterWordWrite(7);
    EXPECT_EQ(m->sp, 0xF81000u);
    EXPECT_TRUE(m->spWrittenFlags[0] && m->spWrittenFlags[1]);

    m->spWrittenFlags[0] = m->spWrittenFlags[1] = false;
    m->rl[7] = 0x20;
    m->syncRegAfterByteWrite(7, false);
    EXPECT_EQ(m->sp, 0xF81020u);
    EXPECT_TRUE(m->spWrittenFlags[0] && m->spWrittenFlags[1]);
}

// Each view is its field of ERn: a write through it changes that field of that register and
// no other bit of any register, and reads give the field back.
TEST_F(CpuRegistersTest, EachViewIsItsFieldOfEr) {
    // A case holds the bits of ERn that a view covers and functions to write and read it. The one
    // test loop can then check every view against its mask.
    struct ViewCase {
        const char* name;
        uint32_t mask;
        void (*write)(H8S2350Emulator&, unsigned, uint32_t);
        uint32_t (*read)(const H8S2350Emulator&, unsigned);
    };
    const ViewCase cases[] = {
        {"E", 0xFFFF0000u, [](H8S2350Emulator& c, unsigned n, uint32_t v) { c.e[n] = static_cast<uint16_t>(v); },
         [](const H8S2350Emulator& c, unsigned n) -> uint32_t { return c.e[n]; }},
        {"R", 0x0000FFFFu, [](H8S2350Emulator& c, unsigned n, uint32_t v) { c.r[n] = static_cast<uint16_t>(v); },
         [](const H8S2350Emulator& c, unsigned n) -> uint32_t { return c.r[n]; }},
        {"RH", 0x0000FF00u, [](H8S2350Emulator& c, unsigned n, uint32_t v) { c.rh[n] = static_cast<uint8_t>(v); },
         [](const H8S2350Emulator& c, unsigned n) -> uint32_t { return c.rh[n]; }},
        {"RL", 0x000000FFu, [](H8S2350Emulator& c, unsigned n, uint32_t v) { c.rl[n] = static_cast<uint8_t>(v); },
         [](const H8S2350Emulator& c, unsigned n) -> uint32_t { return c.rl[n]; }},
    };
    for (const ViewCase& v : cases)
        for (unsigned n = 0; n < 8; ++n) {
            SCOPED_TRACE(std::string(v.name) + std::to_string(n));
            uint32_t before[8];
            for (unsigned k = 0; k < 8; ++k) {
                // Each register gets a different value straight into er, with no sync call, so a
                // view that reached a neighbouring register would read or change the wrong bits.
                m->er[k] = 0x9ABCDEF0u ^ (k * 0x01010101u);
                before[k] = m->er[k];
            }
            v.write(*m, n, 0x5A3C);
            // The shift is the position of the lowest mask bit. For RH it is 8, so 0x5A3C becomes
            // 0x5A3C00, and the mask keeps 0x3C00: a byte view stores only the low byte of the
            // value.
            const unsigned shift = static_cast<unsigned>(__builtin_ctz(v.mask));
            for (unsigned k = 0; k < 8; ++k)
                EXPECT_EQ(m->er[k], k == n ? (before[k] & ~v.mask) | ((0x5A3Cu << shift) & v.mask) : before[k]) << k;
            EXPECT_EQ(v.read(*m, n), (m->er[n] & v.mask) >> shift);
            // A view assigned from another view copies the value, it does not rebind.
            m->rl[n] = m->rh[n];
            EXPECT_EQ(m->er[n] & 0xFF, (m->er[n] >> 8) & 0xFF);
        }
}

// The valid indexes are 0 to 7. ER2 holds a marker and the others stay zero, so the loop at the
// end would catch a write that a bad index sent into a real register.
TEST_F(CpuRegistersTest, OutOfRangeIndexesChangeNothingAndReportOnce) {
    m->setERd(2, 0x11223344);
    m->setERd(8, 0xDEADBEEF);
    m->syncRegAfterLongWrite(9);
    m->syncRegAfterUpperWordWrite(-1);

    // The word sync reports only its first bad index in the whole process, so no earlier test in
    // the same run may use up that report.
    testing::internal::CaptureStdout();
    m->syncRegAfterWordWrite(8);
    m->syncRegAfterWordWrite(12);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[SYNC-INDEX] syncRegAfterWordWrite(8) - index outside 0..7"), std::string::npos);
    EXPECT_EQ(out.find("syncRegAfterWordWrite(12)"), std::string::npos) << "reported once per process";

    // The byte sync reports once for each index, taken by its low six bits: 72 is 64 + 8 and so
    // shares the line of 8. Negative indexes all count as 0, so -7 stays silent after -5.
    testing::internal::CaptureStdout();
    m->syncRegAfterByteWrite(8, true);
    m->syncRegAfterByteWrite(72, false);  // same low six bits as 8: no second line
    m->syncRegAfterByteWrite(9, false);
    m->syncRegAfterByteWrite(-5, true);  // counts as 0
    m->syncRegAfterByteWrite(-7, true);
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("syncRegAfterByteWrite(8, high)"), std::string::npos);
    EXPECT_EQ(out.find("syncRegAfterByteWrite(72"), std::string::npos);
    EXPECT_NE(out.find("syncRegAfterByteWrite(9, low)"), std::string::npos);
    EXPECT_NE(out.find("syncRegAfterByteWrite(-5, high)"), std::string::npos);
    EXPECT_EQ(out.find("syncRegAfterByteWrite(-7"), std::string::npos);

    EXPECT_EQ(m->er[2], 0x11223344u);
    for (int n = 0; n < 8; ++n) {
        if (n != 2) {
            EXPECT_EQ(m->er[n], 0u);
        }
    }
}

// One input address with the expected result of foldAddress24 and of stackPhys, as the two differ
// for the stack area.
struct AddressCase {
    uint32_t in;
    uint32_t folded;
    uint32_t stack;
};

// Folding turns 0xF80000 to 0xF81FFF into 0xFFF80000 to 0xFFF81FFF and otherwise keeps the low 24
// bits. stackPhys also moves 0xFFF400 and up to 0xF80000: 0xFFFC00 lies 0x800 above the start and
// gives 0xF80800. The cases sit on both sides of each border.
TEST(AddressFolding, FoldAddress24AndStackPhys) {
    const AddressCase cases[] = {
        {0xFFFC00, 0xFFFC00, 0xF80800},  // firmware stack area -> on-chip window
        {0xFFF400, 0xFFF400, 0xF80000},       {0xFFFFFF, 0xFFFFFF, 0xF80BFF},     {0xFFF3FF, 0xFFF3FF, 0xFFF3FF},
        {0xF81000, 0xFFF81000, 0xFFF81000},   {0xF80000, 0xFFF80000, 0xFFF80000}, {0xF81FFF, 0xFFF81FFF, 0xFFF81FFF},
        {0xF82000, 0xF82000, 0xF82000},       {0xF7FFFF, 0xF7FFFF, 0xF7FFFF},     {0x400000, 0x400000, 0x400000},
        {0x12F81000, 0xFFF81000, 0xFFF81000},  // only the low 24 bits count
        {0xAB000010, 0x000010, 0x000010},
    };
    for (const AddressCase& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(H8S2350Emulator::foldAddress24(c.in), c.folded);
        EXPECT_EQ(H8S2350Emulator::stackPhys(c.in), c.stack);
    }
}

// The CCR is kept in two places, and each bit must come from only one of them. Filling one source
// with ones and the other with zeros shows which bits it supplies: 0xD0 from ccr and 0x2F from
// flags.
TEST_F(CpuRegistersTest, ComposedCcrTakesControlBitsFromCcrAndFlagsFromFlags) {
    m->ccr = 0xFF;
    m->flags = 0x00;
    EXPECT_EQ(m->composeCcr(), 0xD0);  // I, UI, U only
    m->ccr = 0x00;
    m->flags = 0xFF;
    EXPECT_EQ(m->composeCcr(), 0x2F);  // H (bit 5) and NZVC; flag copies of I/UI ignored
    m->ccr = 0x00;
    m->flags = 0x04;
    EXPECT_EQ(m->composeCcr(), 0x04);
}

TEST_F(CpuRegistersTest, RestoreCcrReportsOnlyWhenVerbose) {
    testing::internal::CaptureStdout();
    m->restoreCcr(0xC5);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // The same value is restored again, so only the verbose flag can explain the new line.
    m->verbose = true;
    testing::internal::CaptureStdout();
    m->restoreCcr(0xC5);  // I, UI, Z, C
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[CCR] Restored from stack: 0xC5 (C=1 V=0 Z=1 N=0 I=1 UI=1)\n");
}

TEST_F(CpuRegistersTest, RestoreCcrRoundTripsEveryValue) {
    for (int v = 0; v < 256; ++v) {
        // Bit 7 is set and the rest cleared before each value, so bits left by the previous round
        // cannot hide a flag that restoreCcr failed to write.
        m->flags = 0x80;  // bit 7 of flags is left alone
        m->restoreCcr(static_cast<uint8_t>(v));
        ASSERT_EQ(m->composeCcr(), v);
        ASSERT_EQ(m->ccr, v);
        ASSERT_EQ(m->flags & 0x80, 0x80);
        ASSERT_EQ((m->flags >> 4) & 1, (v >> 5) & 1);  // H
        ASSERT_EQ((m->flags >> 5) & 1, (v >> 6) & 1);  // UI copy
        ASSERT_EQ((m->flags >> 6) & 1, (v >> 7) & 1);  // I copy
    }
}

// The top byte is dropped on the way in: the vbr field itself already holds 0xF81800 after
// 0xFFF81800 was written. The cycle counter adds up, 5 + 7 = 12 from a start of zero.
TEST_F(CpuRegistersTest, VbrAndPcAreMaskedTo24Bits) {
    m->setPC(0x12345678);
    EXPECT_EQ(m->getPC(), 0x345678u);
    m->setVBR(0xFFF81800);
    EXPECT_EQ(m->vbr, 0xF81800u);
    EXPECT_EQ(m->getVBR(), 0xF81800u);
    m->addCycles(5);
    m->addCycles(7);
    EXPECT_EQ(m->getCycles(), 12u);
}

}  // namespace
