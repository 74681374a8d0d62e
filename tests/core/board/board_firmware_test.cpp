// Programs of our own, compiled with the independent cross compiler, driving the board
// devices the machine creates: the display initialised over P2DR in 4-bit mode, and a
// panel loop that reads switches and knobs and lights LEDs.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/board/gpio_lcd_adapter.h"
#include "core/board/lcd_controller.h"
#include "core/board/led_matrix.h"
#include "core/board/panel_adc.h"
#include "core/board/switch_matrix.h"
#include "tests/support/firmware_run.h"

using namespace mcu;

namespace {

using namespace periph_test;

struct LcdByte {
    char kind;  // 'C' command, 'D' data
    uint8_t value;
    uint64_t cycle;
};

std::vector<std::pair<char, uint8_t>> kindsAndValues(const std::vector<LcdByte>& bytes) {
    std::vector<std::pair<char, uint8_t>> out;
    for (const LcdByte& b : bytes) out.emplace_back(b.kind, b.value);
    return out;
}

TEST(BoardFirmware, LcdHelloInitialisesTheDisplayIn4BitModeAndPrintsTwoLines) {
    const std::string line1 = "Hello from H8S", line2 = "4-bit LCD bus ok";
    auto m = boot("board_lcd_hello");
    const auto end = vq4k_test::symbolFromListing("board_lcd_hello", "_vq4k_end");
    ASSERT_TRUE(end.has_value());

    std::vector<LcdByte> bytes;
    captured([&] {
        m->setLcdAdapterCallbacks(
            [&](uint8_t b) {
                bytes.push_back({'C', b, m->getCycles()});
            },
            [&](uint8_t b) {
                bytes.push_back({'D', b, m->getCycles()});
            },
            [&](bool rs) { return m->gpioLcdAdapter->readStatus(rs); }, nullptr);
    });
    captured([&] {
        for (int i = 0; i < 3000000 && m->pc != *end; ++i) step(*m);
    });
    ASSERT_EQ(m->pc, *end) << "the program did not finish";

    // The data sheet's 4-bit start: three single nibbles 3 and the nibble 2, which the
    // port pairs into the bytes 0x33 and 0x32; then the set-up commands and the two lines.
    std::vector<std::pair<char, uint8_t>> want{{'C', 0x33}, {'C', 0x32}, {'C', 0x28}, {'C', 0x08},
                                               {'C', 0x01}, {'C', 0x06}, {'C', 0x0C}, {'C', 0x80}};
    for (char c : line1) want.emplace_back('D', static_cast<uint8_t>(c));
    want.emplace_back('C', 0xC0);
    for (char c : line2) want.emplace_back('D', static_cast<uint8_t>(c));
    EXPECT_EQ(kindsAndValues(bytes), want);

    // The firmware waits out each byte's execution time in MCU time (10 MHz): 40 us, and
    // 1.6 ms after Clear Display.
    for (size_t i = 1; i < bytes.size(); ++i) {
        const bool longCommand = bytes[i - 1].kind == 'C' && bytes[i - 1].value <= 0x02;
        EXPECT_GE(bytes[i].cycle - bytes[i - 1].cycle, longCommand ? 16000u : 400u) << "byte " << i;
    }

    LcdController lcd;
    int characters = 0;
    lcd.characterWritten = [&](uint8_t, uint8_t) { ++characters; };
    captured([&] {
        for (const LcdByte& b : bytes) lcd.write(b.kind == 'D', b.value);
    });
    EXPECT_EQ(lcd.getLine(0), line1 + std::string(20 - line1.size(), ' '));
    EXPECT_EQ(lcd.getLine(1), line2 + std::string(20 - line2.size(), ' '));
    // Clear Display left spaces, so a space written over one changes no cell and is silent.
    int nonSpaces = 0;
    for (char c : line1 + line2) nonSpaces += c != ' ';
    EXPECT_EQ(characters, nonSpaces);
    EXPECT_TRUE(lcd.displayOn());
    EXPECT_FALSE(lcd.cursorOn());
    EXPECT_EQ(lcd.step(), 1);
    EXPECT_EQ(lcd.ddramAddress(), 0x40 + static_cast<int>(line2.size()));
    EXPECT_TRUE(lcd.changed);
}

// The panel program's result block in RAM.
constexpr uint32_t kOut = 0x140000;
constexpr uint32_t kPasses = kOut + 0, kPort6 = kOut + 4, kDLines = kOut + 13, kKnobs = kOut + 24,
                   kBoardAdc = kOut + 88;

struct LedEvent {
    unsigned slot;
    VQ4400::LEDColor colour;
    bool operator==(const LedEvent&) const = default;
};

class BoardPanelFirmware : public ::testing::Test {
protected:
    void SetUp() override {
        m = boot("board_panel_io");
        m->writeLong(kPasses, 0);
        m->ledMatrix->setChangeCallback([&](VQ4400::VQ4400LED slot, const VQ4400::LEDColor& c) {
            leds.push_back({static_cast<unsigned>(slot), c});
        });
        m->switchMatrix->setReader(
            [&](VQ4400::VQ4400Button b) { return boardButtons.count(static_cast<unsigned>(b)) != 0; });
        m->panelAdc->setReader(
            [](VQ4400::VR ch) { return static_cast<uint16_t>(0xF000 | (static_cast<unsigned>(ch) * 97 + 5)); });
    }

    // Runs until the program has finished `more` further passes over the panel.
    void runPasses(uint32_t more) {
        const uint32_t target = m->readLong(kPasses) + more;
        captured([&] {
            for (int i = 0; i < 2000000 && m->readLong(kPasses) < target; ++i) step(*m);
        });
        ASSERT_GE(m->readLong(kPasses), target);
    }

    void setKnob(unsigned channel, uint16_t value) {
        knobs[channel] = value;
        m->setKnobInput(channel / 8, channel % 8, value);
    }

    void press(uint32_t row, uint32_t column, bool down) {
        m->setSwitchInput(row, column, down);
        const uint8_t bit = static_cast<uint8_t>(1u << column);
        rows[row] = down ? static_cast<uint8_t>(rows[row] | bit) : static_cast<uint8_t>(rows[row] & ~bit);
    }

    void expectReads() {
        for (unsigned s = 0; s < 9; ++s) {
            // Select 0 reads 0xFE before switches pull bits low; select 8 (G set) selects no row.
            const uint8_t base = s == 0 ? 0xFE : 0xFF;
            const uint8_t want = s < 7 ? static_cast<uint8_t>(base & ~rows[s]) : base;
            EXPECT_EQ(m->readByte(kPort6 + s), want) << "PORT6 select " << s;
        }
        for (unsigned ch = 0; ch < 32; ++ch) {
            EXPECT_EQ(m->readWord(kKnobs + 2 * ch), knobs[ch]) << "knob channel " << ch;
            EXPECT_EQ(m->readWord(kBoardAdc + 2 * ch), ch * 97 + 5) << "board converter channel " << ch;
        }
        for (unsigned t = 0; t < 8; ++t) {
            uint8_t want = 0;
            for (unsigned d = 0; d < 6; ++d)
                if (boardButtons.count(t * 6 + d)) want |= static_cast<uint8_t>(1u << d);
            EXPECT_EQ(m->readByte(kDLines + t), want) << "T-line " << t;
        }
    }

    std::unique_ptr<H8S2350Emulator> m;
    std::vector<LedEvent> leds;
    std::set<unsigned> boardButtons{2, 13, 30, 47};
    uint16_t knobs[32] = {};
    uint8_t rows[7] = {};
};

TEST_F(BoardPanelFirmware, HostSwitchesAndKnobsReachTheFirmwareAndItsLedsReachTheCallback) {
    for (unsigned ch = 0; ch < 32; ++ch) setKnob(ch, static_cast<uint16_t>(ch * 33));
    setKnob(31, 1023);
    press(2, 5, true);  // LED slot 11
    press(4, 0, true);  // LED slot 18
    press(0, 3, true);  // row 0 has no LEDs
    press(6, 7, true);  // column 7 has no LED
    runPasses(2);
    expectReads();
    const VQ4400::LEDColor lit{255, 0}, dark{0, 0};
    EXPECT_EQ(leds, (std::vector<LedEvent>{{11, lit}, {18, lit}}));

    leds.clear();
    press(2, 5, false);
    press(1, 0, true);  // LED slot 0
    setKnob(12, 777);
    setKnob(0, 1023);
    boardButtons = {0, 46};
    runPasses(2);
    expectReads();
    EXPECT_EQ(leds, (std::vector<LedEvent>{{0, lit}, {11, dark}}));

    leds.clear();
    runPasses(1);  // nothing changed: the matrix reports no LED
    EXPECT_TRUE(leds.empty());
}

}  // namespace
