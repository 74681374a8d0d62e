/*
 * Checks two parts of the peripheral interface: the empty set, which reads as zero whatever was
 * written, and the rule that a scheduling request may bring a set's next exec forward but not push
 * it back. The second test sets the instruction counter by hand and then calls the exec hook
 * itself.
 */
#include <gtest/gtest.h>

#include "dsp56k/core/dsp_test_support.h"
#include "dsp56k/core/peripheral_interface.h"

using namespace dsp56k;

namespace {
TEST(PeripheralsNop, ReadsZeroAndHasNoRegisterStorage) {
    PeripheralsNop p;
    EXPECT_EQ(p.kind, IPeripherals::KindNop);
    EXPECT_EQ(p.nextExec, 0u);
    EXPECT_EQ(p.getDSP(), nullptr);
    for (uint32_t a = 0xFFFF80; a <= 0xFFFFFF; ++a) {
        p.write(a, 0x123456);
        EXPECT_EQ(p.read(a, Movep_ppea), 0u);
        EXPECT_EQ(p.getRegisterPointer(a, Nop), nullptr);
    }
    p.reset();
    p.terminate();
}

TEST(IPeripherals, ScheduleExecOnlyMovesTheNextEventEarlier) {
    test::Rig rig;
    DSP& dsp = rig.dsp;
    IPeripherals& p = rig.nopX;
    EXPECT_EQ(p.getDSP(), &dsp);
    dsp.instructions = 1000;
    p.nextExec = 1500;
    // Delays count from the current instruction: 1000 + 800 = 1800 is later than 1500 and is
    // dropped, while 1000 + 200 = 1200 is taken.
    p.scheduleExec(800);
    EXPECT_EQ(p.nextExec, 1500u);
    p.scheduleExec(200);
    EXPECT_EQ(p.nextExec, 1200u);
    p.scheduleExec(0);
    EXPECT_EQ(p.nextExec, 1000u);

    // delay 0: the next exec-hook check runs exec (the Nop pair sets the next event 16384 on)
    dsp.execHook(&dsp);
    EXPECT_EQ(p.nextExec, 1000u + 0x4000);
    dsp.instructions = 1001;
    dsp.execHook(&dsp);
    EXPECT_EQ(p.nextExec, 1000u + 0x4000);
}
}  // namespace
