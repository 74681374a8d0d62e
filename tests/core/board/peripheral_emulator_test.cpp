// The second peripheral model on its own and attached to a machine: registers and queues,
// limits, the TPU and A/D steps of its tick, the reports, and the machine's tick reaching it.
#include "core/board/legacy/peripheral_emulator.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/h8s/h8s2350_emulator.h"
#include "tests/support/periph_machine.h"

using namespace mcu;

namespace {

using periph_test::captured;

// Walks one model through its register, queue and pin interfaces in sequence. State carries over
// from step to step, and the closing reset is checked against values left by earlier steps, so the
// order matters.
TEST(PeripheralEmulator, RegistersQueuesAndCallbacks) {
    H8S2350PeripheralEmulator p;
    EXPECT_EQ(p.clockHz(), 20000000u);
    EXPECT_EQ(p.getAdcChannel(3), 0u);
    EXPECT_EQ(captured([&] { EXPECT_TRUE(p.initialize(10000000)); }), "");  // quiet unless verbose
    EXPECT_EQ(p.clockHz(), 10000000u);
    // initialize loads the A/D channels with 512, mid-scale of the 10-bit range; before it they
    // read 0.
    EXPECT_EQ(p.getAdcChannel(3), 512u);

    std::vector<uint8_t> rx;
    std::vector<std::pair<uint8_t, uint64_t>> tx;
    p.setMidiCallbacks([&](uint8_t b) { rx.push_back(b); }, [&](uint8_t b, uint64_t c) { tx.emplace_back(b, c); });
    p.writeSciRegister(1, 3, 0x90);
    p.writeSciRegister(1, 3, 0x3C);
    p.writeSciRegister(2, 3, 0x11);  // no such unit
    p.writeSciRegister(0, 6, 0x11);  // no such register
    // The register keeps just the last byte written, while the transmit queue holds both bytes in
    // order.
    EXPECT_EQ(p.readSciRegister(1, 3), 0x3C);
    EXPECT_EQ(p.readSciRegister(0, 6), 0);
    EXPECT_EQ(p.transmitQueued(1), 2u);
    EXPECT_EQ(p.takeMidiTxByte(1, 77), 0x90);
    EXPECT_EQ(p.takeMidiTxByte(1, 78), 0x3C);
    // Taking from an empty queue returns 0 and does not call the transmit callback, which is why
    // tx holds two entries after three takes. The second argument reaches the callback as the
    // cycle stamp.
    EXPECT_EQ(p.takeMidiTxByte(1, 79), 0);
    ASSERT_EQ(tx.size(), 2u);
    EXPECT_EQ(tx[1], std::make_pair(uint8_t{0x3C}, uint64_t{78}));
    // A received byte goes to the callback at once and also stays queued until something takes it
    // or a reset drops it.
    p.receiveMidiByte(0, 0xF8);
    EXPECT_EQ(rx, std::vector<uint8_t>{0xF8});
    EXPECT_EQ(p.receiveQueued(0), 1u);

    uint16_t dac = 0;
    p.setDacCallback([&](uint16_t v) { dac = v; });
    p.writeDacRegister(1, 0x1A5);
    EXPECT_EQ(dac, 0x1A5);
    EXPECT_EQ(p.dacOutput(), 0x1A5);

    p.setAdcChannel(2, 0xFFFF);
    EXPECT_EQ(p.getAdcChannel(2), 0x3FF);
    p.writeGpioRegister(3, 1, 0x04);
    EXPECT_TRUE(p.getGpioPin(3, 2));
    p.setGpioPin(3, 5, true);
    EXPECT_EQ(p.readGpioRegister(3, 2), 0x20);
    EXPECT_FALSE(p.getGpioPin(3, 5));  // pins are set in PDR and read from DR
    p.setLed(7, 7, true);
    // Row 8 lies outside the matrix, so the press is ignored and the button reads back as
    // released.
    p.setButton(8, 0, true);
    EXPECT_TRUE(p.getLed(7, 7));
    EXPECT_FALSE(p.getButton(8, 0));

    p.setVerbose(true);
    EXPECT_EQ(captured([&] { p.writeTpuRegister(5, 7, 0xAB); }), "[Peripheral] TPU5 Reg 7 = 0xab\n");
    EXPECT_EQ(captured([&] { p.setButton(1, 2, true); }), "[Peripheral] Button [1,2] = PRESSED\n");

    p.reset();
    EXPECT_EQ(p.transmitQueued(1), 0u);
    // The 0xF8 received earlier was never taken, so this shows that reset empties the queue.
    EXPECT_EQ(p.receiveQueued(0), 0u);
    EXPECT_FALSE(p.getLed(7, 7));
    EXPECT_EQ(p.readTpuRegister(5, 7), 0);
    EXPECT_EQ(p.dacOutput(), 0);
}

TEST(PeripheralEmulator, TickCountsTpuChannelsInModes2And3AndStartsConversions) {
    H8S2350PeripheralEmulator p;
    p.initialize(10000000);
    p.setVerbose(true);
    // Channels are configured through references into the model, so the following ticks act on
    // these fields without any register write.
    auto& c = p.tpuChannel(1, 2);
    c.enabled = true;
    c.mode = 2;
    c.compare = 250;
    c.interruptEnable = true;
    auto& idle = p.tpuChannel(2, 0);
    idle.enabled = true;
    idle.mode = 1;  // not a counting mode
    auto& a = p.adcChannel(4);
    a.start = true;
    a.interruptEnable = true;

    std::string out = captured([&] { p.tick(100); });
    EXPECT_EQ(p.readTpuRegister(1, 2), 100);
    EXPECT_EQ(p.readTpuRegister(2, 2), 0);
    EXPECT_EQ(out, "[Peripheral] ADC Channel 4 interrupt\n");
    EXPECT_TRUE(p.adcChannel(4).busy);
    out = captured([&] { p.tick(100); });
    EXPECT_EQ(out, "");  // busy: no second start
    // The count goes 100, 200, then 260, which passes the compare value 250. The counter restarts
    // at 0 without carrying the surplus 10, while cycles() keeps the full total.
    out = captured([&] { p.tick(60); });
    EXPECT_EQ(p.readTpuRegister(1, 2), 0);
    EXPECT_EQ(out, "[Peripheral] TPU1 Channel 2 interrupt\n");
    EXPECT_EQ(p.cycles(), 260u);
    // A start made by the tick leaves the channel busy; this direct call returns with busy clear.
    p.startAdcConversion(4);
    EXPECT_FALSE(p.adcChannel(4).busy);
}

TEST(PeripheralEmulator, StatusReports) {
    H8S2350PeripheralEmulator p;
    p.initialize(10000000);
    p.setLed(0, 1, true);
    const std::string out = captured([&] {
        p.printAdcStatus();
        p.printLedMatrix();
        p.printGpioStatus();
    });
    EXPECT_NE(out.find("=== ADC Status ===\nADCSR=0x0 ADCR=0x0\nAN0=512\n"), std::string::npos) << out;
    // Columns print from left to right, so LED column 1 of row 0 is the second digit.
    EXPECT_NE(out.find("=== LED Matrix ===\nRow 0: 01000000\nRow 1: 00000000\n"), std::string::npos) << out;
    EXPECT_NE(out.find("PortH: DDR=0x0 DR=0x0 PDR=0x0\n"), std::string::npos) << out;
}

TEST(PeripheralEmulator, MachineTicksAnAttachedModelEveryInstruction) {
    auto m = periph_test::makeMachine();
    EXPECT_FALSE(m->legacyPeripheralAttached());
    auto model = std::make_unique<H8S2350PeripheralEmulator>();
    model->initialize(10000000);
    // Ownership moves to the machine below, so the raw pointer is taken first and is valid only
    // while the machine keeps the model.
    H8S2350PeripheralEmulator* p = model.get();
    m->attachPeripheralEmulator(std::move(model));
    EXPECT_TRUE(m->legacyPeripheralAttached());
    captured([&] {
        m->tickPeripherals(7);
        // A new machine passes its first tick on at once even when batching, so it takes this
        // second call to show that nothing is held back: 7 + 5 = 12 without a flush.
        m->tickPeripherals(5);
    });
    EXPECT_EQ(p->cycles(), 12u);  // no batching while a model is attached
}

}  // namespace
