// The asynchronous log ring, its drain thread and rate limit, and the boot gates.
#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "machine/boot_gates.h"
#include "machine/log_ring.h"
#include "support/wait_for_condition.h"

namespace {

// The ring's printed output, read back from a temporary file.
struct Output {
    std::FILE* file = std::tmpfile();
    ~Output() { std::fclose(file); }
    std::vector<std::string> lines() const {
        std::fflush(file);
        std::rewind(file);
        std::vector<std::string> out;
        char buf[512];
        while (std::fgets(buf, sizeof buf, file)) {
            std::string s(buf);
            if (!s.empty() && s.back() == '\n') s.pop_back();
            out.push_back(s);
        }
        return out;
    }
};

int threadCount() {
    int n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

// Until the drain thread has done what f checks (a minute as the last guard).
bool waitUntil(const std::function<bool()>& f) { return vq4k_test::waitForCondition(f); }

TEST(LogRing, RecordIs272Bytes) { EXPECT_EQ(sizeof(LogRecord), 272u); }

TEST(LogRing, FullRingDropsTheNewestRecord) {
    Output out;
    LogRing ring(out.file);
    for (int i = 0; i < 4095; ++i) ring.push(2, "line %d", i);
    EXPECT_EQ(ring.size(), 4095u);
    EXPECT_EQ(ring.droppedCount(), 0u);
    ring.push(2, "one too many");
    EXPECT_EQ(ring.droppedCount(), 1u);
    LogRecord r;
    ASSERT_TRUE(ring.pop(r));
    EXPECT_STREQ(r.text, "line 0");
    ring.push(4, "fits again");
    EXPECT_EQ(ring.droppedCount(), 1u);
    int n = 1;
    while (ring.pop(r)) ++n;
    EXPECT_EQ(n, 4096);
    EXPECT_STREQ(r.text, "fits again");
    EXPECT_EQ(r.level, 4);
}

TEST(LogRing, LongLinesAreCutTo255Characters) {
    LogRing ring(nullptr);
    const std::string longText(300, 'q');
    ring.pushText(2, longText.c_str());
    ring.push(3, "%s!", longText.c_str());
    LogRecord r;
    ASSERT_TRUE(ring.pop(r));
    EXPECT_EQ(std::string(r.text), std::string(255, 'q'));
    ASSERT_TRUE(ring.pop(r));
    EXPECT_EQ(std::string(r.text), std::string(255, 'q'));
    EXPECT_EQ(r.level, 3);
}

TEST(LogRing, LevelTexts) {
    const char* expected[] = {"T", "D", "I", "W", "E", "E", "E"};
    const uint8_t levels[] = {0, 1, 2, 3, 4, 5, 255};
    for (size_t i = 0; i < std::size(levels); ++i) EXPECT_STREQ(logLevelText(levels[i]), expected[i]);
}

// 1000 lines in one second: the first 200, then one of every ten. A new window lets 200
// through again; the over-limit count runs on across windows.
TEST(LogRateLimiter, BurstWithinOneSecond) {
    LogRateLimiter limiter(200);
    const int64_t t0 = 5'000'000'000;
    limiter.begin(t0);
    std::vector<int> printed;
    for (int i = 0; i < 1000; ++i)
        if (limiter.admit(t0 + i * 100'000)) printed.push_back(i);  // 0.1 ms apart
    ASSERT_EQ(printed.size(), 280u);
    for (int i = 0; i < 200; ++i) EXPECT_EQ(printed[i], i);
    EXPECT_EQ(printed[200], 209);  // over-limit counts 1..9 dropped, 10 printed
    EXPECT_EQ(printed.back(), 999);
    EXPECT_EQ(limiter.overLimit(), 800u);

    const int64_t t1 = t0 + 999'999'999;  // still the same window
    EXPECT_FALSE(limiter.admit(t1));
    const int64_t t2 = t0 + 1'000'000'000;  // more than 999,999,999 ns later: a new window
    int again = 0;
    for (int i = 0; i < 300; ++i) again += limiter.admit(t2 + i) ? 1 : 0;
    EXPECT_EQ(again, 200 + 10);  // over-limit 802..901: 810, 820, ..., 900
}

TEST(LogRing, DrainPrintsLevelAndTextAndFeedsTheHistory) {
    Output out;
    LogRing ring(out.file);
    std::vector<std::string> history;
    std::mutex m;
    ring.setHistorySink([&](const char* t) {
        std::lock_guard<std::mutex> lock(m);
        history.emplace_back(t);
    });
    ring.push(2, "[BOOT] hello %d", 1);
    ring.push(4, "bad");
    ASSERT_TRUE(ring.start());
    ASSERT_TRUE(waitUntil([&] { return ring.size() == 0; }));
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> lock(m);
        return history.size() == 2;
    }));
    ring.stop();
    EXPECT_FALSE(ring.isRunning());
    EXPECT_EQ(out.lines(), (std::vector<std::string>{"[I] [BOOT] hello 1", "[E] bad"}));
    EXPECT_EQ(history, (std::vector<std::string>{"[BOOT] hello 1", "bad"}));
}

TEST(LogRing, StartTwiceStartsOneThreadAndStopJoinsIt) {
    Output out;
    LogRing ring(out.file);
    const int before = threadCount();
    ASSERT_TRUE(ring.start());
    ASSERT_TRUE(ring.start());
    EXPECT_EQ(threadCount(), before + 1);
    ring.stop();
    EXPECT_EQ(threadCount(), before);
    ring.stop();                // stopping a stopped ring is harmless
    ASSERT_TRUE(ring.start());  // and it can start again
    EXPECT_EQ(threadCount(), before + 1);
}

// Records still queued when the drain stops are not printed.
TEST(LogRing, StopLosesQueuedLines) {
    Output out;
    LogRing ring(out.file);
    ring.start();
    ring.stop();
    ring.push(2, "never printed");
    EXPECT_TRUE(out.lines().empty());
    EXPECT_EQ(ring.size(), 1u);
}

TEST(LogRing, StopFromTheDrainThreadIsRefused) {
    Output out;
    LogRing ring(out.file);
    std::atomic<int> refusals{0};
    ring.setHistorySink([&](const char*) {
        try {
            ring.stop();
        } catch (const std::system_error& e) {
            if (e.code() == std::errc::resource_deadlock_would_occur) ++refusals;
        }
    });
    ring.start();
    ring.push(2, "x");
    ASSERT_TRUE(waitUntil([&] { return refusals.load() == 1; }));
    EXPECT_TRUE(ring.isRunning());  // refused: the drain goes on
    ring.push(2, "y");
    ASSERT_TRUE(waitUntil([&] { return refusals.load() == 2; }));
    ring.setHistorySink(nullptr);
    ring.stop();
    EXPECT_EQ(out.lines(), (std::vector<std::string>{"[I] x", "[I] y"}));
}

// Producers on several threads while the drain runs: every printed line is one whole
// record of one producer, none twice, and each producer's lines keep their order. Records
// the drain printed plus those the ring refused plus those the rate limit dropped add up.
TEST(LogRing, ConcurrentProducersAndDrain) {
    Output out;
    LogRing ring(out.file);
    std::atomic<int> seen{0};
    ring.setHistorySink([&](const char*) { ++seen; });
    ring.start();
    constexpr int kThreads = 4, kEach = 60;  // 240 lines: the first 200 and every tenth after
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t)
        producers.emplace_back([&ring, t] {
            for (int i = 0; i < kEach; ++i) ring.push(2, "p%d #%03d %s", t, i, std::string(100 + t, 'a' + t).c_str());
        });
    for (auto& p : producers) p.join();
    ASSERT_TRUE(waitUntil([&] { return ring.size() == 0; }));
    ring.stop();
    const std::vector<std::string> lines = out.lines();
    EXPECT_EQ(lines.size(), static_cast<size_t>(seen.load()));
    // Within one second: 200, then over-limit 10, 20, 30 and 40 of 40 (more when the
    // machine is so slow that a second window opens).
    EXPECT_GE(lines.size(), 204u);
    EXPECT_LE(lines.size(), 240u);
    std::set<std::string> unique(lines.begin(), lines.end());
    EXPECT_EQ(unique.size(), lines.size());
    int last[kThreads] = {-1, -1, -1, -1};
    for (const std::string& l : lines) {
        int t = -1, i = -1;
        char rest[256] = {};
        ASSERT_EQ(std::sscanf(l.c_str(), "[I] p%d #%d %255s", &t, &i, rest), 3) << l;
        ASSERT_GE(t, 0);
        ASSERT_LT(t, kThreads);
        EXPECT_EQ(std::string(rest), std::string(100 + t, 'a' + t)) << l;
        EXPECT_GT(i, last[t]);
        last[t] = i;
    }
    EXPECT_EQ(ring.droppedCount(), 0u);
}

TEST(LogRing, ProcessRingIsOne) { EXPECT_EQ(&LogRing::instance(), &LogRing::instance()); }

TEST(BootGates, CommandsSetTheirFlags) {
    struct Case {
        uint8_t command;
        const char* port;    // fn on clr ent ddram after noteCommand
        const char* stream;  // after noteStreamCommand
    };
    const Case cases[] = {
        {0x38, "10000", "10000"}, {0x0C, "01000", "01000"}, {0x0D, "01000", "00000"}, {0x01, "00100", "00100"},
        {0x06, "00010", "00010"}, {0x80, "00001", "00001"}, {0xC5, "00001", "00001"}, {0x02, "00000", "00000"},
        {0x08, "00000", "00000"}, {0x3C, "00000", "00000"},
    };
    auto flags = [](const BootGates& g) {
        std::string s;
        for (uint8_t f : {g.fn, g.on, g.clr, g.ent, g.ddram}) s += static_cast<char>('0' + f);
        return s;
    };
    for (const Case& c : cases) {
        BootGates port, stream;
        port.noteCommand(c.command);
        stream.noteStreamCommand(c.command);
        EXPECT_EQ(flags(port), c.port) << std::hex << int(c.command);
        EXPECT_EQ(flags(stream), c.stream) << std::hex << int(c.command);
    }
}

TEST(BootGates, ReportLineAndReset) {
    BootGates g;
    EXPECT_EQ(g.report("2s"),
              "[LCD-BOOT @2s] seq: FN=0 ON=0 CLR=0 ENT=0 DDRAM=0 DATA=0 | gates: DSP=0 CODEC=0 PANEL=0 TICK=0 VBR=1");
    for (uint8_t c : {0x38, 0x0C, 0x01, 0x06, 0x80}) g.noteCommand(c);
    g.noteData();
    g.noteData();
    g.tick = 1;
    EXPECT_EQ(g.report("END"),
              "[LCD-BOOT @END] seq: FN=1 ON=1 CLR=1 ENT=1 DDRAM=1 DATA=2 | gates: DSP=0 CODEC=0 PANEL=0 TICK=1 VBR=1");
    uint8_t flags[8];
    g.lcdFlags(flags);
    EXPECT_EQ(std::vector<uint8_t>(flags, flags + 8), (std::vector<uint8_t>{1, 1, 1, 1, 1, 0, 0, 0}));
    const int64_t origin = g.origin;
    g.vbr = 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g.reset();
    EXPECT_EQ(g.report("2s"),
              "[LCD-BOOT @2s] seq: FN=0 ON=0 CLR=0 ENT=0 DDRAM=0 DATA=0 | gates: DSP=0 CODEC=0 PANEL=0 TICK=0 VBR=1");
    EXPECT_GT(g.origin, origin);
    EXPECT_EQ(&BootGates::instance(), &BootGates::instance());
}

}  // namespace
