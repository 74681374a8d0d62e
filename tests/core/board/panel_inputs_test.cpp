/*
 * Checks the store that holds the panel's switches as one 64-bit mask and its knobs by group and
 * input. Positions outside the grid are ignored and large knob values are limited. The mask must
 * also keep every press when several threads change it at once.
 */
#include "core/board/panel_inputs.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace mcu;

namespace {

TEST(PanelInputs, SwitchBitsByRowAndColumn) {
    PanelInputs in;
    EXPECT_EQ(in.switchMask(), 0u);
    in.setSwitchInput(6, 7, true);
    // The bit number is 8 x row + column, here 8 x 6 + 7 = 55.
    EXPECT_EQ(in.switchMask(), std::uint64_t{1} << 55);
    in.setSwitchInput(7, 0, true);  // no row 7
    in.setSwitchInput(0, 8, true);
    EXPECT_EQ(in.switchMask(), std::uint64_t{1} << 55);
    in.setSwitchInput(2, 5, true);
    EXPECT_EQ(in.switchRow(2), 0x20);
    EXPECT_EQ(in.switchRow(6), 0x80);
    EXPECT_EQ(in.switchRow(7), 0x00);
    in.setSwitchInput(6, 7, false);
    EXPECT_EQ(in.switchMask(), std::uint64_t{1} << 21);
}

TEST(PanelInputs, KnobInputsLimitedTo1023) {
    PanelInputs in;
    in.setKnobInput(3, 7, 5000);
    EXPECT_EQ(in.knobInput(3, 7), 1023);
    // Groups run from 0 to 3 and inputs from 0 to 7, so both writes are dropped.
    in.setKnobInput(4, 0, 5);
    in.setKnobInput(0, 8, 5);
    EXPECT_EQ(in.knobInput(4, 0), 0);
    in.setKnobInput(1, 2, 300);
    EXPECT_EQ(in.knobInput(1, 2), 300);
    in.clear();
    EXPECT_EQ(in.knobInput(1, 2), 0);
}

TEST(PanelInputs, ConcurrentPressesOfDifferentSwitchesAreNeverLost) {
    PanelInputs in;
    constexpr int kRounds = 20000;
    // Each thread toggles its own switch and leaves it pressed; a third switch is held
    // throughout.
    in.setSwitchInput(1, 1, true);
    auto worker = [&](std::uint32_t row, std::uint32_t col) {
        for (int i = 0; i < kRounds; ++i) {
            in.setSwitchInput(row, col, true);
            in.setSwitchInput(row, col, false);
        }
        in.setSwitchInput(row, col, true);
    };
    // All three threads update the same mask, so a plain read, change and write back could undo
    // another thread's press.
    std::thread a(worker, 0, 0);
    std::thread b(worker, 0, 1);
    std::thread c(worker, 5, 3);
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(in.switchMask(),
              (std::uint64_t{1} << 0) | (std::uint64_t{1} << 1) | (std::uint64_t{1} << 9) | (std::uint64_t{1} << 43));
}

}  // namespace
