/*
 * Drives the stub through its register file, its serial byte stream and its direct calls, and
 * checks both the state left behind and the text printed. Register writes, stream bytes and direct
 * LCD calls all end in the same two display lines and cursor. Knobs and switches are set by calls
 * and read back through registers, where a select or a refresh must come before the read. The
 * clock cases convert between seconds, clock bytes and a file image.
 */
#include "core/board/mp_stub.h"

#include "core/board/knob_map.h"
#include "core/board/lcd_controller.h"
#include "tests/support/text_search.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace mcu;

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The stub and everything it prints while a step runs.
struct Stub {
    // Construction prints too, so the stub is built inside a capture of its own; later captures
    // then hold only the text of their step.
    Stub() {
        CaptureStdout();
        stub = std::make_unique<MpStub>();
        construction = GetCapturedStdout();
    }
    // gtest allows one stdout capture at a time, so f must not call run again or build another
    // Stub. It must also return normally, because the capture ends only in the call after it.
    template <typename F>
    std::string run(F&& f) {
        CaptureStdout();
        f(*stub);
        return GetCapturedStdout();
    }
    // A pointer, so that the stub can be built after the capture has begun rather than with the
    // other members.
    std::unique_ptr<MpStub> stub;
    std::string construction;
};

using vq4k_test::contains;

TEST(MpStub, ConstructionBuildsTheKnobMappingAndPrintsItsLines) {
    Stub s;
    // The mapping's lines come before the stub's own, so the mapping must be built and reset
    // first.
    EXPECT_EQ(s.construction,
              "VQ4400 Knob Mapping reset to defaults\n"
              "VQ4400 Knob Mapping initialized (35 physical knobs)\n"
              "VQ4400 MP Stub initialized (CPU \u2192 MP \u2192 LCD architecture)\n");
    ASSERT_NE(s.stub->knobMapping(), nullptr);
}

TEST(MpStub, InitialRegisterFile) {
    Stub s;
    struct Case {
        std::uint8_t reg, value;
    };
    // The clock bytes start at midnight on 1 January, weekday 6, year 0, with bit 0 of the control
    // byte set. 0x5F, 0x70 and 0x00 lie outside 0x60 to 0x6F and read 0xFF.
    const Case cases[] = {{0x60, 0x00}, {0x61, 0x00}, {0x62, 0x00}, {0x63, 0x00}, {0x64, 0x00},
                          {0x65, 0x00}, {0x66, 0x00}, {0x67, 0xFF}, {0x68, 0},    {0x69, 0},
                          {0x6A, 0},    {0x6B, 6},    {0x6C, 1},    {0x6D, 1},    {0x6E, 0},
                          {0x6F, 0x01}, {0x5F, 0xFF}, {0x70, 0xFF}, {0x00, 0xFF}};
    for (const auto& c : cases) EXPECT_EQ(s.stub->readRegister(c.reg), c.value) << std::hex << int(c.reg);
    EXPECT_EQ(s.stub->getAdcValue(), 512);
}

TEST(MpStub, ClockRegistersRefuseOutOfRangeValues) {
    struct Case {
        std::uint8_t reg, value, stored;
        const char* line;
    };
    // A value out of range leaves the field reading its starting value: second 60 reads 0, weekday
    // 7 reads 6, day 32 reads 1. The year loses its top bit instead, so 0x85 reads 5 and prints as
    // 2005, and the control byte is stored as given.
    const Case cases[] = {
        {0x68, 59, 59, "[MP STUB] RTC Second: 59\n"},
        {0x68, 60, 0, "[MP STUB] RTC Second: 0\n"},
        {0x69, 60, 0, "[MP STUB] RTC Minute: 0\n"},
        {0x6A, 23, 23, "[MP STUB] RTC Hour: 23\n"},
        {0x6A, 24, 0, "[MP STUB] RTC Hour: 0\n"},
        {0x6B, 7, 6, "[MP STUB] RTC Weekday: 6\n"},
        {0x6B, 0, 0, "[MP STUB] RTC Weekday: 0\n"},
        {0x6C, 0, 1, "[MP STUB] RTC Day: 1\n"},
        {0x6C, 31, 31, "[MP STUB] RTC Day: 31\n"},
        {0x6C, 32, 1, "[MP STUB] RTC Day: 1\n"},
        {0x6D, 13, 1, "[MP STUB] RTC Month: 1\n"},
        {0x6D, 12, 12, "[MP STUB] RTC Month: 12\n"},
        {0x6E, 0x85, 5, "[MP STUB] RTC Year: 2005\n"},
        {0x6E, 26, 26, "[MP STUB] RTC Year: 2026\n"},
        {0x6F, 0xAB, 0xAB, "[MP STUB] RTC Control: 0xAB\n"},
    };
    for (const auto& c : cases) {
        // A fresh stub for each row keeps a value stored by an earlier row from hiding what a
        // refused one leaves behind.
        Stub s;
        EXPECT_EQ(s.run([&](MpStub& m) { m.writeRegister(c.reg, c.value); }), c.line);
        EXPECT_EQ(s.stub->readRegister(c.reg), c.stored);
    }
}

TEST(MpStub, ReadOnlyAndForeignRegistersIgnoreWrites) {
    Stub s;
    EXPECT_EQ(s.run([](MpStub& m) {
        for (std::uint8_t r : {0x62, 0x64, 0x65, 0x67, 0x5F, 0x70}) m.writeRegister(r, 0x12);
    }),
              "");
    EXPECT_EQ(s.stub->readRegister(0x64), 0x00);
    EXPECT_EQ(s.stub->readRegister(0x67), 0xFF);
}

TEST(MpStub, RegisterLcdPathFollowsRsAndStatusTurnsBusy) {
    Stub s;
    LcdController lcd;
    const std::string out = s.run([&](MpStub& m) {
        m.connectLcd(&lcd);
        m.writeRegister(0x61, 0xC2);  // RS clear: a command, cursor to line 2 position 2
        // Bit 0 of 0x60 is RS and applies to the bytes written to 0x61 after it, so it has to be
        // set before the two letters.
        m.writeRegister(0x60, 0x01);
        m.writeRegister(0x61, 'O');
        m.writeRegister(0x61, 'K');
    });
    EXPECT_TRUE(contains(out, "MP Stub: LCD display connected\n"));
    EXPECT_TRUE(contains(out, "[MP STUB] LCD Data: 0xC2 RS=0\n[MP STUB] Processing LCD COMMAND: 0xC2\n"));
    EXPECT_TRUE(contains(out, "[MP STUB] Processing LCD DATA: 0x4F\n"));
    EXPECT_TRUE(contains(out, "[MP STUB] Display lines: '' | '  OK'\n"));
    EXPECT_EQ(s.stub->readRegister(0x61), 'K');
    // The cells skipped by the cursor command are filled with spaces, hence the two before OK. The
    // stub's line ends at the last character written, while the LCD's line is cut to four
    // characters for the comparison.
    EXPECT_EQ(s.stub->line2(), "  OK");
    EXPECT_EQ(lcd.getLine(1).substr(0, 4), "  OK");
    EXPECT_TRUE(lcd.changed);

    // The cursor command and the letters have not raised the busy bit; Return Home below does.
    EXPECT_EQ(s.stub->readRegister(0x62), 0x00);
    s.run([](MpStub& m) {
        m.writeRegister(0x60, 0x00);
        m.writeRegister(0x61, 0x02);  // Return Home: busy
    });
    EXPECT_EQ(s.stub->readRegister(0x62), 0x80);
    // Busy lasts 1000 ticks and the ticks add up across calls: 999 leave it set and one more
    // clears it.
    s.run([](MpStub& m) { m.tick(999); });
    EXPECT_EQ(s.stub->readRegister(0x62), 0x80);
    s.run([](MpStub& m) { m.tick(1); });
    EXPECT_EQ(s.stub->readRegister(0x62), 0x00);
}

TEST(MpStub, StreamBytesClassifiedAsCommandsAddressesOrData) {
    Stub s;
    const std::string out = s.run([](MpStub& m) {
        // Three stream bytes are enough to switch the link mode when detection is on, so it is
        // turned off to keep the mode fixed.
        m.setAutoDetect(false);
        m.onSci1Byte(0xC5);
        m.onSci1Byte(0x41);
        m.onSci1Byte(0x38);  // a command, never the character '8'
    });
    EXPECT_TRUE(contains(out, "[SCI1\u2192MP] TX 0xC5 [state:CMD]\n[LCD] PANEL ADDRESS CMD 0xC5\n"));
    EXPECT_TRUE(contains(out, "[SCI1\u2192MP] TX 0x41 ('A') [state:CMD]\n[LCD] PANEL DATA 0x41 ('A')\n"));
    EXPECT_TRUE(contains(out, "[MP STUB] Writing to line 1 position 5\n"));
    // The state printed is the one left by the byte before: 0x38 shows DATA because 'A' was data,
    // although 0x38 itself is taken as a command.
    EXPECT_TRUE(contains(out, "[SCI1\u2192MP] TX 0x38 ('8') [state:DATA]\n[LCD] PANEL CMD 0x38\n"));
    EXPECT_EQ(s.stub->line2(), "     A");
    EXPECT_EQ(s.stub->line1(), "");
}

TEST(MpStub, StreamCursorCommands) {
    struct Case {
        std::uint8_t byte;
        std::uint8_t cursor;
    };
    // The cursor is one index over both 32-column lines: 0x80 to 0x9F give 0 to 31, and 0xC0 to
    // 0xDF give 32 to 63. 0xA5 and 0xE5 point past the end of a line and leave the cursor where it
    // was.
    const Case cases[] = {{0x85, 5}, {0x9F, 31}, {0xC0, 32}, {0xDF, 63}, {0xA5, 3}, {0xE5, 3}, {0x01, 0}};
    for (const auto& c : cases) {
        Stub s;
        s.run([&](MpStub& m) {
            m.setAutoDetect(false);
            // Starting at 3 tells an ignored address, which stays at 3, from a command that moves
            // the cursor to 0.
            m.onSci1Byte(0x83);
            m.onSci1Byte(c.byte);
        });
        EXPECT_EQ(s.stub->lcdCursor(), c.cursor) << std::hex << int(c.byte);
    }
}

TEST(MpStub, CursorWrapsFromTheEndOfLineTwo) {
    Stub s;
    s.run([](MpStub& m) {
        m.lcdCommand(0xDF);
        m.lcdData('z');
        m.lcdData(0x7F);
    });
    EXPECT_EQ(s.stub->lcdCursor(), 1);
    EXPECT_EQ(s.stub->line2().size(), 32u);
    EXPECT_EQ(s.stub->line2().back(), 'z');
    // 0x7F is not a printable character and is stored as a question mark.
    EXPECT_EQ(s.stub->line1(), "?");
}

TEST(MpStub, ClearDisplayEmptiesTheLines) {
    Stub s;
    LcdController lcd;
    s.run([&](MpStub& m) {
        m.connectLcd(&lcd);
        m.lcdData('a');
        m.lcdCommand(0x01);
    });
    EXPECT_EQ(s.stub->line1(), "");
    EXPECT_TRUE(s.stub->busy());
    EXPECT_EQ(lcd.getLine(0)[0], 'a');  // an empty line copies nothing over the LCD's cells
}

TEST(MpStub, LinkModeDetection) {
    Stub s;
    std::string out = s.run([](MpStub& m) {
        m.onGpioActivity();  // counts in GPIO mode too
        m.onSci1Byte('a');
        m.onSci1Byte('b');
        // Two stream bytes leave the mode alone; the third switches it.
        EXPECT_TRUE(m.gpioMode());
        m.onSci1Byte('c');
        EXPECT_FALSE(m.gpioMode());
    });
    EXPECT_TRUE(contains(out,
                         "[MP STUB] \xF0\x9F\x94\x84 Switched to Panel-MP mode (SCI communication detected)\n"
                         "[MP STUB] GPIO LCD adapter will be disabled\n"));
    out = s.run([](MpStub& m) {
        m.onGpioActivity();  // the earlier activity brings the count to 2
        EXPECT_TRUE(m.gpioMode());
        m.onSci1Byte('d');
        m.onSci1Byte('e');
        m.onSci1Byte('f');
        EXPECT_FALSE(m.gpioMode());
        m.onGpioActivity();  // the count restarted on entering GPIO mode: one is not enough
        EXPECT_FALSE(m.gpioMode());
        m.setAutoDetect(false);
        m.onGpioActivity();  // frozen: not counted
        EXPECT_FALSE(m.gpioMode());
        m.setAutoDetect(true);
        // Turning detection off and on keeps the count. It stood at 1 before the freeze, so this
        // call makes it 2 and the mode switches.
        m.onGpioActivity();
        EXPECT_TRUE(m.gpioMode());
    });
    EXPECT_TRUE(contains(out,
                         "[MP STUB] \xF0\x9F\x94\x84 Switched to GPIO mode (GPIO activity detected)\n"
                         "[MP STUB] Panel-MP SCI communication will be disabled\n"));
    EXPECT_TRUE(contains(out, "[MP STUB] Auto-detection disabled\n"));
}

TEST(MpStub, RepliesLeaveOldestFirst) {
    Stub s;
    std::uint8_t b = 0;
    EXPECT_FALSE(s.stub->popReply(b));
    s.stub->queueReply('Y');
    s.stub->queueReply(0x05);
    std::string out = s.run([&](MpStub& m) { EXPECT_TRUE(m.popReply(b)); });
    EXPECT_EQ(b, 'Y');
    EXPECT_EQ(out, "[MP\u2192SCI1] RX 0x59 ('Y')\n");
    out = s.run([&](MpStub& m) { EXPECT_TRUE(m.popReply(b)); });
    // The hex is not padded, so 0x05 prints as 0x5, and it has no character part because it is not
    // printable.
    EXPECT_EQ(out, "[MP\u2192SCI1] RX 0x5\n");
    EXPECT_FALSE(s.stub->popReply(b));
}

TEST(MpStub, AdcAndSwitchMultiplexers) {
    Stub s;
    s.stub->setKnob(7, 0x3FF);
    s.stub->setKnob(8, 0xFFFF);                             // 10 bits kept
    s.stub->setKnob(32, 100);                               // ignored
    // The top three bits of the value are dropped, so 0xE7 selects channel 7, just as 0x22 selects
    // channel 2 below.
    s.run([](MpStub& m) { m.writeRegister(0x63, 0xE7); });  // channel 7
    EXPECT_EQ(s.stub->adcChannel(), 7);
    // The 10-bit value is split over two registers, the low eight bits here and the high two in
    // 0x65: 0x3FF reads as 0xFF and 0x03.
    EXPECT_EQ(s.stub->readRegister(0x64), 0xFF);
    EXPECT_EQ(s.stub->readRegister(0x65), 0x03);
    EXPECT_EQ(s.stub->knob(8), 0x3FF);
    EXPECT_EQ(s.run([](MpStub& m) { m.selectAdcChannel(0x22); }), "[MP STUB] ADC Mux Channel set to: 2\n");
    EXPECT_EQ(s.stub->getAdcValue(), 512);

    s.stub->setSwitch(3, 6, true);
    s.stub->setSwitch(3, 1, true);
    s.stub->setSwitch(3, 1, false);
    s.stub->setSwitch(8, 0, true);                          // ignored
    EXPECT_EQ(s.stub->readRegister(0x67), 0xFF);            // only a refresh delivers the row
    s.run([](MpStub& m) { m.writeRegister(0x66, 0x0B); });  // row 3
    // A pressed switch reads as 0, so column 6 turns 0xFF into 0xBF. Column 1 was released again
    // and leaves no trace.
    EXPECT_EQ(s.stub->readRegister(0x67), 0xBF);
    s.stub->setSwitch(3, 0, true);
    // A tick refreshes the selected row as a write to 0x66 does; column 0 then clears bit 0 and
    // 0xBF becomes 0xBE.
    s.run([](MpStub& m) { m.tick(1); });
    EXPECT_EQ(s.stub->readRegister(0x67), 0xBE);
}

TEST(MpStub, KnobPositionsGoThroughTheMappingAndTheSelectedChannel) {
    Stub s;
    s.run([](MpStub& m) {
        m.selectAdcChannel(5);
        m.setKnobPosition(5, 127);
    });
    EXPECT_EQ(s.stub->getKnobPosition(5), 127);
    // Channel 5 is selected, so its position also reaches the converter, scaled from 0 to 127 up
    // to 10 bits: 127 gives 1023.
    EXPECT_EQ(s.stub->getAdcValue(), 1023);
    s.run([](MpStub& m) { m.setKnobPosition(5, 0x90); });  // bit 7 set: 127
    EXPECT_EQ(s.stub->getKnobPosition(5), 127);
    s.run([](MpStub& m) { m.setKnobPosition(6, 64); });  // not the selected channel
    // The raw value stays at its starting 512 because channel 5 is still selected; the new
    // position is kept in the mapping alone.
    EXPECT_EQ(s.stub->knob(6), 512);
    EXPECT_EQ(s.stub->getKnobPosition(6), 64);
    // The 35 knobs are numbered 0 to 34, so 35 does not exist and reads as 64.
    EXPECT_EQ(s.stub->getKnobPosition(35), 64);

    EXPECT_EQ(s.run([](MpStub& m) { m.setKnobMode(2); }), "[MP STUB] Knob mode changed to: 2\n");
    EXPECT_EQ(s.stub->getKnobMode(), 2);
    s.run([](MpStub& m) { m.setKnobPosition(20, 100); });
    EXPECT_EQ(s.stub->getKnobPosition(20), 100);
    EXPECT_EQ(s.stub->knobMapping()->getStep(4, 0), 100);
    // The 100 was stored as a step value in mode 2, so the same knob reads 0 once mode 0 is back.
    s.run([](MpStub& m) { m.setKnobMode(0); });
    EXPECT_EQ(s.stub->getKnobPosition(20), 0);
}

TEST(MpStub, ClockSeconds) {
    struct Case {
        std::uint32_t seconds;
        std::uint8_t second, minute, hour, weekday, day, month, year;
    };
    // Years have 365 days and months 30, with the month held at 12. Day 45 is 15 days into month
    // 2, so it is the 16th; day 360 would open a thirteenth month and reads as 1 December, just
    // like day 330. The weekday is the day count plus 6, modulo 7.
    const Case cases[] = {
        {0, 0, 0, 0, 6, 1, 1, 0},
        {86'400 * 360, 0, 0, 0, (360 + 6) % 7, 1, 12, 0},
        {86'400 * 330, 0, 0, 0, (330 + 6) % 7, 1, 12, 0},
        {86'400 * 364 + 3'661, 1, 1, 1, (364 + 6) % 7, 5, 12, 0},
        {31'536'000u * 26 + 86'400 * 45 + 59, 59, 0, 0, (365 * 26 + 45 + 6) % 7, 16, 2, 26},
    };
    for (const auto& c : cases) {
        Stub s;
        s.stub->setClockFromSeconds(c.seconds);
        const auto b = s.stub->clockBytes();
        EXPECT_EQ(b[0], c.second);
        EXPECT_EQ(b[1], c.minute);
        EXPECT_EQ(b[2], c.hour);
        EXPECT_EQ(b[3], c.weekday);
        EXPECT_EQ(b[4], c.day);
        EXPECT_EQ(b[5], c.month);
        EXPECT_EQ(b[6], c.year);
        EXPECT_EQ(b[7] & 1, 1);
    }
    Stub s;
    s.stub->setClockFromSeconds(0);
    EXPECT_EQ(s.stub->clockToSeconds(), 0u);
    // Within the first eleven months the two conversions agree.
    const std::uint32_t t = 31'536'000u * 3 + 86'400 * 100 + 3600 * 5 + 60 * 7 + 9;
    s.stub->setClockFromSeconds(t);
    EXPECT_EQ(s.stub->clockToSeconds(), t);
}

TEST(MpStub, ClockBuffersUseBytes4096To4103) {
    Stub s;
    std::vector<std::uint8_t> file(8192, 0);
    // The order is second, minute, hour, weekday, day, month, year, control, the same as registers
    // 0x68 to 0x6F.
    const std::uint8_t clock[8] = {30, 45, 12, 2, 24, 12, 26, 0x81};
    std::copy(clock, clock + 8, file.begin() + 4096);
    EXPECT_EQ(s.run([&](MpStub& m) { m.loadClock(file); }), "[MP STUB] RTC loaded from NVRAM: 2026-12-24 12:45:30\n");
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s.stub->readRegister(static_cast<std::uint8_t>(0x68 + i)), clock[i]);

    Stub fresh;
    // The last clock byte is at index 4103, so a file of 4103 bytes is one short, and loading it
    // prints and changes nothing.
    std::vector<std::uint8_t> shortFile(4103, 7);
    EXPECT_EQ(fresh.run([&](MpStub& m) { m.loadClock(shortFile); }), "");
    EXPECT_EQ(fresh.stub->readRegister(0x6C), 1);
    // Saving grows the buffer to 4096 + 8 = 4104 bytes and leaves the bytes before the clock as
    // they were.
    fresh.stub->saveClock(shortFile);
    ASSERT_EQ(shortFile.size(), 4104u);
    EXPECT_EQ(shortFile[4095], 7);
    EXPECT_EQ(std::vector<std::uint8_t>(shortFile.begin() + 4096, shortFile.end()),
              (std::vector<std::uint8_t>{0, 0, 0, 6, 1, 1, 0, 1}));
    std::vector<std::uint8_t> exact(4104, 0);
    exact[4096 + 4] = 9;
    exact[4096 + 5] = 3;
    fresh.run([&](MpStub& m) { m.loadClock(exact); });
    EXPECT_EQ(fresh.stub->readRegister(0x6C), 9);
}

TEST(MpStub, RegisterClassifiers) {
    for (int r = 0; r < 256; ++r) {
        const auto reg = static_cast<std::uint8_t>(r);
        // Adding the four answers counts how many classes claim an address, so an overlap shows as
        // 2 and a gap as 0.
        const int classes = MpStub::isLcdRegister(reg) + MpStub::isAdcRegister(reg) + MpStub::isSwitchRegister(reg) +
                            MpStub::isClockRegister(reg);
        EXPECT_EQ(classes, (r >= 0x60 && r <= 0x6F) ? 1 : 0) << r;
    }
    EXPECT_TRUE(MpStub::isLcdRegister(0x62));
    EXPECT_TRUE(MpStub::isAdcRegister(0x65));
    EXPECT_TRUE(MpStub::isSwitchRegister(0x67));
    EXPECT_TRUE(MpStub::isClockRegister(0x68));
}

}  // namespace
