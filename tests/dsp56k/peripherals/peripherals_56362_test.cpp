#include <gtest/gtest.h>

#include <map>

#include "dsp56k/core/disassembler.h"
#include "dsp56k/core/log_capture.h"
#include "dsp56k/peripherals/peripherals_56362.h"
#include "dsp56k/peripherals/peripherals_56367.h"
#include "set_test_env.h"

namespace dsp56k {
namespace {
using test::LogCapture;

struct RegisterCase {
    uint32_t written;
    uint32_t readBack;
    bool pointer;
};

// What X:$FFFF80-$FFFFFF answers after one write to each address in
// ascending order. Addresses not listed are plain storage: they read back
// what was written ($5A00xx for address $FFFFxx) and offer no pointer.
constexpr uint32_t pattern(uint32_t address) { return 0x5a0000 | (address & 0xff); }

std::map<uint32_t, RegisterCase> registerMap() {
    std::map<uint32_t, RegisterCase> m;
    // the counting registers (TPCR, TCR, TCSR) are read up to the present: no pointer
    m[0xffff82] = {0x5a0082, 0, false};        // TPCR: read-only, the prescaler is idle
    m[0xffff83] = {0x5a0083, 0x5a0083, true};  // TPLR
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t b = 0xffff8f - 4 * i;
        m[b - 3] = {pattern(b - 3), pattern(b - 3), false};                          // TCR
        for (uint32_t a = b - 2; a < b; ++a) m[a] = {pattern(a), pattern(a), true};  // TCPR, TLR
        m[b] = {0x000230, 0x000230, false};                                          // TCSR: mode 3, TRM, not enabled
    }
    m[0xffff91] = {0x000004, 0x008004, false};  // HCSR: word length, port off, HTDE from reset
    m[0xffff93] = {0x5a0093, 0, false};         // HTX reads 0
    m[0xffff94] = {0x5a0094, 0, false};         // HRX: write ignored, FIFO empty
    for (uint32_t a = 0xffffa0; a <= 0xffffa5; ++a) m[a] = {0x5a0000 | (a & 0xff), 0, false};  // TX0-TX5 go to the ESAI
    for (uint32_t a = 0xffffa8; a <= 0xffffab; ++a) m[a] = {0x5a0000 | (a & 0xff), 0, false};  // RX0-RX3: receiver off
    m[0xffffb3] = {0x5a00b3, 0x5a00b3, true};                                                  // SAISR
    m[0xffffb5] = {0x400000, 0x400000, false};  // TCR: TIE, no transmitter
    m[0xffffb7] = {0x400000, 0x400000, false};  // RCR: RIE, no receiver
    m[0xffffbd] = {0x5a00bd, 0, false};         // PDRC: no input pins
    m[0xffffbe] = {0x5a00be, 0x5a00be, true};   // PRRC
    m[0xffffbf] = {0x5a00bf, 0x5a00bf, true};   // PCRC
    m[0xffffc2] = {0x000018, 0x000018, false};  // HCR: HF2, HF3
    m[0xffffc3] = {0x00001a, 0x00001a, false};  // HSR: stored, HRDF follows the queue
    m[0xffffc4] = {0x000040, 0x000040, false};  // HPCR: HEN
    m[0xffffc6] = {0x5a00c6, 0, false};         // HORX: receive queue empty
    m[0xffffc7] = {0x5a00c7, 0, false};         // HOTX: into the transmit queue
    m[0xffffd0] = {0x00007f, 0x00003f, false};  // XCTR: six bits
    m[0xffffd1] = {0x5a00d1, 0, false};         // XNADR
    m[0xffffd2] = {0x5a00d2, 0, false};         // XADRA
    m[0xffffd3] = {0x5a00d3, 0, false};         // XADRB
    m[0xffffd4] = {0x5a00d4, 0, false};         // XSTR: read-only
    m[0xffffd5] = {0x000007, 0x000003, false};  // PDRD: two bits
    m[0xffffd6] = {0x000002, 0x000002, false};  // PRRD
    m[0xffffd7] = {0x000001, 0x000001, false};  // PCRD (no common bit: the DAX stays off)
    for (uint32_t a = 0xffffd8; a <= 0xffffef; ++a) {
        const bool dcr = ((a - 0xffffd8) & 3) == 0;
        const uint32_t v = dcr ? 0x000001 : 0x5a0000 | (a & 0xff);  // DCR without DE
        m[a] = {v, v, true};
    }
    m[0xfffff4] = {0x5a00f4, 0x00003f, true};   // DSTR: the controller's status
    m[0xfffff5] = {0x5a00f5, 0x000362, false};  // IDR
    m[0xfffffd] = {0x000020, 0x000020, false};  // PCTL
    return m;
}

class Set56362Test : public ::testing::Test {
protected:
    LogCapture log;
    test::SetDsp<Peripherals56362> env;
};

TEST_F(Set56362Test, EveryRegisterReadsAndWritesAsMapped) {
    const auto special = registerMap();
    for (uint32_t a = 0xffff80; a <= 0xffffff; ++a) {
        const auto it = special.find(a);
        const RegisterCase c = it != special.end() ? it->second : RegisterCase{pattern(a), pattern(a), false};
        env.write(a, c.written);
        EXPECT_EQ(env.read(a), c.readBack) << std::hex << a;
        uint32_t* p = env.x.getRegisterPointer(a, Nop);
        EXPECT_EQ(p != nullptr, c.pointer) << std::hex << a;
        if (p) {
            EXPECT_EQ(*p, c.readBack) << std::hex << a;
        }
    }
    // what went to plain storage on the way
    EXPECT_EQ(env.x.getStorage(0xfffff5), 0x5a00f5u);
    EXPECT_EQ(env.x.getStorage(0xfffff4), 0x5a00f4u);
    EXPECT_EQ(env.x.getStorage(0xffffc6), 0x5a00c6u);
    EXPECT_EQ(env.x.getStorage(0xffffa0), 0u);
    EXPECT_EQ(env.x.getEsai().getTX(0), 0x5a00a0u);
    EXPECT_TRUE(env.x.getHdi08().hasTXData());
    EXPECT_EQ(env.x.getDma().getDOR(0), 0x5a00f3u);
    EXPECT_EQ(env.x.getSampleClock().getPCTL(), 0x20u);
}

TEST_F(Set56362Test, IdentityPointersAndPctl) {
    EXPECT_EQ(env.read(0xfffff5), 0x362u);
    env.write(0xfffff5, 0);
    EXPECT_EQ(env.read(0xfffff5), 0x362u);

    // the DMA pointer is the channel register itself
    uint32_t* dcr0 = env.x.getRegisterPointer(0xffffec, Nop);
    ASSERT_NE(dcr0, nullptr);
    env.write(0xffffec, 0x000104);
    EXPECT_EQ(*dcr0, 0x000104u);
    EXPECT_EQ(env.x.getRegisterPointer(0xfffff0, Nop), nullptr);

    // writing PCTL with the value it holds neither logs nor recomputes
    env.write(0xfffffd, 0x20);
    EXPECT_EQ(LogCapture::take().size(), 1u);
    env.write(0xfffffd, 0x20);
    EXPECT_TRUE(LogCapture::take().empty());
}

// Everything due at once: the units run in the set's order and DMA comes last.
TEST_F(Set56362Test, ExecRunsTheUnitsInOrder) {
    env.write(0xfffffd, 0x20);                // core clock 396 MHz
    env.write(Esai::M_TCR, 1 | Esai::M_TIE);  // one transmitter, TIE
    env.write(DaxTransmitter::M_XCTR, DaxTransmitter::XCTR_XDIE);
    env.write(DaxTransmitter::M_PRRD, 1);
    env.write(DaxTransmitter::M_PCRD, 1);
    env.write(HDI08::M_HPCR, HDI08::HPCR_HEN);
    env.write(HDI08::M_HCR, HDI08::HCR_HTIE);
    // timer 0 meets its compare value at the 5001st timer clock, before cycle 20000
    env.write(TimerUnit::M_TCPR0, 5000);
    env.write(TimerUnit::M_TCSR0, TimerUnit::TCSR_TE | TimerUnit::TCSR_TCIE);
    // channel 0: ten words X:$200 -> X:$300 at once, completion 20 ticks on
    env.write(0xffffef, 0x200);
    env.write(0xffffee, 0x300);
    env.write(0xffffed, 9);
    env.write(0xffffec,
              DmaChannel::DCR_DE | DmaChannel::DCR_DIE | (3u << DmaChannel::DCR_DTM_SHIFT) | (5u << 4) | (5u << 7));
    env.execNow();
    env.take();
    env.write(HDI08::M_HOTX, 1);

    env.instructions() = env.dsp->cycles = 20000;
    env.execNow();
    EXPECT_EQ(env.takeVectors(), (std::vector<uint32_t>{0x38, 0x2e, 0x62, 0x54, 0x18}));
}

TEST_F(Set56362Test, ExecDistanceIsCapped) {
    env.x.getSampleClock().setRunning(false);
    EXPECT_EQ(env.execNow(), Peripherals56362::MaxExecDistance);  // nothing due
    // a timer compare 100 timer clocks ahead (the first clock loads TLR), 202 cycles, with
    // cycles following instructions: the timers look again half way there
    env.instructions() = env.dsp->cycles = 100;
    env.execNow();
    env.write(TimerUnit::M_TCPR0, 100);
    env.write(TimerUnit::M_TCSR0, TimerUnit::TCSR_TE | TimerUnit::TCSR_TCIE);
    EXPECT_EQ(env.execNow(), 101u);
    env.write(TimerUnit::M_TCPR0, 0xffffff);
    EXPECT_EQ(env.execNow(), Peripherals56362::MaxExecDistance);
}

TEST_F(Set56362Test, ResetKeepsStorageTimersAndClock) {
    env.write(0xffff80, 0x111111);
    env.write(TimerUnit::M_TLR0, 0x22);
    env.write(0xfffffd, 0x20);
    env.write(HDI08::M_HCR, 3);
    env.write(HDI08::M_HSR, 0);
    env.write(Esai::M_TCCR, 0x200);
    env.write(DaxTransmitter::M_XNADR, 9);
    env.write(Shi::M_HCKR, 5);
    env.dsp->resetHardware();
    EXPECT_EQ(env.read(0xffff80), 0x111111u);
    EXPECT_EQ(env.read(TimerUnit::M_TLR0), 0x22u);
    EXPECT_EQ(env.read(0xfffffd), 0x20u);
    EXPECT_EQ(env.read(HDI08::M_HCR), 0u);
    EXPECT_EQ(env.read(HDI08::M_HSR), HDI08::HSR_HTDE);
    EXPECT_EQ(env.read(Esai::M_TCCR), 0u);
    EXPECT_EQ(env.x.getDax().getXNADR(), 9u);
    EXPECT_EQ(env.read(Shi::M_HCKR), 0u);
}

TEST_F(Set56362Test, TerminateReleasesTheRings) {
    env.x.terminate();
    EXPECT_TRUE(env.x.getEsai().isTerminating());
    EXPECT_TRUE(env.x.getHdi08().rxFull());
}

// DSP::setDisassembler gives the set the chance to name its registers; the
// disassembler's text then carries them.
TEST_F(Set56362Test, TheDisassemblerShowsTheNames) {
    Disassembler d(env.dsp->getOpcodeMatcher());
    d.addSymbol(SymbolArea_X, 0xfffffd, "MY_PCTL");  // a memory symbol, registered first
    env.dsp->setDisassembler(&d, [](Disassembler& dis, TWord pc, TWord op, TWord ext) {
        std::string s;
        dis.disassemble(s, op, ext, pc);
        return s;
    });
    struct Case {
        uint32_t op;
        uint32_t ext;
        const char* text;
    };
    const Case cases[] = {
        {0x086083, 0, "movep   x:<<M_HSR,x:(r0)"},
        {0x0860b5, 0, "movep   x:<<M_IDR,x:(r0)"},
        {0x086090, 0, "movep   x:<<M_XCTR,x:(r0)"},
        {0x0860ac, 0, "movep   x:<<M_DCR0,x:(r0)"},
        {0x0860bd, 0, "movep   x:<<MY_PCTL,x:(r0)"},
        {0x56f000, 0xffff8f, "move    x:<<M_TCSR0,a"},
        {0x56f000, 0xffff82, "move    x:<<M_TPCR,a"},
        {0x56f000, 0xffff93, "move    x:<<M_HTX,a"},
        {0x56f000, 0xffffb3, "move    x:<<M_SAISR,a"},
        {0x0a8426, 0, "bset    #HPCR_HEN,x:<<M_HPCR"},
        {0x0a8380, 0, "jclr    #HSR_HRDF,x:<<M_HSR,int_reset"},
        {0x0bf080, 0x54, "jsr     int_timer0_compare"},
        {0x0bf080, 0x5e, "jsr     int_timer2_overflow"},
        {0x0bf080, 0x60, "jsr     int_hdi08_receiveDataFull"},
        {0x0bf080, 0x2e, "jsr     int_dax_audioDataEmpty"},
        {0x0bf080, 0x4c, "jsr     int_shi_busError"},  // the SHI's name wins over reserved4c
        {0x0bf080, 0x24, "jsr     int_reserved24"},
        {0x0bf080, 0x38, "jsr     int_ESAI_TransmitData"},
        {0x0bf080, 0x1a, "jsr     int_dma1"},
    };
    for (const Case& c : cases) EXPECT_EQ(env.dsp->disassemble(0, c.op, c.ext), c.text);

    const std::pair<uint32_t, const char*> names[] = {
        {0xfffff9, "M_AAR0"}, {0xfffff6, "M_AAR3"}, {0xffffd8, "M_DCR5"}, {0xffffdb, "M_DSR5"}, {0xfffff0, "M_DOR3"},
        {0xfffff3, "M_DOR0"}, {0xfffffa, "M_DCR"},  {0xfffffb, "M_BCR"},  {0xfffffc, "M_OGDB"}, {0xfffffe, "M_IPRP"},
        {0xffffff, "M_IPRC"}, {0xffffc9, "M_HDR"},  {0xffffd7, "M_PCRD"}, {0xffff90, "M_HCKR"}, {0xffffbf, "M_PCRC"},
    };
    std::string name;
    for (const auto& [a, n] : names) {
        ASSERT_TRUE(d.getSymbol(SymbolArea_X, a, name)) << n;
        EXPECT_EQ(name, n);
    }
}

TEST_F(Set56362Test, AddressAttributeBitNames) {
    Disassembler d(env.dsp->getOpcodeMatcher());
    env.x.setSymbols(d);
    // bset #n,x:<<$fffff8 (AAR1): the bit takes its field name
    std::string s;
    d.disassemble(s, 0x0ab823, 0, 0);
    EXPECT_EQ(s, "bset    #M_BPEN,x:<<M_AAR1");
    d.disassemble(s, 0x0ab82c, 0, 0);
    EXPECT_EQ(s, "bset    #M_BAC0,x:<<M_AAR1");
}

TEST(Set56367, EsaiAtTheSecondPortAddresses) {
    test::SetDsp<Peripherals56362> env;
    Peripherals56367 y;
    y.setDSP(env.dsp.get());
    y.write(0xffff93, 0x123);  // SAISR
    EXPECT_EQ(y.read(0xffff93, Nop), 0x123u);
    y.write(0xffff95, 0x400000);  // TCR
    EXPECT_EQ(y.read(0xffff95, Nop), 0x400000u);
    y.write(0xffff99, 0x3);  // TSMA
    EXPECT_EQ(y.getEsai().getTSMA(), 0x3u);
    y.write(0xffff80, 0x777);  // TX0
    EXPECT_EQ(y.getEsai().getTX(0), 0x777u);
    EXPECT_EQ(y.read(0xffff80, Nop), 0u);
    EXPECT_EQ(y.read(0xffff88, Nop), 0u);  // RX0 with the receiver off
    y.write(0xffffa0, 0x55);               // plain storage
    EXPECT_EQ(y.read(0xffffa0, Nop), 0x55u);
    EXPECT_EQ(y.getRegisterPointer(0xffff93, Nop), nullptr);
    y.reset();
    EXPECT_EQ(y.read(0xffff95, Nop), 0u);

    Disassembler d(env.dsp->getOpcodeMatcher());
    y.setSymbols(d);
    std::string name;
    ASSERT_TRUE(d.getSymbol(SymbolArea_Y, 0xffff93, name));
    EXPECT_EQ(name, "M_SAISR_1");

    // a 56362 X side with a 56367 Y side has its exec hook
    EXPECT_NE(DSP::findExecPeripherals(IPeripherals::Kind56362, IPeripherals::Kind56367), nullptr);
    env.x.setPaired56367(&y);
    EXPECT_EQ(env.x.getPaired56367(), &y);
}

}  // namespace

}  // namespace dsp56k
