// The panel-stream bridge: classification of queued bytes into LCD instructions and
// characters, the unknown-frame report, and the 5 ms pause before a queue is classified.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/panel_mp_bridge.h"

namespace {

struct Recorder {
    std::string calls;  // C<hex> command, D<char> character, F frame, L<text> log
    void install(PanelMpBridge& b) {
        b.hooks.lcdCommand = [this](uint8_t c) {
            char t[8];
            std::snprintf(t, sizeof t, "C%02X ", c);
            calls += t;
        };
        b.hooks.lcdCharacter = [this](uint8_t c) { calls += std::string("D") + static_cast<char>(c) + " "; };
        b.hooks.frame = [this] { calls += "F "; };
        b.hooks.log = [this](const char* t) { calls += std::string("L") + t; };
    }
};

TEST(PanelMpBridge, ByteClasses) {
    for (int b = 0; b < 256; ++b) {
        const bool command = b == 0x01 || b == 0x06 || b == 0x0C || b == 0x38 || b >= 0x80;
        EXPECT_EQ(isLcdCommandByte(static_cast<uint8_t>(b)), command) << b;
        EXPECT_EQ(isPrintableLcdChar(static_cast<uint8_t>(b)), b >= 0x20 && b <= 0x7E) << b;
    }
}

TEST(PanelMpBridge, QueuesAreClassified) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string calls;
    };
    const Case cases[] = {
        {"text after a clear", {0x01, 'H', 'i'}, "C01 F DH F Di F "},
        {"DDRAM address and entry mode", {0x80, 0x06, 0xC0, 'x'}, "C80 F C06 F CC0 F Dx F "},
        {"other bytes are skipped", {0x00, 'A', 0x1F, 0x02, 0x7F, '~'}, "DA F D~ F "},
        {"'8' is 0x38, the Function Set instruction", {'8', '9'}, "C38 F D9 F "},
        {"only zero bytes", {0x00, 0x00, 0x00}, "L[MP] Unk frame 3B\n"},
    };
    for (const Case& c : cases) {
        PanelMpBridge bridge;
        Recorder r;
        r.install(bridge);
        bridge.queueBytesAt(c.bytes.data(), c.bytes.size(), 0);
        bridge.flushStream();
        EXPECT_EQ(r.calls, c.calls) << c.name;
        EXPECT_EQ(bridge.queued(), 0u) << c.name;
    }
}

TEST(PanelMpBridge, WithoutHooksNothingHappens) {
    PanelMpBridge bridge;
    const uint8_t bytes[] = {0x01, 'A', 0x00};
    bridge.queueBytesAt(bytes, sizeof bytes, 0);
    bridge.flushStream();
    EXPECT_EQ(bridge.queued(), 0u);
}

// The queue waits until 5 whole milliseconds have passed since its last byte.
TEST(PanelMpBridge, PollWaitsForAPauseInTheStream) {
    PanelMpBridge bridge;
    Recorder r;
    r.install(bridge);
    const uint8_t a[] = {'A'}, b[] = {'B'};
    const int64_t ms = 1000000;
    bridge.queueBytesAt(a, 1, 100 * ms);
    bridge.pollStreamAt(104 * ms);
    bridge.queueBytesAt(b, 1, 104 * ms);
    bridge.pollStreamAt(108 * ms + ms - 1);  // 4.999 ms after B: not yet
    EXPECT_EQ(r.calls, "");
    EXPECT_EQ(bridge.queued(), 2u);
    bridge.pollStreamAt(109 * ms);
    EXPECT_EQ(r.calls, "DA F DB F ");
    EXPECT_EQ(bridge.queued(), 0u);
    bridge.pollStreamAt(200 * ms);  // an empty queue reports nothing
    EXPECT_EQ(r.calls, "DA F DB F ");
}

// A hook that queues more bytes while the queue is classified does not lose them.
TEST(PanelMpBridge, BytesQueuedByAHookWait) {
    PanelMpBridge bridge;
    std::string seen;
    bridge.hooks.lcdCharacter = [&](uint8_t c) {
        seen += static_cast<char>(c);
        if (c == 'A') {
            const uint8_t more[] = {'Z'};
            bridge.queueBytesAt(more, 1, 0);
        }
    };
    const uint8_t bytes[] = {'A', 'B'};
    bridge.queueBytesAt(bytes, 2, 0);
    bridge.flushStream();
    EXPECT_EQ(seen, "AB");
    EXPECT_EQ(bridge.queued(), 1u);
    bridge.flushStream();
    EXPECT_EQ(seen, "ABZ");
}

}  // namespace
