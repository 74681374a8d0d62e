/*
 * Drives the ESAI transmitter and receiver through register writes on a small test DSP and checks
 * frames, status flags, interrupts and log lines. Slots advance either from the sample clock while
 * env.run executes instructions, or one at a time through execTX and execRX after the clock has
 * been detached. A finished transmit frame goes to the sink that the fixture installs, which
 * stores it with the cycle count at its arrival. Interrupts pile up until takeInterrupts drains
 * them, so a test drains before the step it wants to look at. Frame length and first data word go
 * in before the enabling TCR write, because that write already serves slot 0.
 */
#include <gtest/gtest.h>

#include "peripheral_test_env.h"

namespace dsp56k {
namespace {
using test::LogCapture;
using test::TestDsp;

constexpr uint32_t TE0 = 1u << 0;
constexpr uint32_t TE1 = 1u << 1;
// Same bit position as TE0, but this one belongs in RCR while TE0 and TE1 go into TCR.
constexpr uint32_t RE0 = 1u << 0;
constexpr uint32_t TIE = Esai::M_TIE;
constexpr uint32_t TLIE = Esai::M_TLIE;
constexpr uint32_t TEIE = Esai::M_TEIE;
constexpr uint32_t RIE = Esai::M_RIE;
constexpr uint32_t REIE = Esai::M_REIE;
// The field at bit 9 holds the slot count minus one: 2 slots give 0x200, 4 slots give 0x600. slots
// must be at least 1, since 0 would wrap around and set all the bits from 9 up.
constexpr uint32_t tccrFrameLength(uint32_t slots) { return (slots - 1) << 9; }

// Keeps the first two slots of a frame; count still reports the real length, so a longer frame
// would lose its later words here but not its size.
struct SinkFrame {
    uint64_t cycles;
    uint32_t count;
    std::array<Audio::TxEntry, 2> entries;
};

class EsaiTest : public ::testing::Test {
protected:
    EsaiTest() {
        // The sink receives the frame counter by reference and has to advance it itself. The
        // entries are copied out, so the record does not depend on the frame object after the
        // call.
        esai().txFrameSink = [this](uint64_t& counter, const Audio::TxFrame& f) {
            ++counter;
            frames.push_back({env.cycles(), f.count, {f.entries[0], f.entries[1]}});
        };
    }

    Esai& esai() { return env.x.esai; }
    void write(uint32_t address, uint32_t value) { env.x.write(address, value); }
    uint32_t read(uint32_t address) { return env.x.read(address, Nop); }

    // Declared before env, so it is constructed first and destroyed last, and the capture object
    // exists for the whole life of the DSP.
    LogCapture log;
    TestDsp env;
    std::vector<SinkFrame> frames;
};

// Picks the captured lines that begin with the given text. rfind with position 0 compares at the
// start of the line alone, so "writeControlRegister" does not pick up a line of
// writeTransmitControlRegister.
std::vector<std::string> linesOf(const char* function) {
    std::vector<std::string> r;
    for (const auto& l : LogCapture::lines())
        if (l.rfind(function, 0) == 0) r.push_back(l);
    return r;
}

// The board's clocking: EXTAL 3.072 MHz, PLL x 33 = 101.376 MHz, 1056 cycles
// per slot. A program that answers every transmit interrupt by writing TX0 and
// TX1 gets a stereo frame to the sink every 2 x 1056 = 2112 cycles.
TEST_F(EsaiTest, StereoFramesEvery2112CyclesWithTheWrittenValues) {
    SampleClock& clock = env.x.clock;
    clock.setExtal(3072000);
    clock.setSampleRate(48000);
    clock.useCycleCounter();
    write(0xfffffd, 0x000020);  // PCTL: mf = 33
    // 101376000 cycles per second divided by 2 x 48000 slots is 1056 with nothing left over. The
    // exact cycle comparisons below depend on this, so the test stops here if the clock setup
    // differs.
    ASSERT_EQ(clock.getCyclesPerSample(), 1056u);
    ASSERT_EQ(clock.getFracAdd(), 0u);

    write(Esai::M_TCCR, tccrFrameLength(2));
    write(Esai::M_TSMA, 0x3);
    write(Esai::M_TSMB, 0x0);

    // What the program transmits in global slot k: TX0 = k, TX1 = k | $800000.
    uint32_t next = 0;
    // Writes both registers because both transmitters are enabled; a slot that finds one of them
    // unwritten counts as an underrun. next runs one slot ahead of the port: the call made for
    // slot k's interrupt supplies slot k + 1.
    auto handler = [&] {
        write(Esai::M_TX0, next);
        write(Esai::M_TX1, next | 0x800000);
        ++next;
    };
    handler();  // prefill slot 0

    env.run(100, 2);  // some time passes before the port starts
    const uint64_t start = env.cycles();
    write(Esai::M_TCR, TE0 | TE1 | TIE);

    uint32_t handled = 0;
    // Plays the part of the interrupt routine after each step. A failing ASSERT_EQ leaves just
    // this lambda, and the surrounding test carries on.
    auto onStep = [&] {
        for (uint32_t v : env.takeInterrupts()) {
            ASSERT_EQ(v, Esai::int_ESAI_TransmitData);
            handler();
            ++handled;
        }
    };
    onStep();  // slot 0 was served inside the TCR write
    // 316800 instructions of 2 cycles are 633600 cycles, or 600 slots of 1056, which is 300 stereo
    // frames.
    env.run(2112 / 2 * 300, 2, onStep);

    ASSERT_GE(frames.size(), 299u);
    for (size_t n = 0; n < frames.size(); ++n) {
        const SinkFrame& f = frames[n];
        // A frame is delivered when its last slot is served. Slot 0 is served at start and slot 1
        // at start + 1056, so frame 0 arrives there and the following ones at steps of 2112.
        EXPECT_EQ(f.cycles, start + 1056 + 2112 * n) << n;
        EXPECT_EQ(f.count, 2u);
        EXPECT_EQ(f.entries[0][0], 2 * n) << n;      // left
        EXPECT_EQ(f.entries[1][0], 2 * n + 1) << n;  // right
        EXPECT_EQ(f.entries[0][1], (2 * n) | 0x800000) << n;
        EXPECT_EQ(f.entries[1][1], (2 * n + 1) | 0x800000) << n;
    }
    // The run ends exactly where slot 600 begins. Slots 0 to 599 fill 300 frames, and the
    // interrupt of slot 600 is the extra one: 601 = 2 x 300 + 1.
    EXPECT_EQ(handled, 2 * frames.size() + 1);
    EXPECT_EQ(esai().getTxFrameCount(), frames.size());
    EXPECT_TRUE(linesOf("writeSlotToFrame").empty());
    EXPECT_FALSE(esai().getStatus() & Esai::M_TUE);
}

// The same with an uneven instruction length: the slot phase stays exact and
// each frame reaches the sink within one instruction of its boundary.
TEST_F(EsaiTest, FramePhaseStaysExactWithUnevenInstructions) {
    SampleClock& clock = env.x.clock;
    clock.setExtal(3072000);
    clock.setSampleRate(48000);
    clock.useCycleCounter();
    write(0xfffffd, 0x000020);
    write(Esai::M_TCCR, tccrFrameLength(2));
    env.run(1000, 3);  // the clock learns the cycles per instruction
    const uint64_t start = env.cycles();
    // TX0 has not been written yet, so slot 0 has no fresh word. That does not matter here, as the
    // test looks at arrival times and not at data.
    write(Esai::M_TCR, TE0 | TIE);
    uint32_t v = 0;
    auto onStep = [&] {
        for (uint32_t i : env.takeInterrupts())
            if (i == Esai::int_ESAI_TransmitData) write(Esai::M_TX0, ++v);
    };
    env.run(200000, 3, onStep);
    // 600000 cycles hold 284 frame boundaries, the last at start + 1056 + 2112 x 283 = start +
    // 598752; the limit leaves a little slack.
    ASSERT_GE(frames.size(), 280u);
    for (size_t n = 0; n < frames.size(); ++n) {
        const uint64_t boundary = start + 1056 + 2112 * n;
        EXPECT_GE(frames[n].cycles, boundary) << n;
        EXPECT_LT(frames[n].cycles, boundary + 3) << n;
    }
    // The recorded tick must lie on the 1056-cycle grid counted from the enabling write. If the
    // clock stored the moment of service instead of the boundary, any lateness would add up from
    // slot to slot.
    EXPECT_EQ((clock.getLastTick() - start) % 1056, 0u);
}

TEST_F(EsaiTest, TwoSlotFrameCarriesTheWordsOfEachSlot) {
    write(Esai::M_TCCR, tccrFrameLength(2));
    write(Esai::M_TSMA, 0x3);
    write(Esai::M_TX0, 0x111111);
    // With no clock attached, slots advance through execTX alone. The TCR write below still serves
    // slot 0 by itself, so one execTX completes the two-slot frame.
    esai().setSampleClock(nullptr);
    write(Esai::M_TCR, TE0);  // slot 0 at once
    write(Esai::M_TX0, 0x222222);
    EXPECT_TRUE(frames.empty());
    esai().execTX();
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].count, 2u);
    EXPECT_EQ(frames[0].entries[0][0], 0x111111u);
    EXPECT_EQ(frames[0].entries[1][0], 0x222222u);
    // The port is back at slot 0 after the finished frame, so this word belongs to the second
    // frame's first slot.
    write(Esai::M_TX0, 0x333333);
    esai().execTX();
    write(Esai::M_TX0, 0x444444);
    esai().execTX();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[1].entries[0][0], 0x333333u);
    EXPECT_EQ(frames[1].entries[1][0], 0x444444u);
}

TEST_F(EsaiTest, EnablingServesSlotZeroAndRestartsTheClockPhase) {
    int syncs = 0;
    esai().frameSyncCallback = [&] { ++syncs; };
    write(Esai::M_TCCR, tccrFrameLength(2));
    write(Esai::M_TX0, 1);
    env.run(77);
    write(Esai::M_TCR, TE0 | TIE);
    EXPECT_EQ(syncs, 1);
    EXPECT_TRUE(esai().getStatus() & Esai::M_TFS);
    // getTxSlot gives the slot to be served next, not the one just served, hence 1 right after
    // slot 0.
    EXPECT_EQ(esai().getTxSlot(), 1u);
    // The slot period now counts from the enabling write at 77. Keeping the old phase would make
    // slot 0 shorter or longer than the others.
    EXPECT_EQ(env.x.clock.getLastTick(), 77u);
    // The next peripheral run is pulled to the current instruction, so the new schedule takes
    // effect without waiting for an older deadline.
    EXPECT_EQ(env.x.nextExec, 77u);
    EXPECT_EQ(env.takeInterrupts(), std::vector<uint32_t>{Esai::int_ESAI_TransmitData});
    EXPECT_EQ(linesOf("writeTransmitControlRegister"),
              std::vector<std::string>{"writeTransmitControlRegister@231: Write ESAI TCR 400001"});
}

TEST_F(EsaiTest, MaskedSlotAdvancesWithoutDataOrUnderrun) {
    esai().setSampleClock(nullptr);
    write(Esai::M_TCCR, tccrFrameLength(2));
    write(Esai::M_TSMA, 0x1);
    write(Esai::M_TX0, 5);
    write(Esai::M_TCR, TE0 | TIE | TEIE);
    env.takeInterrupts();
    // Slot 1: inactive. Nothing written, but no underrun, no TDE, no interrupt.
    write(Esai::M_TX0, 6);
    // TDE must be clear at this point; otherwise the check after execTX could not show that the
    // masked slot left the flag alone.
    ASSERT_FALSE(esai().getStatus() & Esai::M_TDE);
    esai().execTX();
    EXPECT_FALSE(esai().getStatus() & (Esai::M_TUE | Esai::M_TDE));
    EXPECT_TRUE(env.takeInterrupts().empty());
    ASSERT_EQ(frames.size(), 1u);  // the frame still ends
    EXPECT_EQ(frames[0].count, 2u);
}

TEST_F(EsaiTest, UnderrunIsFlaggedAndLoggedOncePerSlot) {
    esai().setSampleClock(nullptr);
    write(Esai::M_TCCR, tccrFrameLength(2));
    write(Esai::M_TX0, 1);
    write(Esai::M_TX1, 2);
    write(Esai::M_TCR, TE0 | TE1);
    // The four rounds serve slot 1 of frame 0, slots 0 and 1 of frame 1 and slot 0 of frame 2,
    // each lacking TX1. A slot position logs its first underrun and then stays quiet, so four
    // underruns give two lines.
    for (int i = 0; i < 4; ++i) {
        write(Esai::M_TX0, 7);  // TX1 is never written
        esai().execTX();
        EXPECT_TRUE(esai().getStatus() & Esai::M_TUE);
    }
    write(Esai::M_TX0, 8);
    EXPECT_TRUE(esai().getStatus() & Esai::M_TUE);
    write(Esai::M_TX1, 9);  // both written: TUE, TDE and TEDE clear at once
    EXPECT_FALSE(esai().getStatus() & (Esai::M_TUE | Esai::M_TDE | Esai::M_TEDE));
    esai().execTX();  // slot 1 without underrun
    // The closing line appears for slot 1 alone, because slot 0 is not served again after its last
    // underrun. The written mask 000001 stands for TX0, the enabled mask 000003 for TX0 and TX1.
    EXPECT_EQ(
        linesOf("writeSlotToFrame"),
        (std::vector<std::string>{
            "writeSlotToFrame@446: ESAI transmit underrun in slot 1 from frame 0, written is 000001, enabled is 000003",
            "writeSlotToFrame@446: ESAI transmit underrun in slot 0 from frame 1, written is 000001, enabled is 000003",
            "writeSlotToFrame@453: ESAI transmit underrun in slot 1 ended in frame 2",
        }));
}

TEST_F(EsaiTest, UnderrunExceptionAndLastSlotInterrupts) {
    esai().setSampleClock(nullptr);
    write(Esai::M_TCCR, tccrFrameLength(2));
    write(Esai::M_TX0, 1);
    write(Esai::M_TCR, TE0 | TIE | TEIE | TLIE);
    EXPECT_EQ(env.takeInterrupts(), std::vector<uint32_t>{Esai::int_ESAI_TransmitData});
    esai().execTX();  // slot 1, TX0 not written: underrun, last slot of the frame
    // The last-slot interrupt comes ahead of the data one, and with TEIE set the underrun turns
    // the data interrupt into the exception instead of adding a third request.
    EXPECT_EQ(env.takeInterrupts(),
              (std::vector<uint32_t>{Esai::int_ESAI_TransmitLastSlot, Esai::int_ESAI_TransmitDataException}));
    EXPECT_FALSE(esai().getStatus() & Esai::M_TUE);  // cleared by raising the exception
}

TEST_F(EsaiTest, EvenDataInterrupt) {
    esai().setSampleClock(nullptr);
    write(Esai::M_TCCR, tccrFrameLength(4));
    write(Esai::M_TX0, 1);
    write(Esai::M_TCR, TE0 | TIE | Esai::M_TEDIE);
    // Slot 0, the frame-sync slot, is even: the registers empty at its start with TEDE.
    EXPECT_TRUE(esai().getStatus() & Esai::M_TEDE);
    // With TIE and TEDIE both set, an even slot raises the even-data vector in place of the plain
    // one, not in addition to it.
    EXPECT_EQ(env.takeInterrupts(), std::vector<uint32_t>{Esai::int_ESAI_TransmitEvenData});
    write(Esai::M_TX0, 2);
    esai().execTX();  // slot 1 is odd: the plain data interrupt
    EXPECT_FALSE(esai().getStatus() & Esai::M_TEDE);
    EXPECT_EQ(env.takeInterrupts(), std::vector<uint32_t>{Esai::int_ESAI_TransmitData});
    write(Esai::M_TX0, 3);
    esai().execTX();  // slot 2: even again
    EXPECT_EQ(env.takeInterrupts(), std::vector<uint32_t>{Esai::int_ESAI_TransmitEvenData});
}

TEST_F(EsaiTest, FrameLengthChangeRestartsAtSlotZero) {
    esai().setSampleClock(nullptr);
    write(Esai::M_TCCR, tccrFrameLength(4));
    write(Esai::M_TX0, 1);
    write(Esai::M_TCR, TE0);
    write(Esai::M_TX0, 2);
    esai().execTX();
    // Slot 0 went out at the TCR write and slot 1 at execTX, so slot 2 is next when the length
    // changes.
    EXPECT_EQ(esai().getTxSlot(), 2u);
    write(Esai::M_TCCR, tccrFrameLength(2));
    EXPECT_EQ(esai().getTxSlot(), 0u);
    // The two slots already collected under the old length are not delivered as a short frame.
    EXPECT_TRUE(frames.empty());
    write(Esai::M_TCCR, tccrFrameLength(2) | 0x3);  // other fields: no restart
    write(Esai::M_TX0, 3);
    esai().execTX();
    EXPECT_EQ(esai().getTxSlot(), 1u);
}

TEST_F(EsaiTest, ReceivePath) {
    esai().setSampleClock(nullptr);
    std::vector<std::array<uint32_t, 2>> input = {{0x100, 0x200}, {0x300, 0x400}};
    size_t fetched = 0;
    // Asked for a frame when slot 0 is served; slot 1 then takes its word from the same frame. A
    // count of 0 tells the receiver that there is no data.
    esai().rxFrameSource = [&](uint64_t& counter, Audio::RxFrame& f) {
        ++counter;
        if (fetched >= input.size()) {
            f.count = 0;
            return;
        }
        f.count = 2;
        f.entries[0] = {input[fetched][0], 0, 0, 0};
        f.entries[1] = {input[fetched][1], 0, 0, 0};
        ++fetched;
    };
    write(Esai::M_RCCR, tccrFrameLength(2));
    write(Esai::M_RCR, RE0 | RIE | REIE);
    EXPECT_EQ(esai().getRxSlot(), 0u);  // no slot is served at the write

    esai().execRX();
    EXPECT_EQ(fetched, 1u);
    EXPECT_TRUE(esai().getStatus() & (Esai::M_RDF | Esai::M_RFS | Esai::M_REDF));
    EXPECT_EQ(env.takeInterrupts(), std::vector<uint32_t>{Esai::int_ESAI_ReceiveData});
    EXPECT_EQ(read(Esai::M_RX0 + 1), 0u);  // RX1 is not enabled: 0, RDF stays
    EXPECT_TRUE(esai().getStatus() & Esai::M_RDF);
    EXPECT_EQ(read(Esai::M_RX0), 0x100u);
    EXPECT_FALSE(esai().getStatus() & Esai::M_RDF);

    esai().execRX();  // slot 1, not read afterwards
    EXPECT_FALSE(esai().getStatus() & Esai::M_REDF);
    env.takeInterrupts();
    // RDF is still set from the unread slot 1, so this slot overruns: 0x200 is lost and 0x300
    // takes its place. With REIE set the exception is raised instead of the data interrupt, and
    // raising it clears ROE.
    esai().execRX();  // next frame's slot 0: overrun
    EXPECT_EQ(env.takeInterrupts(), std::vector<uint32_t>{Esai::int_ESAI_ReceiveDataException});
    EXPECT_FALSE(esai().getStatus() & Esai::M_ROE);
    EXPECT_EQ(read(Esai::M_RX0), 0x300u);
    esai().execRX();
    EXPECT_EQ(read(Esai::M_RX0), 0x400u);

    // A source without data: the registers keep their words, RDF as usual.
    esai().execRX();
    EXPECT_EQ(fetched, 2u);
    // Five execRX calls served slots 0, 1, 0, 1, 0, so three frames were begun, the last without
    // data.
    EXPECT_EQ(esai().getRxFrameCount(), 3u);
    EXPECT_TRUE(esai().getStatus() & Esai::M_RDF);
    EXPECT_EQ(read(Esai::M_RX0), 0x400u);
    EXPECT_EQ(esai().getRxFrameCounter(), 2u);
}

TEST_F(EsaiTest, SecondPortVectorsAndNoDma) {
    Esai second(env.x, 2, nullptr);
    second.setDSP(env.dsp.get());
    EXPECT_EQ(second.getVectorOffset(), 0x40);
    second.writeTransmitClockControlRegister(tccrFrameLength(2));
    second.writeTX(0, 1);
    second.writeTransmitControlRegister(TE0 | TIE | TLIE);
    second.execTX();  // slot 1: last slot, then the data interrupt
    // 0x78 is the first port's data vector 0x38 plus the offset 0x40. TEIE is off, so slot 1
    // raises the plain data vector although TX0 was not refilled.
    EXPECT_EQ(env.takeInterrupts(), (std::vector<uint32_t>{0x78, 0x7e, 0x78}));
    EXPECT_EQ(env.x.dma.getRequestList(Dma::RequestEsai1Transmit).size(), 0u);
}

TEST_F(EsaiTest, DmaFeedsTheTransmitterOnItsRequests) {
    // Channel 0 moves one word of a table into TX0 per transmit request.
    for (uint32_t i = 0; i < 16; ++i) env.memory.set(MemArea_X, 0x100 + i, 0xa00 + i);
    write(Esai::M_TCCR, tccrFrameLength(2));
    // Source mode 5 steps through the table, destination mode 4 stays on TX0, and transfer mode 5
    // keeps the channel enabled after its block.
    const uint32_t dcr = (5u << 4) | (4u << 7) | (Dma::RequestEsaiTransmit << 11) | (5u << 19) | DmaChannel::DCR_DE;
    write(0xffffef, 0x100);
    write(0xffffee, Esai::M_TX0);
    write(0xffffed, 15);
    write(0xffffec, dcr);  // TDE is set: the first word moves at once
    EXPECT_EQ(esai().getTX(0), 0xa00u);

    env.x.clock.setFixedCyclesPerSample(50);
    write(Esai::M_TCR, TE0);
    // 650 cycles at 50 per slot serve slots 0 to 13. Together with the word waiting for the next
    // slot that takes 15 of the 16 table words, so the source never runs past the table.
    env.run(50 * 13);
    ASSERT_GE(frames.size(), 6u);
    for (size_t n = 0; n < 6; ++n) {
        EXPECT_EQ(frames[n].entries[0][0], 0xa00u + 2 * n) << n;
        EXPECT_EQ(frames[n].entries[1][0], 0xa01u + 2 * n) << n;
    }
    EXPECT_TRUE(linesOf("writeSlotToFrame").empty());
}

TEST_F(EsaiTest, ResetAndRegisterReadback) {
    write(Esai::M_TCR, 0x3 | TIE);
    write(Esai::M_RCCR, 0x123456);
    write(Esai::M_TSMB, 0x5);
    write(Esai::M_SAICR, 0x40);
    write(Esai::M_SAISR, 0x1);
    EXPECT_EQ(read(Esai::M_RCCR), 0x123456u);
    EXPECT_EQ(read(Esai::M_SAISR), 0x1u);
    EXPECT_EQ(esai().getSAICR(), 0x40u);
    EXPECT_EQ(linesOf("writeControlRegister"),
              std::vector<std::string>{"writeControlRegister@327: Write ESAI CR 000040"});
    esai().reset();
    // Reset does not clear everything to zero: the status register returns to 0x00a000 and the
    // slot mask to all ones, which is why tests that leave the masks alone get active slots.
    EXPECT_EQ(read(Esai::M_SAISR), 0xa000u);
    EXPECT_EQ(read(Esai::M_TCR), 0u);
    EXPECT_EQ(esai().getTSMB(), 0xffffu);
    EXPECT_EQ(esai().getSAICR(), 0u);
    EXPECT_GE(esai().getInterruptId(), 256);
}

TEST_F(EsaiTest, Names) {
    Disassembler d(env.dsp->getOpcodeMatcher());
    // The port number selects the naming: port 1 gets plain names in X memory, port 2 gets names
    // ending in _1 in Y memory, 0x20 lower, and vectors 0x40 higher.
    esai().setSymbols(d, 1);
    Esai second(env.x, 2, nullptr);
    second.setSymbols(d, 2);
    struct Case {
        SymbolArea area;
        uint32_t address;
        const char* name;
    };
    const Case cases[] = {
        {SymbolArea_X, 0xffffa0, "M_TX0"},
        {SymbolArea_X, 0xffffa6, "M_TSR"},
        {SymbolArea_X, 0xffffab, "M_RX3"},
        {SymbolArea_X, 0xffffb3, "M_SAISR"},
        {SymbolArea_X, 0xffffbc, "M_RSMB"},
        {SymbolArea_X, 0xffffbf, "M_PCRC"},
        {SymbolArea_Y, 0xffff80, "M_TX0_1"},
        {SymbolArea_Y, 0xffff93, "M_SAISR_1"},
        {SymbolArea_Y, 0xffff9c, "M_RSMB_1"},
        {SymbolArea_P, 0x38, "int_ESAI_TransmitData"},
        {SymbolArea_P, 0x36, "int_ESAI_ReceiveLastSlot"},
        {SymbolArea_P, 0x7e, "int_ESAI1_TransmitLastSlot"},
    };
    for (const Case& c : cases) {
        std::string name;
        EXPECT_TRUE(d.getSymbol(c.area, c.address, name)) << c.name;
        EXPECT_EQ(name, c.name);
    }
    std::string name;
    EXPECT_FALSE(d.getSymbol(SymbolArea_Y, 0xffff9d, name));  // no port C on the second port
}

}  // namespace

}  // namespace dsp56k
