// The soak-test controller: verdicts, the ring-fill range, the threads.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "machine/soak_test.h"

namespace {

// Drives the soak-test controller through short sessions, with lambdas supplying the ring, memory
// and CPU readings. A test installs its providers or line sink, calls start, waits until the
// monitor thread has published what it needs, then stops the run and checks the outcome. The wait
// matters because readings arrive asynchronously: stopping earlier could judge default values
// instead of the supplied ones.
SoakConfig config(int32_t hours = 1) {
    SoakConfig c;
    c.durationHours = hours;
    return c;
}

TEST(SoakTest, Verdicts) {
    struct Case {
        uint32_t ring;
        uint64_t xruns;
        bool crashed;
        uint32_t memory;
        bool passed;
        const char* reason;
    };
    // The ring fill passes from 40 to 60 inclusive and memory up to 512 inclusive, so 39, 61 and
    // 513 sit just outside. Failures accumulate in one string, each phrase ending in a space,
    // which the exact comparison includes.
    const Case cases[] = {
        {50, 0, false, 200, true, "Soak test PASSED - all stability criteria met"},
        {40, 0, false, 512, true, "Soak test PASSED - all stability criteria met"},
        {60, 0, false, 200, true, "Soak test PASSED - all stability criteria met"},
        {39, 0, false, 200, false, "Soak test FAILED: ring buffer fill out of range "},
        {61, 0, false, 200, false, "Soak test FAILED: ring buffer fill out of range "},
        {75, 2, false, 200, false, "Soak test FAILED: audio xruns detected ring buffer fill out of range "},
        {50, 0, true, 513, false, "Soak test FAILED: crashes detected memory leaks detected "},
    };
    for (const Case& c : cases) {
        SoakTest s(config());
        s.setRingFillProvider([&] { return c.ring; });
        s.setMemoryProvider([&] { return c.memory; });
        ASSERT_TRUE(s.start());
        EXPECT_FALSE(s.start());
        s.xruns = c.xruns;
        s.crashed = c.crashed;
        // The monitor thread takes its first readings at once.
        while (s.ringFill() != c.ring || s.memoryMb() != c.memory) std::this_thread::yield();
        s.stop();
        const SoakResult r = s.getResult();
        EXPECT_EQ(r.passed, c.passed) << c.reason;
        EXPECT_EQ(r.reason, c.reason);
    }
}

TEST(SoakTest, EventsAndStatisticsLines) {
    SoakConfig c = config();
    c.statsIntervalSeconds = 0;
    c.verbose = true;
    c.cpuThreshold = 10;
    SoakTest s(c);
    std::mutex m;
    std::vector<std::string> lines;
    // The sink can be called from the controller's thread while the test scans the lines, so both
    // sides take the mutex.
    s.setLineSink([&](const std::string& l) {
        std::lock_guard<std::mutex> lock(m);
        lines.push_back(l);
    });
    s.setCpuProvider([] { return 90u; });
    ASSERT_TRUE(s.start());
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::lock_guard<std::mutex> lock(m);
        bool stats = false, high = false;
        for (const std::string& l : lines) {
            // Matched only up to the CPU label, since the percentage may still predate the first
            // provider reading.
            stats = stats || l.rfind("[STATS 0s] Frames: 0 CPU: ", 0) == 0;
            high = high || l == "[0s] HIGH_CPU: CPU usage exceeded threshold\n";
        }
        if (stats && high) break;
    }
    s.stop();
    EXPECT_EQ(s.statsLine(7), "[STATS 7s] Frames: 0 CPU: 90% MEM: 0MB Ring: 50% Xruns: 0\n");
}

TEST(SoakTest, AZeroHourTestIsCompleteAtOnce) {
    SoakTest s(config(0));
    ASSERT_TRUE(s.start());
    EXPECT_TRUE(s.isComplete());
    s.stop();
    EXPECT_FALSE(s.isRunning());
    // With no ring provider installed the fill reads 50, which is inside the passing range.
    EXPECT_EQ(s.getResult().ringFill, 50u);
}

}  // namespace
