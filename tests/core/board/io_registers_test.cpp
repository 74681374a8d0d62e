// The register map through the bus: masks, read-back, construction values, side effects of
// writes, the board register page and the once-per-address unmapped notices.
#include <gtest/gtest.h>

#include "core/board/led_matrix.h"
#include "core/board/panel_adc.h"
#include "core/board/switch_matrix.h"
#include "tests/support/periph_machine.h"

using namespace mcu;

namespace {

using namespace periph_test;

class IoRegisters : public MachineTest {};

// One table row: what the address must read before any write, the byte written, and what it must
// read afterwards. The last two differ where the register drops bits or holds them at one.
struct ReadBack {
    uint32_t address;
    uint8_t atConstruction;
    uint8_t written;
    uint8_t readsBack;
};

class RegisterTable : public IoRegisters, public ::testing::WithParamInterface<ReadBack> {};

// GoogleTest builds a fresh fixture for each row, so a write in one row cannot disturb the
// construction value expected in the next.
TEST_P(RegisterTable, ConstructionValueAndReadBack) {
    const ReadBack& r = GetParam();
    EXPECT_EQ(read(r.address), r.atConstruction) << std::hex << r.address;
    write(r.address, r.written);
    EXPECT_EQ(read(r.address), r.readsBack) << std::hex << r.address;
}

// IPRK shows a mask at work: 0x8B & 0x77 = 0x03. ADCR goes the other way: 0x00 is written and 0x3F
// comes back, so its low six bits stay at one.
INSTANTIATE_TEST_SUITE_P(Table, RegisterTable,
                         ::testing::Values(ReadBack{0xFFFEC4, 0x77, 0xFF, 0x77},  // IPRA masked
                                           ReadBack{0xFFFECE, 0x77, 0x8B, 0x03},  // IPRK
                                           ReadBack{0xFFFEB0, 0x00, 0xA5, 0xA5},  // P1DDR
                                           ReadBack{0xFFFF39, 0x01, 0xFF, 0xBB},  // SYSCR & 0xBB
                                           ReadBack{0xFFFF38, 0x08, 0x80, 0x80},  // SBYCR
                                           ReadBack{0xFFFF3C, 0x3F, 0x3F, 0x3F},  // MSTPCRH
                                           ReadBack{0xFFFF2F, 0x00, 0x00, 0x00},  // ISR
                                           ReadBack{0xFFFF2C, 0x00, 0x12, 0x12},  // ISCRH
                                           ReadBack{0xFFFF30, 0x00, 0x00, 0x00},  // DTCERA
                                           ReadBack{0xFFFED4, 0xD0, 0xC0, 0xC0},  // BCRH
                                           ReadBack{0xFFFED5, 0x3C, 0x3C, 0x3C},  // BCRL
                                           ReadBack{0xFFFED9, 0xFF, 0x40, 0x40},  // RTCOR
                                           ReadBack{0xFFFED0, 0x00, 0x00, 0x00},  // ABWCR in mode 4
                                           ReadBack{0xFFFF62, 0x00, 0xFF, 0x3F},  // P3DR & 0x3F
                                           ReadBack{0xFFFF76, 0x00, 0xFF, 0x3F},  // P3ODR
                                           ReadBack{0xFFFF64, 0x00, 0xFF, 0x0F},  // P5DR
                                           ReadBack{0xFFFF6E, 0x00, 0x42, 0x42},  // PFDR
                                           ReadBack{0xFFFF71, 0x00, 0x11, 0x11},  // PBPCR
                                           ReadBack{0xFFFF99, 0x3F, 0x00, 0x3F},  // ADCR
                                           ReadBack{0xFFFFC1, 0x00, 0x5A, 0x5A},  // TSYR
                                           ReadBack{0xFF0402, 0x01, 0x07, 0x07},  // board byte
                                           ReadBack{0xFF0502, 0x01, 0x00, 0x00}, ReadBack{0xFF0AF0, 0x00, 0x99, 0x99},
                                           ReadBack{0xFF0021, 0x00, 0x77, 0x77}));  // port file pair 16's DR

// 0x21 passes the 0xBB mask unchanged, so the register, its copy at 0xFF0100 and the syscr field
// must all hold the same byte. Bit 5 is new against the construction value 0x01 and brings the
// mode 2 message.
TEST_F(IoRegisters, SyscrCopiedToTheBoardPageAndSelectsMode2) {
    EXPECT_EQ(read(0xFF0100), 0x01);
    const std::string out = write(0xFFFF39, 0x21);
    EXPECT_NE(out.find("[SYSCR] = 0x21"), std::string::npos);
    EXPECT_NE(out.find("interrupt control mode 2"), std::string::npos);
    EXPECT_EQ(read(0xFF0100), 0x21);
    EXPECT_EQ(m->syscr, 0x21);
}

TEST_F(IoRegisters, DramcrBit4CanOnlyBeCleared) {
    write(0xFFFED7, 0xFF);
    EXPECT_EQ(read(0xFFFED7), 0xEF);
    // A bus write cannot set bit 4, so the test plants it in the backing array, where index 7
    // stands for 0xFFFED7. Writing 0x10 then keeps the bit, and writing 0x00 clears it.
    m->busControl[7] = 0x10;
    write(0xFFFED7, 0x10);
    EXPECT_EQ(read(0xFFFED7), 0x10);
    write(0xFFFED7, 0x00);
    EXPECT_EQ(read(0xFFFED7), 0x00);
}

// The stored flags are ANDed with the written byte: 0xF0 & 0xCF = 0xC0. The zeros in bits 5 and 4
// clear them, while the ones written to bits 3-0 set nothing.
TEST_F(IoRegisters, IsrFlagsClearedByWritingZero) {
    m->isr = 0xF0;
    write(0xFFFF2F, 0xCF);
    EXPECT_EQ(read(0xFFFF2F), 0xC0);
}

TEST_F(IoRegisters, SharedBoardBytes) {
    write(0xFF0B28, 0x5A);
    EXPECT_EQ(read(0xFF0A3A), 0x5A);
    write(0xFF0A4C, 0x33);
    EXPECT_EQ(read(0xFF0B3A), 0x33);
    write(0xFF0060, 0x38);  // LCD command: shared with FF0400
    EXPECT_EQ(read(0xFF0400), 0x38);
}

// Pair n keeps its DDR at 0xFF0000 + 2n and its DR one above, so pair 2's DR is at 0xFF0005 and
// pair 5's DDR at 0xFF000A.
TEST_F(IoRegisters, PortFileAndOnChipRegistersShareStorage) {
    write(0xFF0005, 0x2A);  // pair 2's DR is P3DR
    EXPECT_EQ(read(0xFFFF62), 0x2A);
    write(0xFFFF61, 0x13);  // P2DR is pair 1's DR
    EXPECT_EQ(read(0xFF0003), 0x13);
    write(0xFFFEB5, 0xF0);  // P6DDR also stored as the port file's
    EXPECT_EQ(read(0xFF000A), 0xF0);
    write(0xFFFEB4, 0xFF);  // P5DDR: low 4 bits into the port file
    EXPECT_EQ(read(0xFF0008), 0x0F);
}

TEST_F(IoRegisters, UnmappedAddressesNoticeOncePerAddress) {
    std::string out = captured([&] {
        EXPECT_EQ(m->readByte(0xFFFF50), 0xFF);  // PORT1 is not decoded
        EXPECT_EQ(m->readByte(0xFFFF50), 0xFF);
        EXPECT_EQ(m->readByte(0xFFFF9A), 0xFF);
    });
    EXPECT_EQ(countOf(out, "[IO-UNMAPPED] first read of 0xFFFF50"), 1u);
    EXPECT_EQ(countOf(out, "[IO-UNMAPPED] first read of 0xFFFF9A"), 1u);
    out = captured([&] {
        m->writeByte(0xFFFF53, 0x01);  // PORT4 refuses writes
        m->writeByte(0xFFFF53, 0x02);
    });
    EXPECT_EQ(countOf(out, "[IO-UNMAPPED-WRITE] first write of 0xFFFF53 = 0x01"), 1u);
    // Counted without the address or value, so the second write is shown to print nothing even
    // though its byte differs.
    EXPECT_EQ(countOf(out, "IO-UNMAPPED-WRITE"), 1u);
}

// 0x35 splits into 3 in bits 6-4 and 5 in bits 2-0. The second write carries a different value and
// still prints nothing, so a changed level alone does not bring the report back.
TEST_F(IoRegisters, FirstIprWriteReported) {
    std::string out = write(0xFFFEC9, 0x35);
    EXPECT_NE(out.find("[IPR] IPRF (0xFEC9) = 0x35"), std::string::npos);
    EXPECT_NE(out.find("bits6-4 level 3, bits2-0 level 5"), std::string::npos);
    out = write(0xFFFEC9, 0x12);
    EXPECT_EQ(out.find("[IPR]"), std::string::npos);
}

TEST_F(IoRegisters, LegacyAliasesWarn) {
    const std::string out = write(0xFFFFFC, 0x00);
    EXPECT_NE(out.find("[WARN] Using legacy alias 0xFFFC for MSTPCR"), std::string::npos);
    EXPECT_NE(out.find("[H8S] MSTPCR=0x00 (modules ENABLED)"), std::string::npos);
    EXPECT_EQ(read(0xFFFFFC), 0x00);
}

// Only the low byte is written. The high byte still holds its construction value 0x3F, which gives
// the 16-bit 0x3FFB in the message.
TEST_F(IoRegisters, ModuleStopAuditOnMstpcrlWrite) {
    const std::string out = write(0xFFFF3D, 0xFB);  // clears a bit: TPU (0x2000)? A/D? -> 0x3FFB
    EXPECT_NE(out.find("[AUDIT-2] MSTPCR = 0x3FFB"), std::string::npos);
}

TEST_F(IoRegisters, BoardPageReachesThePanelDevices) {
    m->panelAdc = std::make_unique<PanelAdc>();
    m->switchMatrix = std::make_unique<SwitchMatrix>();
    m->ledMatrix = std::make_unique<LedMatrix>();
    // The fake reader returns 0x100 plus the channel number, so the low byte identifies the
    // channel and the high byte is 1. Address 0xFF0074 then yields 0x1B, the low byte of 0x11B for
    // channel 27.
    m->panelAdc->setReader([](VQ4400::VR ch) { return static_cast<uint16_t>(0x100 + static_cast<int>(ch)); });
    write(0xFF0063, 0x0B);
    EXPECT_EQ(read(0xFF0063), 0x03);
    EXPECT_EQ(read(0xFF0064), 0x03);  // channel 3, low byte of 0x103
    EXPECT_EQ(read(0xFF0065), 0x01);
    EXPECT_EQ(read(0xFF0074), 0x1B);  // channel 27
    write(0xFF0066, 0x04);
    EXPECT_EQ(read(0xFF0066), 0x04);
    std::string unmapped = write(0xFF0064, 0);
    EXPECT_NE(unmapped.find("[IO-UNMAPPED-WRITE] first write of 0xFF0064"), std::string::npos);
}

TEST_F(IoRegisters, AccessFlushesTheBatchAndForcesATick) {
    captured([&] {
        m->writeByte(0xFFFFC0, 0x02);  // TPU1 running, phi/1
        m->tickPeripherals(2);
    });
    // Ten ticks of 3 cycles wait in the batch as 30; the 2 cycles ticked earlier are not among
    // them because they were already processed. Reading the counter runs the batch first, so at
    // one count per cycle it returns 2 + 30 = 32.
    for (int i = 0; i < 10; ++i) m->tickPeripherals(3);
    EXPECT_EQ(m->batchedCycles, 30u);
    EXPECT_EQ(m->readWord(0xFFFFE6), 32);  // the counter as of the end of the last instruction
    EXPECT_EQ(m->batchedCycles, 0u);
    EXPECT_EQ(m->peripheralHorizon, 0u);
}

}  // namespace
