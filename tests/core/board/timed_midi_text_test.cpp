// Timed MIDI text ("seconds:hex bytes;..."), as the MIDI-in schedule and the offline render read it.
#include <gtest/gtest.h>

#include "core/board/timed_midi_text.h"

namespace {

using mcu::parseTimedMidiText;
using Status = mcu::TimedMidiEntry::Status;

TEST(TimedMidiText, Entries) {
    struct Case {
        const char* text;
        Status status;
        double seconds;
        std::vector<uint8_t> bytes;
        // Set when characters follow the number that was read as the time: "1.5x" still gives 1.5
        // and Ok, so this flag is the sole sign of the stray "x".
        bool timeHasMore;
        // The text from the first byte that did not parse to the end of the entry: "90 4 64" keeps
        // 0x90 and reports "4 64", the well-formed 64 included.
        const char* badBytes;
    };
    const Case cases[] = {
        {"0.5:90 45 64", Status::Ok, 0.5, {0x90, 0x45, 0x64}, false, ""},
        {"2:f8", Status::Ok, 2, {0xF8}, false, ""},
        {"1:9045 64", Status::Ok, 1, {0x90, 0x45, 0x64}, false, ""},
        {"1:", Status::Ok, 1, {}, false, ""},
        {"1.5x:80", Status::Ok, 1.5, {0x80}, true, ""},
        {"90 45 64", Status::NoColon, 0, {}, false, ""},
        {"soon:90", Status::BadTime, 0, {}, false, ""},
        {"-1:90", Status::BadTime, -1, {}, false, ""},
        {"1:90 4 64", Status::BadBytes, 1, {0x90}, false, "4 64"},
        {"1:90 zz", Status::BadBytes, 1, {0x90}, false, "zz"},
    };
    for (const Case& c : cases) {
        const auto entries = parseTimedMidiText(c.text);
        ASSERT_EQ(entries.size(), 1u) << c.text;
        const auto& e = entries[0];
        EXPECT_EQ(e.status, c.status) << c.text;
        EXPECT_EQ(e.text, c.text);
        // Without a colon there is no time to compare, so the 0 in that row is a filler. "-1" is a
        // BadTime too, yet its parsed value is still checked.
        if (c.status != Status::NoColon) {
            EXPECT_DOUBLE_EQ(e.seconds, c.seconds) << c.text;
        }
        EXPECT_EQ(e.bytes, c.bytes) << c.text;
        EXPECT_EQ(e.timeHasMore, c.timeHasMore) << c.text;
        EXPECT_EQ(e.badBytes, c.badBytes) << c.text;
    }
}

// The blank piece between two semicolons and the empty one after the last give no entry, so two
// remain. "1:" differs: it has a time, and counts as an entry without bytes.
TEST(TimedMidiText, SeparatorsAndBlankEntries) {
    const auto entries = parseTimedMidiText("0.1:90 3C 40; ;0.2:80 3C 00;");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[1].seconds, 0.2);
    EXPECT_TRUE(parseTimedMidiText("").empty());
    EXPECT_EQ(mcu::hexDigitValue('f'), 15);
    EXPECT_EQ(mcu::hexDigitValue('G'), -1);
}

}  // namespace
