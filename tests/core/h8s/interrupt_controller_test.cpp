// Interrupt selection and entry: IPR levels against the masks in modes 0 and 2, the frame,
// EXR and CCR after entry, the pending set, and the acceptance deferred to the end of the
// instruction while a register access of that instruction runs.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "core/shared/cpu_recording.h"
#include "core/shared/machine_status.h"
#include "tests/support/periph_machine.h"

using namespace mcu;

namespace {

using namespace periph_test;

constexpr uint32_t kHandlerBase = 0x400000;
constexpr uint32_t kReturnPc = 0x401234;

struct SelectionCase {
    const char* name;
    bool mode2;
    uint8_t exrMask;                           // mode 2
    bool ccrI;                                 // mode 0
    std::vector<std::pair<int, uint8_t>> ipr;  // (IPR index A=0 .. K=10, value)
    std::vector<uint32_t> pending;
    int expected;  // vector entered, -1 for none
};

class InterruptSelection : public ::testing::TestWithParam<SelectionCase> {};

TEST_P(InterruptSelection, EntersTheExpectedVector) {
    const SelectionCase& c = GetParam();
    auto m = makeMachine();
    for (uint32_t v = 0; v < 128; ++v) setVector(*m, v, kHandlerBase + 4 * v);
    if (c.mode2) {
        mode2(*m, c.exrMask);
    } else {
        m->exr = 0x7F;  // the EXR mask does not matter in mode 0
        m->restoreCcr(c.ccrI ? 0x80 : 0x00);
    }
    for (auto [n, value] : c.ipr) m->writeByte(0xFFFEC4 + n, value);
    for (uint32_t v : c.pending) m->irqRaise(v);
    m->pc = kReturnPc;
    captured([&] { m->irqTryService(); });
    if (c.expected < 0) {
        EXPECT_EQ(m->pc, kReturnPc) << c.name;
        EXPECT_EQ(m->irqPendingCount(), static_cast<int>(c.pending.size())) << c.name;
        EXPECT_FALSE(m->inService);
    } else {
        EXPECT_EQ(m->pc, kHandlerBase + 4 * static_cast<uint32_t>(c.expected)) << c.name;
        EXPECT_FALSE(m->irqPending(static_cast<uint32_t>(c.expected)));
        EXPECT_EQ(m->irqPendingCount(), static_cast<int>(c.pending.size()) - 1);
        EXPECT_TRUE(m->inService);
    }
}

// IPR index: A 0, B 1, ... E 4, F 5, G 6, H 7, I 8, J 9, K 10.
INSTANTIATE_TEST_SUITE_P(
    Table, InterruptSelection,
    ::testing::Values(
        SelectionCase{"tie goes to the lowest vector", true, 0, false, {{0, 0x50}, {10, 0x50}}, {85, 16}, 16},
        SelectionCase{"higher level wins", true, 0, false, {{0, 0x50}, {10, 0x60}}, {16, 85}, 85},
        SelectionCase{"mask equal to the level blocks", true, 5, false, {{10, 0x50}}, {85}, -1},
        SelectionCase{"mask above the level blocks", true, 6, false, {{10, 0x50}}, {85}, -1},
        SelectionCase{"mask below the level admits", true, 4, false, {{10, 0x50}}, {85}, 85},
        SelectionCase{"level 0 is never taken", true, 0, false, {{5, 0x70}}, {40}, -1},
        SelectionCase{"vector without a priority field (SCI2) is level 0", true, 0, false, {}, {88}, -1},
        SelectionCase{"8-bit timers (IPRI) are level 0", true, 0, false, {{8, 0x77}}, {64}, -1},
        SelectionCase{"level 0 vector loses to a leveled one", true, 0, false, {{5, 0x03}}, {40, 88}, 40},
        SelectionCase{"NMI above mask 7", true, 7, false, {}, {7}, 7},
        SelectionCase{"mask 7 blocks level 7", true, 7, false, {{5, 0x07}}, {40}, -1},
        SelectionCase{"TPU2 high field against TPU1 low field", true, 0, false, {{5, 0x02}, {6, 0x30}}, {40, 44}, 44},
        SelectionCase{"ADI in IPRE low field", true, 1, false, {{4, 0x02}}, {28}, 28},
        SelectionCase{"mode 0: lowest pending vector, priorities ignored", false, 0, false, {{10, 0x70}}, {84, 44}, 44},
        SelectionCase{"mode 0: level 0 vectors are taken", false, 0, false, {}, {88}, 88},
        SelectionCase{"mode 0: CCR.I blocks", false, 0, true, {}, {44}, -1}),
    [](const ::testing::TestParamInfo<SelectionCase>& info) { return "Case" + std::to_string(info.index); });

TEST(InterruptLevels, IprFieldsMapToTheirVectors) {
    auto m = makeMachine();
    // Distinct levels in every field: high field n + 1 ... keep within 0-7.
    const uint8_t values[11] = {0x12, 0x34, 0x56, 0x71, 0x23, 0x45, 0x67, 0x13, 0x77, 0x24, 0x35};
    captured([&] {
        for (int n = 0; n < 11; ++n) m->writeByte(0xFFFEC4 + n, values[n]);
    });
    struct {
        uint32_t vector;
        uint8_t level;
    } table[] = {{7, 8},  {16, 1}, {17, 2}, {18, 3}, {19, 3}, {20, 4}, {21, 4}, {22, 5}, {23, 5},  {24, 6},
                 {25, 7}, {26, 1}, {27, 2}, {28, 3}, {32, 4}, {37, 4}, {40, 5}, {43, 5}, {44, 6},  {47, 6},
                 {48, 7}, {53, 7}, {56, 1}, {59, 1}, {60, 3}, {63, 3}, {64, 0}, {71, 0}, {72, 2},  {75, 2},
                 {80, 4}, {83, 4}, {84, 3}, {87, 3}, {88, 0}, {91, 0}, {38, 0}, {54, 0}, {255, 0}, {0, 0}};
    for (auto& t : table) EXPECT_EQ(m->iprLevelOf(t.vector), t.level) << "vector " << t.vector;
}

TEST(InterruptEntry, Mode2FrameExrAndCcr) {
    auto m = makeMachine();
    setVector(*m, 85, 0x400100);
    mode2(*m, 2);
    captured([&] { m->writeByte(0xFFFECE, 0x50); });  // IPRK: SCI1 level 5
    m->restoreCcr(0x0B);                              // N, V, C set; I clear
    m->pc = kReturnPc;
    const uint32_t sp0 = m->getSP24();
    m->irqRaise(85);
    m->irqTryService();
    EXPECT_EQ(m->pc, 0x400100u);
    EXPECT_EQ(m->getSP24(), sp0 - 6);
    const uint32_t f = m->getSP24();
    EXPECT_EQ(m->readByte(f + 0), 0x7A);  // EXR before entry
    EXPECT_EQ(m->readByte(f + 1), 0x00);
    EXPECT_EQ(m->readByte(f + 2), 0x0B);  // CCR before entry
    EXPECT_EQ(m->readByte(f + 3), 0x40);
    EXPECT_EQ(m->readByte(f + 4), 0x12);
    EXPECT_EQ(m->readByte(f + 5), 0x34);
    EXPECT_EQ(m->exr, 0x7D);           // T 0, bits 6-3 set, mask = entered level 5
    EXPECT_EQ(m->composeCcr(), 0x8B);  // only I changed
    EXPECT_TRUE(m->inService);
}

TEST(InterruptEntry, Mode0FourByteFrame) {
    auto m = makeMachine();
    setVector(*m, 44, 0x400200);
    m->restoreCcr(0x04);
    m->pc = kReturnPc;
    const uint32_t sp0 = m->getSP24();
    m->irqRaise(84);
    m->irqRaise(44);
    m->irqTryService();
    EXPECT_EQ(m->pc, 0x400200u);
    EXPECT_EQ(m->getSP24(), sp0 - 4);
    EXPECT_EQ(m->readByte(m->getSP24()), 0x04);
    EXPECT_EQ(m->readLong(m->getSP24()) & 0xFFFFFF, kReturnPc);
    EXPECT_EQ(m->composeCcr() & 0x80, 0x80);
    EXPECT_TRUE(m->irqPending(84));
    // CCR.I is now set: the second request waits.
    m->irqTryService();
    EXPECT_EQ(m->pc, 0x400200u);
}

TEST(InterruptEntry, NmiTakesVectorAt0x1CWithMask7) {
    auto m = makeMachine();
    setVector(*m, 7, 0x400300);
    mode2(*m, 7);
    m->pc = kReturnPc;
    m->irqRaise(7);
    m->irqTryService();
    EXPECT_EQ(m->pc, 0x400300u);
    EXPECT_EQ(m->exr, 0x7F);
}

TEST(InterruptEntry, VectorTableReadThroughTheOnChipAlias) {
    auto m = makeMachine();
    m->vbr = 0xFFF81800u;  // the alias form the vector assist leaves in VBR
    const uint32_t entry = 0xFFF81800u + 4 * 40;
    m->writeLong(entry, 0x400400);
    mode2(*m, 0);
    captured([&] { m->writeByte(0xFFFEC9, 0x01); });
    m->irqRaise(40);
    m->irqTryService();
    EXPECT_EQ(m->pc, 0x400400u);
}

TEST(PendingSet, RaisingTwiceCountsOnceAndClearIsIdempotent) {
    auto m = makeMachine();
    m->irqRaise(85);
    m->irqRaise(85);
    EXPECT_EQ(m->irqPendingCount(), 1);
    m->irqRaise(300);  // beyond the table: ignored
    EXPECT_EQ(m->irqPendingCount(), 1);
    m->irqClear(85);
    m->irqClear(85);
    EXPECT_EQ(m->irqPendingCount(), 0);
    EXPECT_FALSE(m->irqPending(85));
}

TEST(PendingSet, MaskedRequestStaysPendingAndTheWhyLineIsCapped) {
    auto m = makeMachine();
    mode2(*m, 5);
    captured([&] { m->writeByte(0xFFFECE, 0x50); });
    m->irqRaise(85);
    const std::string out = captured([&] {
        for (int i = 0; i < 30; ++i) m->irqTryService();
    });
    EXPECT_TRUE(m->irqPending(85));
    EXPECT_EQ(countOf(out, "[IRQ-WHY] RXI1 pending, best level 5 <= mask 5"), 12u);
}

TEST(InterruptReports, StatusRecordAndRecordingEvents) {
    auto m = makeMachine();
    setVector(*m, 44, 0x400200);
    std::FILE* stream = std::tmpfile();
    ASSERT_NE(stream, nullptr);
    CpuRecording rec;
    rec.beginRecording(stream);
    m->cpuRecording = &rec;
    const MachineStatusFields before = copyMachineStatus();
    m->irqRaise(44);
    m->irqTryService();
    const MachineStatusFields after = copyMachineStatus();
    EXPECT_EQ(after.servicedInterrupts, before.servicedInterrupts + 1);
    EXPECT_EQ(after.lastVector, 44u);
    EXPECT_TRUE(after.interruptTaken);
    EXPECT_EQ(rec.eventCount(), 2u);  // raise, then the clear of the entry
    std::rewind(stream);
    unsigned char event[17] = {};
    ASSERT_EQ(std::fread(event, 1, 17, stream), 17u);
    EXPECT_EQ(event[8], 1);
    EXPECT_EQ(event[16], 44);
    ASSERT_EQ(std::fread(event, 1, 17, stream), 17u);
    EXPECT_EQ(event[8], 2);
    EXPECT_EQ(event[16], 44);
    m->cpuRecording = nullptr;
}

// A peripheral whose register write raises a request (as the serial channel does when a
// write enables its transmit interrupt while TDRE is set) asks for service from inside the
// register access. The request is accepted at the end of that instruction, not in its
// middle: the frame holds the PC and the flags after the instruction.
TEST(InterruptAcceptance, RequestRaisedDuringARegisterAccessWaitsForTheEndOfTheInstruction) {
    auto m = makeMachine();
    setVector(*m, 85, 0x400500);
    mode2(*m, 0);
    captured([&] { m->writeByte(0xFFFECE, 0x30); });  // IPRK: SCI1 level 3
    m->tickPeripherals(4);
    m->pc = kReturnPc;  // PC past the writing instruction
    m->restoreCcr(0x00);
    ++m->ioAccessDepth;  // inside the register write
    m->irqRaise(85);
    m->irqRequestService();
    --m->ioAccessDepth;
    EXPECT_TRUE(m->irqPending(85));
    EXPECT_EQ(m->pc, kReturnPc);  // not entered in the middle of the instruction
    m->restoreCcr(0x04);          // the instruction sets its flags (Z)
    m->tickPeripherals(4);        // its cycles: a pending request ends any batch
    EXPECT_EQ(m->pc, 0x400500u);  // entered at the end of the instruction
    const uint32_t f = m->getSP24();
    EXPECT_EQ(m->readByte(f + 2), 0x04);  // the frame holds the instruction's flags
    EXPECT_EQ(m->readLong(f + 2) & 0xFFFFFF, kReturnPc);
}

TEST(InterruptAcceptance, RequestOutsideAnAccessIsEnteredAtOnce) {
    auto m = makeMachine();
    setVector(*m, 85, 0x400500);
    m->irqRaise(85);
    m->irqRequestService();
    EXPECT_EQ(m->pc, 0x400500u);
}

// A TPU match is found by the tick of the instruction whose cycles reach it, and entered
// there: the batching never lets a register access's catch-up cross an event.
TEST(InterruptAcceptance, TimerMatchEnteredByTheTickThatReachesIt) {
    auto m = makeMachine();
    setVector(*m, 40, 0x400500);
    mode2(*m, 0);
    captured([&] {
        m->writeByte(0xFFFEC9, 0x01);  // IPRF: TPU1 level 1
        m->writeWord(0xFFFFE8, 99);    // TGR1A
        m->writeByte(0xFFFFE0, 0x20);  // TCR1: CCLR = TGRA, phi/1
        m->writeByte(0xFFFFE4, 0x01);  // TIER1: TGIEA
        m->writeByte(0xFFFFC0, 0x02);  // start channel 1
    });
    m->pc = kReturnPc;
    uint64_t cycles = 0;
    while (m->pc == kReturnPc && cycles < 1000) {
        m->tickPeripherals(4);
        cycles += 4;
        if (m->pc == kReturnPc) {
            EXPECT_FALSE(m->irqPending(40));
        }
    }
    EXPECT_EQ(m->pc, 0x400500u);
    EXPECT_EQ(cycles, 100u);  // TCNT 0..99: the match at the 100th count
}

}  // namespace
