/*
 * Exercises the LCD adapter through its several entry points: whole port-2 pin writes, writes to
 * memory-mapped addresses, plain port writes, and pins set directly followed by a bus cycle. On
 * the paths that latch, two nibbles, high one first, make one byte, and RS decides whether the
 * command or the data callback receives it. The tests record those bytes together with the log
 * lines and compare them with exact expectations. Time comes from a clock moved by hand, so busy
 * periods, the start-up read window and the auto-detect timeout can be checked right at their
 * boundaries.
 */
#include "core/board/gpio_lcd_adapter.h"
#include "core/board/lcd_controller.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace mcu;

namespace {

// A clock the test moves by hand; the adapter reads both its nanosecond and its
// millisecond time from it.
struct FakeClock {
    std::uint64_t ns = 0;
    // Both lambdas hold a pointer to this object, so it must stay in place while the adapter can
    // still ask for the time. The millisecond value is truncated: 9,999,999 ns reads as 9 ms.
    GpioLcdAdapter::Clock clock() {
        return {[this] { return ns; }, [this] { return static_cast<std::uint32_t>(ns / 1'000'000); }};
    }
};

// What the adapter hands on: each completed byte with its kind.
struct Delivered {
    bool data;
    std::uint8_t byte;
    // Lets the tests compare whole vectors, so a missing, extra, reordered or wrongly typed byte
    // fails in a single check.
    bool operator==(const Delivered&) const = default;
};

struct Recorder {
    std::vector<Delivered> bytes;
    std::vector<std::string> log;
    // The installed callbacks keep a pointer to this recorder, so it must not move or go away
    // while the adapter is being driven. The log callback is optional because installing one
    // changes what the adapter counts, not just what it reports.
    void attach(GpioLcdAdapter& a, bool withLog = true) {
        a.setCommandCallback([this](std::uint8_t b) { bytes.push_back({false, b}); });
        a.setDataCallback([this](std::uint8_t b) { bytes.push_back({true, b}); });
        if (withLog) a.setLogCallback([this](const char* line) { log.emplace_back(line); });
    }
    // Matches the whole line, including the trailing newline that the adapter puts in the text.
    bool logged(const std::string& line) const {
        for (const auto& l : log)
            if (l == line) return true;
        return false;
    }
};

// The port-2 writes a firmware makes to drive the display's 4-bit bus: DB4-DB7 on bits 0-3,
// E on bit 4, RW on bit 5, RS on bit 6. Each nibble is set up with E low, strobed high and
// taken low again.
class Port2Driver {
public:
    static constexpr std::uint8_t E = 0x10, RS = 0x40;
    void nibble(bool rs, std::uint8_t n) {
        // Bit 5 is left clear, so every strobe is a write cycle. Command nibble 3 becomes 0x03,
        // 0x13, 0x03, and data nibble 4 becomes 0x44, 0x54, 0x44. The nibble value is the same in
        // all three writes, so it is stable on either edge of E.
        const std::uint8_t base = static_cast<std::uint8_t>((rs ? RS : 0) | (n & 0x0F));
        writes.push_back(base);
        writes.push_back(base | E);
        writes.push_back(base);
    }
    void byte(bool rs, std::uint8_t b) {
        nibble(rs, b >> 4);
        nibble(rs, b & 0x0F);
    }
    void text(const char* s) {
        while (*s) byte(true, static_cast<std::uint8_t>(*s++));
    }
    // Nothing is sent from here; the test replays the list into the adapter and controls the time
    // between writes.
    std::vector<std::uint8_t> writes;
};

// The usual HD44780 power-on sequence into 4-bit mode, then two lines of text.
Port2Driver helloSequence() {
    Port2Driver fw;
    fw.nibble(false, 0x3);  // 8-bit interface, three times
    fw.nibble(false, 0x3);
    fw.nibble(false, 0x3);
    // This is the fourth single nibble, which makes their number even. With an odd number, the
    // high half of 0x28 would pair with a leftover nibble and every later byte would be shifted by
    // half.
    fw.nibble(false, 0x2);  // 4-bit interface
    fw.byte(false, 0x28);   // 4-bit, two lines, 5x8
    fw.byte(false, 0x0C);   // display on
    fw.byte(false, 0x01);   // clear
    fw.byte(false, 0x06);   // increment
    // Set DDRAM address 0, the start of the first line.
    fw.byte(false, 0x80);
    fw.text("HELLO VQ4400");
    // Set DDRAM address 0x40, where the second line starts on a two-line HD44780.
    fw.byte(false, 0xC0);
    fw.text("LINE TWO OK");
    return fw;
}

TEST(GpioLcdAdapter, FourBitInitAndTwoLinesThroughPort2PinWrites) {
    FakeClock clk;
    GpioLcdAdapter adapter(clk.clock());
    Recorder rec;
    rec.attach(adapter, false);
    LcdController lcd;
    // Takes the place of the recorder's command callback, so each byte is recorded once and also
    // reaches the display model. If both callbacks ran, the comparison below would see duplicates.
    adapter.setCommandCallback([&](std::uint8_t b) {
        rec.bytes.push_back({false, b});
        lcd.write(false, b);
    });
    adapter.setDataCallback([&](std::uint8_t b) {
        rec.bytes.push_back({true, b});
        lcd.write(true, b);
    });

    testing::internal::CaptureStdout();
    for (std::uint8_t w : helloSequence().writes) {
        adapter.writePins(w);
        // At 50 µs per write, the byte after Clear Display is complete 300 µs later, well inside
        // the 1.6 ms busy time. It is still expected in the output, so delivery does not wait for
        // the busy period to end.
        clk.ns += 50'000;
    }
    testing::internal::GetCapturedStdout();

    // The adapter pairs every two strobes, so the three 8-bit-mode nibbles and the switch
    // to 4 bits reach the display as 0x33 and 0x32.
    std::vector<Delivered> expected = {{false, 0x33}, {false, 0x32}, {false, 0x28}, {false, 0x0C},
                                       {false, 0x01}, {false, 0x06}, {false, 0x80}};
    for (char c : std::string("HELLO VQ4400")) expected.push_back({true, static_cast<std::uint8_t>(c)});
    expected.push_back({false, 0xC0});
    for (char c : std::string("LINE TWO OK")) expected.push_back({true, static_cast<std::uint8_t>(c)});
    EXPECT_EQ(rec.bytes, expected);

    // A line comes back padded with spaces to 20 characters: 12 of text and 8 blanks here.
    EXPECT_EQ(lcd.getLine(0), "HELLO VQ4400        ");
    EXPECT_EQ(lcd.getLine(1), "LINE TWO OK         ");
    // All strobes were used up in pairs, so no half byte is left to spoil the next one.
    EXPECT_FALSE(adapter.highNibbleHeld());
}

TEST(GpioLcdAdapter, PinWriteLatchesOnTheFallingEdge) {
    FakeClock clk;
    GpioLcdAdapter adapter(clk.clock());
    Recorder rec;
    rec.attach(adapter);
    int activity = 0;
    adapter.setActivityCallback([&] { ++activity; });
    adapter.writePins(0x13);  // E rises with nibble 3: nothing yet
    EXPECT_FALSE(adapter.highNibbleHeld());
    adapter.writePins(0x03);  // E falls: high nibble
    EXPECT_TRUE(adapter.highNibbleHeld());
    EXPECT_TRUE(rec.logged("[LCD-ADAPTER] 4-bit: Got HIGH nibble 0x30, waiting for LOW nibble\n"));
    // The second strobe carries nibble 8; its falling edge on the next write completes 0x38.
    adapter.writePins(0x18);
    adapter.writePins(0x08);
    EXPECT_EQ(rec.bytes, (std::vector<Delivered>{{false, 0x38}}));
    EXPECT_TRUE(rec.logged("[LCD-ADAPTER] 4-bit: Combined byte 0x38 (hi=0x3 lo=0x8) RS=0 RW=0\n"));
    EXPECT_TRUE(rec.logged("[LCD-ADAPTER] CMD  0x38 - busy for 40\u00B5s\n"));
    // Activity is reported for every pin write, including those where E rises and nothing is
    // latched.
    EXPECT_EQ(activity, 4);
    // The trace also has one entry per pin write rather than one per byte, and it keeps the raw
    // value written.
    ASSERT_EQ(adapter.busTrace().size(), 4u);
    EXPECT_EQ(adapter.busTrace()[0].kind, 'W');
    EXPECT_EQ(adapter.busTrace()[0].port, 0x61);
    EXPECT_EQ(adapter.busTrace()[0].value, 0x13);
    EXPECT_EQ(adapter.busTrace()[0].flags, 0x04);  // E
}

TEST(GpioLcdAdapter, AddressWriteLatchesOnTheRisingEdge) {
    FakeClock clk;
    GpioLcdAdapter adapter(clk.clock());
    Recorder rec;
    rec.attach(adapter);
    testing::internal::CaptureStdout();
    // Data byte 'A' = 0x41: DB4 rides on the control port's bit 7, DB5-DB7 on the data port.
    auto nibble = [&](std::uint8_t n) {
        // The order matters because the nibble is taken when E rises: DB5-DB7 must already be in
        // place, and E must first go low or the second nibble would see no new edge. Nibble 4 is
        // written as 0x02, 0x10, 0x50 and nibble 1 as 0x00, 0x90, 0xD0.
        adapter.writeAddress(0xFF0064, static_cast<std::uint8_t>((n >> 1) & 0x07));
        adapter.writeAddress(0xFF0060, static_cast<std::uint8_t>(0x10 | ((n & 1) << 7)));         // RS, E low
        adapter.writeAddress(0xFF0060, static_cast<std::uint8_t>(0x10 | 0x40 | ((n & 1) << 7)));  // E high
    };
    nibble(0x4);
    EXPECT_TRUE(adapter.highNibbleHeld());
    nibble(0x1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rec.bytes, (std::vector<Delivered>{{true, 0x41}}));
    EXPECT_NE(out.find("[LCD-WRITE] Address=0xFF0060 Value=0x50 - Firmware writing to LCD port!\n"), std::string::npos);
    EXPECT_TRUE(rec.logged("[LCD-ADAPTER-NEW] writeAddress: addr=0xFF0064 port4=0 port5=1\n"));
    EXPECT_TRUE(rec.logged("[LCD-ADAPTER] DATA 0x41 - busy for 40\u00B5s\n"));
    EXPECT_EQ(adapter.readStatus(true), 0x41);  // the data byte is readable once
    EXPECT_EQ(adapter.readStatus(true), 0x00);
    // Address writes are traced under the low byte of the address, whereas a read of this same
    // address is traced as port 4.
    EXPECT_EQ(adapter.busTrace().back().port, 0x60);
}

TEST(GpioLcdAdapter, PortWritesSetPinsButNeverRunABusCycle) {
    FakeClock clk;
    GpioLcdAdapter adapter(clk.clock());
    Recorder rec;
    rec.attach(adapter);
    testing::internal::CaptureStderr();
    adapter.writePort(4, 0x50);  // RS, E
    // E falls here and rises again on the next write. Those edges would latch a nibble through
    // writePins or writeAddress, but a port write only updates the pins.
    adapter.writePort(4, 0x10);
    adapter.writePort(4, 0x50);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(rec.bytes.empty());
    EXPECT_FALSE(adapter.highNibbleHeld());
    EXPECT_NE(err.find("[LCD-PORT] write port=4 val=0x50\n"), std::string::npos);
    EXPECT_TRUE(rec.logged("[LCD-ADAPTER] CTRL WRITE Port 4: value=0x50 RS=1 RW=0 E=1 DB4=0\n"));
    EXPECT_TRUE(adapter.rs());
    EXPECT_TRUE(adapter.e());
}

TEST(GpioLcdAdapter, BusyTimesOfCommandsAndData) {
    struct Case {
        bool rs;
        std::uint8_t byte;
        std::uint64_t busyNs;
    };
    // The last row repeats the Clear Display value with RS high: as data it takes 40 µs, so the
    // long time depends on RS as well as on the byte.
    const Case cases[] = {{false, 0x38, 40'000},
                          {false, 0x01, 1'600'000},
                          {false, 0x02, 1'600'000},
                          {false, 0x80, 40'000},
                          {true, 0x01, 40'000}};
    for (const auto& c : cases) {
        FakeClock clk;
        // Starting away from zero shows that the busy period is measured from the moment the byte
        // completes.
        clk.ns = 5'000'000;
        GpioLcdAdapter adapter(clk.clock());
        adapter.setPinsFromPort2(static_cast<std::uint8_t>((c.rs ? 0x40 : 0) | (c.byte >> 4)));
        adapter.busCycle(c.rs, false);
        adapter.setPinsFromPort2(static_cast<std::uint8_t>((c.rs ? 0x40 : 0) | (c.byte & 0x0F)));
        adapter.busCycle(c.rs, false);
        // Checks the last busy nanosecond and then the first free one. For 0x38, completed at
        // 5,000,000 ns, those are 5,039,999 and 5,040,000. The reads are masked to bit 7 because
        // the lower bits hold a counter that moves between reads.
        clk.ns += c.busyNs - 1;
        EXPECT_EQ(adapter.readStatus(false) & 0x80, 0x80) << int(c.byte);
        clk.ns += 1;
        EXPECT_EQ(adapter.readStatus(false) & 0x80, 0x00) << int(c.byte);
    }
}

TEST(GpioLcdAdapter, BusCycleWithoutPinChangeDoesNothing) {
    FakeClock clk;
    GpioLcdAdapter adapter(clk.clock());
    Recorder rec;
    rec.attach(adapter);
    // No pins have been set since construction, so this cycle must not take the idle pin levels as
    // a high nibble.
    adapter.busCycle(false, false);
    EXPECT_FALSE(adapter.highNibbleHeld());
    adapter.setPinsFromPort2(0x03);
    adapter.busCycle(false, false);
    adapter.setPinsFromPort2(0x08);
    adapter.busCycle(false, true);  // a read cycle completes the byte but delivers nothing
    EXPECT_TRUE(rec.bytes.empty());
    EXPECT_TRUE(rec.logged("[LCD-ADAPTER] READ cycle (BF=0)\n"));
    EXPECT_FALSE(adapter.pinsChanged());
    // Although no callback ran, the byte assembled from nibbles 3 and 8 is kept for a data read.
    EXPECT_EQ(adapter.readStatus(true), 0x38);
}

TEST(GpioLcdAdapter, PseudoAddressCounterStepsOnlyWhenNotBusyAndWraps) {
    FakeClock clk;
    GpioLcdAdapter adapter(clk.clock());
    Recorder rec;
    rec.attach(adapter);
    EXPECT_EQ(adapter.readStatus(false), 0x01);
    EXPECT_EQ(adapter.busyFlagReads(), 1u);
    EXPECT_TRUE(rec.logged("[LCD-ADAPTER] Busy flag read: BF=0 AC=0x01\n"));
    adapter.setPinsFromPort2(0x00);
    adapter.busCycle(false, false);
    adapter.setPinsFromPort2(0x01);
    adapter.busCycle(false, false);  // Clear Display: busy for 1.6 ms
    // Bit 7 is the busy flag and the low seven bits are the counter, which stays at 1 for as long
    // as the display is busy.
    EXPECT_EQ(adapter.readStatus(false), 0x81);
    EXPECT_EQ(adapter.readStatus(false), 0x81);
    clk.ns += 1'600'000;
    for (int i = 2; i <= 0x7F; ++i) EXPECT_EQ(adapter.readStatus(false), i);
    // The counter has seven bits, so 0x7F is followed by 0 and never spills into the busy flag.
    EXPECT_EQ(adapter.readStatus(false), 0x00);
    int busyLines = 0;
    // rfind with position 0 is a starts-with test. The loop counts these lines among the 130
    // status reads made above.
    for (const auto& l : rec.log) busyLines += l.rfind("[LCD-ADAPTER] Busy flag read:", 0) == 0;
    EXPECT_EQ(busyLines, 10);  // only the first ten reads log
}

TEST(GpioLcdAdapter, StatusReadsCountOnlyWithALogCallback) {
    FakeClock clk;
    GpioLcdAdapter adapter(clk.clock());
    adapter.readStatus(false);
    // Two reads leave the count at zero here, while the same call with a log callback installed
    // counts from the first read.
    adapter.readStatus(false);
    EXPECT_EQ(adapter.busyFlagReads(), 0u);
}

TEST(GpioLcdAdapter, AddressReadsAnswerZeroDuringTheStartUpWindow) {
    FakeClock clk;
    GpioLcdAdapter adapter(clk.clock());
    Recorder rec;
    rec.attach(adapter);
    // Sets RS, RW, E and DB4, so the zeros below come from the start-up window and not from idle
    // pins.
    adapter.setControlPins(0xF0);
    EXPECT_EQ(adapter.readAddress(0xFF0060), 0);
    // One nanosecond short of 10 ms the window still applies; the single step further down ends
    // it.
    clk.ns += 9'999'999;
    EXPECT_EQ(adapter.readAddress(0xFF0054), 0);
    EXPECT_EQ(adapter.readAddress(0xFF0070), 0);
    EXPECT_EQ(adapter.busyFlagReads(), 3u);
    EXPECT_TRUE(rec.logged("[LCD-ADAPTER] BOOTSTRAP BF=0 (read #2, port=0x05)\n"));
    EXPECT_TRUE(rec.logged("[LCD-ADAPTER] BOOTSTRAP BF=0 (read #3, port=0x70)\n"));
    // Reads answered by the window are counted and logged but leave no trace entry.
    EXPECT_TRUE(adapter.busTrace().empty());

    clk.ns += 1;
    adapter.setControlPins(0xD0);  // RS, E, DB4: a control read
    EXPECT_EQ(adapter.readAddress(0xFF0050), 0xD0);
    EXPECT_EQ(adapter.busyFlagReads(), 4u);
    adapter.setControlPins(0x60);  // RW and E with RS low: the busy flag
    EXPECT_EQ(adapter.readAddress(0xFF0060), 0);
    EXPECT_TRUE(rec.logged("[LCD-ADAPTER] BF read on Port 4: status=0x00 (BF=0)\n"));
    adapter.setControlPins(0xB0);  // RS, RW, DB4
    adapter.setDataPins(0x05);     // DB5, DB7
    // DB4 comes from the control pins as bit 0, and DB5 and DB7 from the data pins as bits 1 and
    // 3: 1 + 2 + 8 = 0x0B.
    EXPECT_EQ(adapter.readAddress(0xFF0064), 0x0B);
    EXPECT_EQ(adapter.readStatus(true), 0x0B);
    EXPECT_EQ(adapter.readAddress(0xFF0070), 0);
    // One entry for each of the four address reads since the window closed; the readStatus call in
    // between adds none.
    ASSERT_EQ(adapter.busTrace().size(), 4u);
    EXPECT_EQ(adapter.busTrace()[0].port, 4);
    EXPECT_EQ(adapter.busTrace()[2].port, 5);
    EXPECT_EQ(adapter.busTrace()[3].port, 0x70);
}

TEST(GpioLcdAdapter, PortReadLayoutsAfterTheStartUpWindow) {
    FakeClock clk;
    GpioLcdAdapter adapter(clk.clock());
    EXPECT_EQ(adapter.readPort(4), 0);  // opens the window
    clk.ns = 10'000'000;
    adapter.setControlPins(0x00);
    adapter.writePort(5, 0x07);
    // DB5-DB7 were written on bits 0-2; the read returns DB4-DB7 on bits 0-3.
    EXPECT_EQ(adapter.readPort(5), 0x0E);
    adapter.setControlPins(0x90);  // RS, DB4
    EXPECT_EQ(adapter.readPort(4), 0x90);
    // Same data pins as before, but DB4 is now high and fills bit 0, turning 0x0E into 0x0F.
    EXPECT_EQ(adapter.readPort(5), 0x0F);
    EXPECT_EQ(adapter.readPort(6), 0);
    adapter.setControlPins(0x60);
    EXPECT_EQ(adapter.readPort(4), 0);
    // Just one of the six port reads in this test is counted, and that happens without a log
    // callback, unlike in readStatus.
    EXPECT_EQ(adapter.busyFlagReads(), 1u);
    EXPECT_TRUE(adapter.isStatusRead());
}

TEST(GpioLcdAdapter, LogLinesNeedALogCallback) {
    FakeClock clk;
    GpioLcdAdapter adapter(clk.clock());
    std::vector<Delivered> bytes;
    adapter.setCommandCallback([&](std::uint8_t b) { bytes.push_back({false, b}); });
    testing::internal::CaptureStdout();
    adapter.writePins(0x10);
    adapter.writePins(0x00);
    adapter.writePins(0x11);
    adapter.writePins(0x01);
    // With no log callback the adapter stays silent instead of falling back to stdout, yet the two
    // strobes still deliver their byte.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(bytes, (std::vector<Delivered>{{false, 0x01}}));
}

TEST(GpioLcdAdapter, TraceStopsAt512Entries) {
    FakeClock clk;
    GpioLcdAdapter adapter(clk.clock());
    for (int i = 0; i < 600; ++i) {
        // Write number i happens at i ms, so an entry's time tells which write it came from.
        clk.ns = static_cast<std::uint64_t>(i) * 1'000'000;
        adapter.writePins(static_cast<std::uint8_t>(i & 0x0F));
    }
    ASSERT_EQ(adapter.busTrace().size(), GpioLcdAdapter::kTraceCapacity);
    // The last entry is write 511, so the trace keeps the earliest 512 writes and drops the later
    // ones instead of overwriting old entries.
    EXPECT_EQ(adapter.busTrace().back().time, 511u);
    EXPECT_EQ(adapter.busTrace().back().value, 511 & 0x0F);
}

TEST(GpioLcdAdapter, DeliverEntriesSkipMissingCallbacks) {
    GpioLcdAdapter adapter;
    adapter.deliverCommand(0x01);  // nothing installed: no effect
    std::vector<Delivered> bytes;
    adapter.setDataCallback([&](std::uint8_t b) { bytes.push_back({true, b}); });
    adapter.deliverData('x');
    // Only the data callback is installed, so this command is dropped and not passed to the other
    // callback.
    adapter.deliverCommand(0x80);
    EXPECT_EQ(bytes, (std::vector<Delivered>{{true, 'x'}}));
}

TEST(GpioLcdAdapter, AutoDetectTimeout) {
    FakeClock clk;
    GpioLcdAdapter adapter(clk.clock());
    Recorder rec;
    rec.attach(adapter);
    // Without auto-detection enabled there is no deadline, so nothing can time out.
    EXPECT_FALSE(adapter.autoDetectTimedOut());
    clk.ns = 3'000'000;
    adapter.enableAutoDetect(5);
    EXPECT_TRUE(rec.logged("[LCD-ADAPTER] Auto-detection enabled: timeout=5 ms\n"));
    EXPECT_TRUE(adapter.isAutoDetectEnabled());
    clk.ns = 8'000'000;
    // The timeout runs from the enabling at 3 ms, so 8 ms is exactly 5 ms later, and the limit has
    // to be exceeded.
    EXPECT_FALSE(adapter.autoDetectTimedOut());  // exactly the timeout: not yet
    clk.ns = 9'000'000;
    EXPECT_TRUE(adapter.autoDetectTimedOut());
    // Activity clears the timed-out state even though the clock has not moved.
    adapter.noteActivity();
    EXPECT_FALSE(adapter.autoDetectTimedOut());
}

}  // namespace
