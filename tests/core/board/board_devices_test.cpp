// The board devices the machine creates with itself, and the adapter callbacks the host
// installs through the machine.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/board/gpio_lcd_adapter.h"
#include "core/board/led_matrix.h"
#include "core/board/midi_interface.h"
#include "core/board/mp_stub.h"
#include "core/board/panel_adc.h"
#include "core/board/switch_matrix.h"
#include "tests/support/periph_machine.h"

using namespace mcu;

namespace {

using namespace periph_test;

// Captures the whole of create() so that the log shows not only that each device exists but also
// in which order they came up. The pointers are tested with ASSERT because the rest of the test
// dereferences them.
TEST(BoardDevices, TheMachineCreatesEveryDeviceAndConnectsTheAdapterToTheStub) {
    h8s_trace::setQuiet(true);
    std::unique_ptr<H8S2350Emulator> m;
    const std::string out = captured([&] { m = H8S2350Emulator::create(); });
    ASSERT_TRUE(m->mpStub && m->panelAdc && m->switchMatrix && m->ledMatrix && m->midiInterface && m->gpioLcdAdapter);
    const size_t stubLine = out.find("VQ4400 MP Stub initialized");
    const size_t connected = out.find("[AUTO-DETECT] GPIO LCD adapter connected to MP stub for auto-detection\n");
    ASSERT_NE(stubLine, std::string::npos);
    ASSERT_NE(connected, std::string::npos);
    // find() returns offsets into one captured log, so the smaller offset is the earlier line: the
    // stub has to exist before the adapter can be connected to it.
    EXPECT_LT(stubLine, connected);
    EXPECT_EQ(countOf(out, "[AUTO-DETECT]"), 1u);

    // The machine's verbose flag is off, and so are the four panel devices'.
    EXPECT_FALSE(m->verbose);
    EXPECT_FALSE(m->panelAdc->verbose());
    EXPECT_FALSE(m->switchMatrix->verbose());
    EXPECT_FALSE(m->ledMatrix->verbose());
    EXPECT_FALSE(m->midiInterface->verbose());
    EXPECT_EQ(m->panelInputs.switchMask(), 0u);
    for (uint32_t g = 0; g < 4; ++g)
        for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(m->panelInputs.knobInput(g, i), 0) << g << "," << i;

    // Pin-level writes of the machine's adapter are GPIO activity of the machine's stub:
    // after three panel-stream bytes the stub is in Panel-MP mode, two activities bring it back.
    captured([&] {
        for (uint8_t b : {'a', 'b', 'c'}) m->mpStub->onSci1Byte(b);
    });
    // Without this precondition the last check would prove nothing: a stub still in GPIO mode
    // would pass it even if the pin writes never reached it.
    ASSERT_FALSE(m->mpStub->gpioMode());
    captured([&] {
        m->gpioLcdAdapter->writePins(0x10);
        m->gpioLcdAdapter->writePins(0x00);
    });
    EXPECT_TRUE(m->mpStub->gpioMode());
}

TEST(BoardDevices, AdapterCallbacksInstalledThroughTheMachineReceiveTheP2drBytes) {
    auto m = makeMachine();
    std::vector<std::pair<char, uint8_t>> got;
    std::vector<std::string> logged;
    int statusReads = 0;
    const std::string out = captured([&] {
        // Both byte callbacks append to one list, tagged 'C' or 'D', so the comparison below also
        // checks the order of data against commands, which two separate lists would lose.
        m->setLcdAdapterCallbacks([&](uint8_t b) { got.emplace_back('C', b); },
                                  [&](uint8_t b) { got.emplace_back('D', b); },
                                  [&](bool rs) {
                                      ++statusReads;
                                      return static_cast<uint8_t>(rs ? 0x41 : 0x00);
                                  },
                                  [&](const char* text) { logged.emplace_back(text); });
    });
    EXPECT_EQ(out, "[H8S] GPIO LCD adapter callbacks configured\n");

    captured([&] {
        // Bit 0x10 is E, bit 0x40 marks data, and the low four bits carry the nibble. 0x54 and
        // 0x51 raise E with nibbles 4 and 1, giving data 0x41; 0x10 and 0x11 give 0 and 1 with
        // 0x40 clear, so command 0x01.
        for (uint8_t v : {0x40, 0x54, 0x44, 0x41, 0x51, 0x41, 0x00, 0x10, 0x00, 0x01, 0x11, 0x01})
            m->writeByte(0xFFFF61, v);  // data 0x41 ('A') then command 0x01, nibbles on rising E
    });
    const std::vector<std::pair<char, uint8_t>> want{{'D', 0x41}, {'C', 0x01}};
    EXPECT_EQ(got, want);

    ASSERT_TRUE(m->gpioLcdAdapter->statusReadCallback());
    EXPECT_EQ(m->gpioLcdAdapter->statusReadCallback()(true), 0x41);
    // One call in total, the direct one above, so the twelve port writes did not read the status.
    EXPECT_EQ(statusReads, 1);
    captured([&] { m->gpioLcdAdapter->writePort(5, 0x07); });  // the adapter's log lines go to the callback
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.back().find("[LCD-ADAPTER] DATA WRITE Port 5: value=0x07"), std::string::npos);
}

TEST(BoardDevices, WithoutAnAdapterTheCallbacksAreDropped) {
    auto m = makeMachine();
    // Takes the device away to show that both the installation and later P2DR writes cope with a
    // null adapter.
    m->gpioLcdAdapter.reset();
    bool called = false;
    const std::string out = captured([&] {
        m->setLcdAdapterCallbacks([&](uint8_t) { called = true; }, [&](uint8_t) { called = true; },
                                  [&](bool) {
                                      called = true;
                                      return uint8_t{0};
                                  },
                                  [&](const char*) { called = true; });
        // Two full E pulses with nibbles 3 and 8, which would deliver command 0x38 if an adapter
        // were there to pair them.
        for (uint8_t v : {0x03, 0x13, 0x03, 0x08, 0x18, 0x08}) m->writeByte(0xFFFF61, v);
    });
    EXPECT_EQ(out.find("[H8S] GPIO LCD adapter callbacks configured"), std::string::npos);
    EXPECT_FALSE(called);
}

}  // namespace
