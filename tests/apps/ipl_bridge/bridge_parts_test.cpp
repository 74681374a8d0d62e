// The bridge's command line and its filter of the firmware's MIDI OUT.
#include <gtest/gtest.h>

#include "apps/ipl_bridge/bridge_options.h"
#include "apps/ipl_bridge/sysex_out_filter.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace ipl_bridge;

// Parsing does not stop at the first mistake: in the row with a stray 'x', the --in after it is
// still read. Only the first mistake is reported, though. After '--sec' the lone '5' goes
// unmentioned, and a bad --secs value hides a final --image that has no value.
TEST(BridgeOptions, ParsesInAnyOrderAndRefusesWhatItDoesNotKnow) {
    struct Case {
        std::vector<std::string> args;
        BridgeOptions want;
    };
    // Expected options are filled in by position, so a field added to BridgeOptions or moved there
    // shifts these rows. A refused --secs leaves the run time at its default of 1e9. The last row
    // shows that a value is taken whatever it looks like: '--in' after --image becomes the image
    // name.
    const Case cases[] = {
        {{"--image", "w.bin", "--in", "A", "--out", "B"}, {"w.bin", "A", "B", false, 1e9, false, ""}},
        {{"--normal", "--out", "B", "--secs", "2.5", "--in", "A", "--image", "w"},
         {"w", "A", "B", true, 2.5, false, ""}},
        {{"--normal", "--out", "B", "x", "--in", "A"}, {"", "A", "B", true, 1e9, false, "unknown argument 'x'"}},
        {{"--image", "w", "--sec", "5"}, {"w", "", "", false, 1e9, false, "unknown argument '--sec'"}},
        // A run time is a number of seconds, 0 or more, and nothing else.
        {{"--secs", "abc", "--image"},
         {"", "", "", false, 1e9, false, "--secs needs a number of seconds, 0 or more, not 'abc'"}},
        {{"--secs", "-5"}, {"", "", "", false, 1e9, false, "--secs needs a number of seconds, 0 or more, not '-5'"}},
        {{"--secs", "5s"}, {"", "", "", false, 1e9, false, "--secs needs a number of seconds, 0 or more, not '5s'"}},
        {{"--secs", ""}, {"", "", "", false, 1e9, false, "--secs needs a number of seconds, 0 or more, not ''"}},
        {{"--secs", " 5"}, {"", "", "", false, 1e9, false, "--secs needs a number of seconds, 0 or more, not ' 5'"}},
        {{"--secs", "nan"}, {"", "", "", false, 1e9, false, "--secs needs a number of seconds, 0 or more, not 'nan'"}},
        {{"--secs", "inf"}, {"", "", "", false, 1e9, false, "--secs needs a number of seconds, 0 or more, not 'inf'"}},
        {{"--secs", "1e3"}, {"", "", "", false, 1000, false, ""}},
        {{"--secs", "0"}, {"", "", "", false, 0, false, ""}},
        {{"--secs", "0.25"}, {"", "", "", false, 0.25, false, ""}},
        {{"--in", "My Port 1", "--secs"}, {"", "My Port 1", "", false, 1e9, false, "option --secs needs a value"}},
        {{"--image", "--in"}, {"--in", "", "", false, 1e9, false, ""}},
    };
    for (const Case& c : cases) {
        const BridgeOptions o = parseBridgeOptions(c.args);
        EXPECT_EQ(o.image, c.want.image);
        EXPECT_EQ(o.input, c.want.input);
        EXPECT_EQ(o.output, c.want.output);
        EXPECT_EQ(o.normal, c.want.normal);
        EXPECT_EQ(o.secs, c.want.secs);
        EXPECT_EQ(o.error, c.want.error);
    }
    // Seconds become passes of one millisecond: 2.5 gives 2500. A negative time is held at 0
    // instead of wrapping to a huge unsigned count, and the default 1e9 seconds gives 10^12
    // passes, which needs more than 32 bits.
    EXPECT_EQ(runLengthOf(2.5), 2500u);
    EXPECT_EQ(runLengthOf(0), 0u);
    EXPECT_EQ(runLengthOf(-1), 0u);
    EXPECT_EQ(runLengthOf(1e9), 1000000000000ull);
}

TEST(SysexOutFilter, PassesWholeSystemExclusiveMessagesOnly) {
    struct Case {
        const char* name;
        Bytes in;
        std::vector<Bytes> out;
    };
    // A new 0xF0 throws away what was collected before it, and bytes outside a message vanish, a
    // stray 0xF7 included. Real-time bytes (0xF8, 0xFE) are taken out without ending the message
    // around them.
    const Case cases[] = {
        {"real time inside", {0xF0, 0x42, 0xF8, 0x23, 0xF7}, {{0xF0, 0x42, 0x23, 0xF7}}},
        {"a note", {0x90, 0x3C, 0x7F}, {}},
        {"restarted", {0xF0, 0x01, 0xF0, 0x02, 0xF7}, {{0xF0, 0x02, 0xF7}}},
        {"stray end", {0xF7, 0x10, 0xF0, 0xF7}, {{0xF0, 0xF7}}},
        {"two, with a clock between",
         {0xF0, 0x01, 0xF7, 0xF8, 0xFE, 0xF0, 0x02, 0xF7},
         {{0xF0, 0x01, 0xF7}, {0xF0, 0x02, 0xF7}}},
        {"left open", {0xF0, 0x01, 0x02}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh filter for each case, since a message left open would carry over into the next
        // one.
        SysexOutFilter f;
        std::vector<Bytes> got;
        for (uint8_t b : c.in) f.feed(b, [&](const Bytes& m) { got.push_back(m); });
        EXPECT_EQ(got, c.out);
    }
    SysexOutFilter f;
    std::vector<Bytes> got;
    Bytes big{0xF0};
    // The resize counts the 0xF0 already there, so the message is 40000 bytes and then the closing
    // 0xF7. The fill byte must stay below 0x80 to count as data.
    big.resize(40000, 0x11);
    big.push_back(0xF7);
    for (uint8_t b : big) f.feed(b, [&](const Bytes& m) { got.push_back(m); });
    EXPECT_EQ(got, std::vector<Bytes>{big}) << "no length limit";
}

}  // namespace
