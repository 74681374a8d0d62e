// The panel validation harness against a stand-in for the runner: the fixed cases in their
// order with their timeouts, the event-driven LCD test's gates, the results' messages and
// durations, the statistics over several runs, exceptions turned into failures, and the
// monitoring thread that ends after its sweep. The harness runs on a clock of the test's, so
// its time-outs and durations are exact and take no time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/board/panel_validator.h"

namespace {

using mcu::PanelTestResult;
using mcu::PanelValidationTarget;
using mcu::PanelValidator;

// Stands in for the machine: its flags decide how the harness's conditions turn out, and its lists
// and counters record what the harness did. The flags are atomic and the rest is locked in the
// methods because the monitoring thread calls them while the test's own thread is running.
class StandInRunner : public PanelValidationTarget {
public:
    std::atomic<bool> isBooted{true};
    std::atomic<bool> gatesReady{true};
    std::atomic<bool> matched{true};
    std::atomic<int> presses{0};

    bool booted() const override { return isBooted; }
    void pressButton(uint32_t n) override {
        if (n < 64) ++presses;
    }
    void releaseButton(uint32_t) override {}
    void setKnob(uint32_t channel, uint16_t value) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Twelve bits are kept, so 5000 is stored as 5000 - 4096 = 904.
        if (channel < 32) m_knobs[channel] = value & 0xFFF;
    }
    uint16_t getKnob(uint32_t channel) const override {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A channel without a store reads 2048 whatever was written to it.
        return channel < 32 ? m_knobs[channel] : 2048;
    }
    // Holds both TAVI and VQ4400, the two texts the passing display checks look for.
    std::string getLcdLines() const override { return "  TAVI VQ4400  \ntest"; }
    void initLcdObserver(const std::vector<std::string>& p) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        patterns = p;
    }
    BootGates bootGates() const override {
        // The flag is read once so that all six gates agree even if it changes during the call.
        const bool r = gatesReady;
        return {r, r, r, r, r, r};
    }
    Observer lcdObserver() const override { return {matched, 0, 250}; }
    void logInfo(const std::string& line) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        infos.push_back(line);
    }
    void logError(const std::string& line) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        errors.push_back(line);
    }
    // Searches the info lines only; error lines are compared directly by the tests.
    bool logged(const std::string& text) const {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& l : infos)
            if (l.find(text) != std::string::npos) return true;
        return false;
    }

    std::vector<std::string> patterns, infos, errors;

private:
    // Mutable so that the const getters can lock it too.
    mutable std::mutex m_mutex;
    uint16_t m_knobs[32] = {};
};

// The validators' clock while a test runs: time moves only when a validator sleeps (on any of
// its threads); `onTime` sees the milliseconds since the start after each sleep.
class TestClock {
public:
    static constexpr int64_t kStartMs = 1000000;  // far from 0, like a steady clock's readings

    // The clock is set by a static call, so it serves every validator in the process, and its
    // lambdas hold this object's address. Declare it before the validator, so that it is destroyed
    // after the validator and its thread.
    explicit TestClock(std::function<void(int64_t ms)> onTime = {}) : m_onTime(std::move(onTime)) {
        PanelValidator::setClock({[this] { return m_ns.load(); },
                                  [this](int64_t ns) {
                                      // fetch_add returns the time before the addition, so adding
                                      // ns again gives the time this sleeper reached, even if
                                      // another thread sleeps at the same moment.
                                      const int64_t now = m_ns.fetch_add(ns) + ns;
                                      if (m_onTime) m_onTime(now / 1000000 - kStartMs);
                                      // No real time passes in a sleep, so yielding gives the
                                      // other threads a chance to run between two polls.
                                      std::this_thread::yield();
                                  }});
    }
    // Takes back the two lambdas, which would otherwise be left pointing at a destroyed object.
    ~TestClock() { PanelValidator::setClock({}); }
    TestClock(const TestClock&) = delete;
    TestClock& operator=(const TestClock&) = delete;

private:
    std::atomic<int64_t> m_ns{kStartMs * 1000000};
    std::function<void(int64_t)> m_onTime;
};

// Lets a test compare names and order in one step, so a failure shows the whole list.
std::vector<std::string> names(const std::vector<PanelTestResult>& r) {
    std::vector<std::string> n;
    for (const PanelTestResult& x : r) n.push_back(x.name);
    return n;
}

TEST(PanelValidator, AFullRunOnABootedMachinePassesEightTestsInOrderAndCountsAcrossRuns) {
    TestClock clock;
    StandInRunner runner;
    PanelValidator v(&runner);
    v.setVerbose(true);
    const std::vector<PanelTestResult> r = v.runFullValidation();
    EXPECT_EQ(names(r), (std::vector<std::string>{"Switch_0", "Switch_1", "Switch_2", "LED_0", "LED_4", "VR_24",
                                                  "VR_25", "LCD_Enhanced"}));
    for (const PanelTestResult& x : r) EXPECT_TRUE(x.passed) << x.name << ": " << x.message;
    for (int i = 0; i < 3; ++i) EXPECT_GE(r[i].durationMs, 50) << "press, 50 ms, release";
    EXPECT_EQ(runner.presses.load(), 3);
    EXPECT_EQ(runner.getKnob(24), 2048);
    EXPECT_EQ(runner.getKnob(25), 1024);
    EXPECT_EQ(runner.patterns, (std::vector<std::string>{"TAVI", "VQ4400"}));
    EXPECT_NE(r[7].message.find("Event-driven pattern detection succeeded in "), std::string::npos);
    EXPECT_TRUE(runner.logged("Panel validation completed - 8 tests, 8 passed, 0 failed"));
    EXPECT_TRUE(runner.logged("Test [Switch_0] PASS ("));
    v.runFullValidation();
    // A second run adds to the totals, 8 + 8 = 16, until resetStatistics is called.
    EXPECT_EQ(v.getStatistics().totalTests, 16u);
    EXPECT_EQ(v.getStatistics().passedTests, 16u);
    v.resetStatistics();
    // The minimum starts at 9999 so that the first shorter duration replaces it.
    EXPECT_EQ(v.getStatistics().minDurationMs, 9999);
}

TEST(PanelValidator, OnAMachineNotBootedTheSwitchesAndTheLcdTestFail) {
    TestClock clock;
    StandInRunner runner;
    runner.isBooted = false;
    PanelValidator v(&runner);
    const std::vector<PanelTestResult> r = v.runFullValidation();
    ASSERT_EQ(r.size(), 8u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(r[i].passed);
        EXPECT_EQ(r[i].message, "Validation timeout or condition not met");
        EXPECT_GE(r[i].durationMs, 1050);  // 50 ms of press, then the 1000 ms timeout
        EXPECT_LE(r[i].durationMs, 1060);
    }
    // The LED and knob cases pass without a booted machine, so their conditions do not depend on
    // it.
    for (int i = 3; i < 7; ++i) EXPECT_TRUE(r[i].passed) << r[i].name;
    EXPECT_FALSE(r[7].passed);
    EXPECT_EQ(r[7].message, "Boot gates not ready (boot probe incomplete after 6s)");
    EXPECT_GE(r[7].durationMs, 6500);  // 500 ms, then the 6 s gate deadline
    EXPECT_LE(r[7].durationMs, 6600);
    EXPECT_FALSE(runner.logged("Gate check")) << "no snapshot of a machine that is not booted";
    // A runner that is not booted gets one error line; with a null runner there is nowhere to log,
    // and the result is just false.
    EXPECT_FALSE(PanelValidator::runQuickPanelValidation(&runner));
    EXPECT_EQ(runner.errors, std::vector<std::string>{"Runner not ready for panel validation"});
    EXPECT_FALSE(PanelValidator::runQuickPanelValidation(nullptr));
}

TEST(PanelValidator, KnobCasesCompareWithinTwentyAndOnlyFailuresAreLoggedWhenQuiet) {
    TestClock clock;
    StandInRunner runner;
    PanelValidator v(&runner, 200);
    struct Case {
        uint8_t channel;
        uint16_t value;
        bool passes;
    };
    // Channel 40 reads 2048, which matches 2048 but is 1048 away from 1000. On channel 7, 5000
    // comes back as 904 and fails, while 4000 fits in twelve bits and comes back unchanged.
    for (const Case& c : {Case{40, 2048, true}, Case{40, 1000, false}, Case{7, 5000, false}, Case{7, 4000, true}}) {
        const mcu::PanelTestCase k = v.makeKnobCase(c.channel, c.value);
        v.addTestCase(k);
        // A knob case carries its own 500 ms; the 200 given to the constructor does not replace
        // it.
        EXPECT_EQ(k.timeoutMs, 500);
    }
    const std::vector<PanelTestResult> r = v.runCustomCases();
    ASSERT_EQ(r.size(), 4u);
    EXPECT_TRUE(r[0].passed);
    EXPECT_FALSE(r[1].passed);
    EXPECT_FALSE(r[2].passed) << "5000 is stored as 904";
    EXPECT_TRUE(r[3].passed);
    EXPECT_EQ(runner.infos.size(), 2u) << "the two failures only";
    EXPECT_TRUE(runner.logged("Test [VR_40] FAIL ("));
    v.clearTestCases();
    EXPECT_TRUE(v.runCustomCases().empty());
}

TEST(PanelValidator, SingleTestsAndExceptions) {
    TestClock clock;
    StandInRunner runner;
    PanelValidator v(&runner, 200);
    EXPECT_TRUE(v.testSwitch(3).passed) << "the display shows TAVI";
    EXPECT_TRUE(v.testKnob(2, 333).passed);
    EXPECT_TRUE(v.testLcdResponse("VQ4400").passed);
    // The LED condition does not come true here, so the test runs until the 200 ms given to the
    // constructor have passed.
    const PanelTestResult led = v.testLed(0, true);
    EXPECT_FALSE(led.passed) << "never true";
    EXPECT_GE(led.durationMs, 200);
    EXPECT_TRUE(v.runTest(
                     "LCD_x", [] {}, [] { return true; }, 1000)
                    .passed);
    EXPECT_FALSE(v.makeLcdCase("absent").condition());
    EXPECT_EQ(v.makeLcdCase("absent").name, "LCD_absent");

    // The exception is caught and its text becomes the message. The condition throws the first
    // time it is asked, before any sleep moves the test clock, so the duration is 0.
    const PanelTestResult thrown = v.runTest(
        "Throws", [] {}, []() -> bool { throw std::runtime_error("lost the panel"); }, 1000);
    EXPECT_FALSE(thrown.passed);
    EXPECT_EQ(thrown.message, "Exception: lost the panel");
    EXPECT_EQ(thrown.durationMs, 0);
    const PanelTestResult empty = v.runTest(
        "Empty", [] {}, std::function<bool()>{}, 1000);
    EXPECT_FALSE(empty.passed);
    // Calling an empty std::function throws std::bad_function_call, whose text differs between
    // libraries, so only the prefix is compared. rfind with position 0 can match only at the
    // start.
    EXPECT_EQ(empty.message.rfind("Exception: ", 0), 0u);
    EXPECT_FALSE(PanelValidator::waitForCondition(std::function<bool()>{}, 0)) << "a timeout of 0 never asks";

    PanelTestResult slow;
    // 12000 is above the starting minimum of 9999, so the minimum stays while the maximum and the
    // mean follow. The passed flag is left at its default, and both results count as failed.
    slow.durationMs = 12000;
    v.updateStatistics(slow);
    v.updateStatistics(slow);
    EXPECT_EQ(v.getStatistics().minDurationMs, 9999);
    EXPECT_EQ(v.getStatistics().maxDurationMs, 12000);
    EXPECT_EQ(v.getStatistics().meanDurationMs, 12000);
    EXPECT_EQ(v.getStatistics().failedTests, 2u);
    slow.name = "Slow";
    slow.message = "m";
    EXPECT_EQ(PanelValidator::formatResult(slow), "[Slow] FAIL (12000ms) m");
}

TEST(PanelValidator, TheLcdTestWaitsForTheGatesThenForAStableMatch) {
    StandInRunner runner;
    runner.gatesReady = false;
    runner.matched = false;
    // The gates open 900 ms after the start, the display matches 300 ms later.
    TestClock clock([&](int64_t ms) {
        if (ms >= 900) runner.gatesReady = true;
        if (ms >= 1200) runner.matched = true;
    });
    PanelValidator v(&runner);
    const PanelTestResult r = v.runEnhancedLcdTest();
    EXPECT_TRUE(r.passed) << r.message;
    // Time moves only by the harness's own sleeps, so the test has to end within 10 ms of the
    // match at 1200.
    EXPECT_GE(r.durationMs, 1200);
    EXPECT_LE(r.durationMs, 1210);
    // This snapshot was taken while the gates were still closed, hence source 0 on a runner that
    // is ready.
    EXPECT_TRUE(runner.logged("Gate check - runner ready: 1, source: 0"));
    EXPECT_TRUE(runner.logged("Boot gates ready - source detected, boot probe complete"));
}

TEST(PanelValidator, MonitoringSweepsUntilStoppedAndEndsItsThread) {
    TestClock clock;
    StandInRunner runner;
    {
        // The inner block destroys the validator before the last check, so the thread has ended
        // and its closing line is already logged.
        PanelValidator v(&runner);
        v.startMonitoring();
        EXPECT_TRUE(v.monitoring());
        EXPECT_TRUE(runner.logged("Started continuous panel I/O monitoring"));
        while (runner.presses.load() < 3) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_TRUE(v.stopMonitoring());
        // The first call stops the monitoring and returns true; the second finds nothing to stop
        // and returns false.
        EXPECT_FALSE(v.stopMonitoring());
        EXPECT_EQ(v.getStatistics().totalTests, 0u) << "monitoring results are not counted";
    }  // the destructor waits for the thread
    EXPECT_TRUE(runner.logged("Continuous monitoring stopped"));
}

}  // namespace
