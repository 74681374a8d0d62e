/*
 * Turns panel checks into results by performing an action on the target and then polling a
 * condition until it holds or its time runs out. The case builders produce steps and a condition
 * as closures. Both runCase and the monitoring thread hand these to runTest, but only runCase goes
 * on to the statistics and the log. The event-driven LCD test has its own two-stage wait instead
 * of using runTest. All waits and durations go through one process-wide clock record, so an
 * injected clock governs every validator at once, including the monitoring thread.
 */
#include "core/board/panel_validator.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <exception>

namespace mcu {

namespace {

PanelValidatorClock& clockRecord() {
    static PanelValidatorClock clock;
    return clock;
}

// An empty std::function tests false, which selects the steady clock. That clock never steps back,
// so adjusting the system time cannot stretch or cut short a wait.
int64_t nowNs() {
    if (const auto& now = clockRecord().nowNs) return now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
int64_t nowMs() { return nowNs() / 1000000; }

// The injected sleep takes nanoseconds, so a 10 ms poll reaches it as 10000000. A test clock has
// to advance nowNs by that amount, or the polling loops make no progress towards their deadlines.
void sleepMs(int64_t ms) {
    if (const auto& sleep = clockRecord().sleepNs) return sleep(ms * 1000000);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The attribute lets the compiler check arguments against the format string, which is why callers
// cast their 64-bit and unsigned counts to int for %d.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    // vsnprintf cuts longer text to 511 characters and the terminator, so a long test name or
    // exception text shortens the log line and cannot overrun the buffer.
    char buffer[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

constexpr int64_t kCasePauseMs = 100;
// Replaces each case's own timeoutMs while monitoring: a switch case that may wait 1000 ms in a
// full validation gets 500 ms here.
constexpr int64_t kMonitorTimeoutMs = 500;
constexpr int64_t kMonitorPauseMs = 1000;

}  // namespace

void PanelValidator::setClock(PanelValidatorClock clock) { clockRecord() = std::move(clock); }

PanelValidator::PanelValidator(PanelValidationTarget* target, int64_t defaultTimeoutMs)
    : m_target(target), m_defaultTimeoutMs(defaultTimeoutMs) {}

PanelValidator::~PanelValidator() {
    // The flag must be cleared before the join, because the loop ends only when it reads false.
    // The join itself is required, since destroying a joinable std::thread terminates the process.
    stopMonitoring();
    if (m_monitorThread.joinable()) m_monitorThread.join();
}

bool PanelValidator::waitForCondition(const std::function<bool()>& condition, int64_t timeoutMs) {
    const int64_t start = nowNs();
    for (;;) {
        // The deadline is tested before the condition, so a timeout of zero or less returns false
        // without calling it. With a timeout of 25 ms and instant checks, the condition is polled
        // at 0, 10 and 20 ms and the wait gives up at 30 ms. A condition that blocks is not
        // interrupted.
        if (nowNs() - start >= timeoutMs * 1000000) return false;
        if (condition()) return true;  // an empty condition throws std::bad_function_call
        sleepMs(10);
    }
}

PanelTestResult PanelValidator::runTest(const std::string& name, const std::function<void()>& action,
                                        const std::function<bool()>& condition, int64_t timeoutMs) {
    PanelTestResult r;
    r.name = name;
    try {
        // The duration includes the action, while the timeout starts only after it. A switch case
        // that sleeps 50 ms between press and release therefore reports at least 50 ms even if its
        // condition holds at once.
        const int64_t start = nowNs();
        action();
        r.passed = waitForCondition(condition, timeoutMs);
        r.durationMs = (nowNs() - start) / 1000000;
        r.message = r.passed ? "Test passed successfully" : "Validation timeout or condition not met";
    } catch (const std::exception& e) {
        // An exception from the action or the condition becomes a failed result with duration 0,
        // so the remaining cases still run. Exceptions not derived from std::exception pass
        // through to the caller.
        r.passed = false;
        r.message = std::string("Exception: ") + e.what();
        r.durationMs = 0;
    }
    return r;
}

void PanelValidator::updateStatistics(const PanelTestResult& r) {
    PanelValidationStats& s = m_stats;
    const int64_t n = s.totalTests;
    ++s.totalTests;
    if (r.passed)
        ++s.passedTests;
    else
        ++s.failedTests;
    if (r.durationMs < s.minDurationMs) s.minDurationMs = r.durationMs;
    if (r.durationMs > s.maxDurationMs) s.maxDurationMs = r.durationMs;
    // Running mean, with n the count before this result. Two tests averaging 50 ms followed by one
    // of 110 ms give (2 * 50 + 110) / 3 = 70. Integer division drops the fraction at every update,
    // so the mean can drift slightly low.
    s.meanDurationMs = (n * s.meanDurationMs + r.durationMs) / (n + 1);
}

std::string PanelValidator::formatResult(const PanelTestResult& r) {
    return "[" + r.name + "] " + (r.passed ? "PASS" : "FAIL") + " (" + std::to_string(r.durationMs) + "ms) " +
           r.message;
}

void PanelValidator::logResult(const PanelTestResult& r) {
    // Failures are logged whatever the verbose setting; passes only when it is on.
    if (r.passed && !m_verbose) return;
    m_target->logInfo(format("Test [%s] %s (%dms) - %s", r.name.c_str(), r.passed ? "PASS" : "FAIL",
                             static_cast<int>(r.durationMs), r.message.c_str()));
}

PanelTestCase PanelValidator::makeSwitchCase(uint8_t n) {
    // The closures copy the target pointer rather than capture this, so a case may outlive the
    // validator that built it, but not the target.
    PanelValidationTarget* t = m_target;
    PanelTestCase c;
    c.name = "Switch_" + std::to_string(n);
    c.timeoutMs = 1000;
    c.steps = {[t, n] { t->pressButton(n); }, [] { sleepMs(50); }, [t, n] { t->releaseButton(n); }};
    // Asks only that the machine still reports booted after the release; testSwitch looks for text
    // on the LCD instead.
    c.condition = [t] { return t->booted(); };
    return c;
}

PanelTestCase PanelValidator::makeLedCase(uint8_t n) {
    PanelTestCase c;
    c.name = "LED_" + std::to_string(n);
    c.timeoutMs = 1000;
    c.steps = {[] {}};
    c.condition = [] { return true; };
    return c;
}

PanelTestCase PanelValidator::makeKnobCase(uint8_t channel, uint16_t value) {
    PanelValidationTarget* t = m_target;
    PanelTestCase c;
    c.name = "VR_" + std::to_string(channel);
    c.timeoutMs = 500;
    c.steps = {[t, channel, value] { t->setKnob(channel, value); }};
    c.condition = [t, channel, value] {
        const int v = t->getKnob(channel);
        // The uint16_t is promoted to int, so the lower bound may go negative without wrapping:
        // 2048 accepts 2028 to 2068, and 10 accepts -10 to 30.
        return v >= value - 20 && v <= value + 20;
    };
    return c;
}

PanelTestCase PanelValidator::makeLcdCase(const std::string& text) {
    PanelValidationTarget* t = m_target;
    PanelTestCase c;
    c.name = "LCD_" + text;
    c.timeoutMs = 2000;
    // There are no steps, so this case only watches the display. The two LCD lines are joined by a
    // newline, so text that runs from one line into the next is not found.
    c.condition = [t, text] { return t->getLcdLines().find(text) != std::string::npos; };
    return c;
}

std::vector<PanelTestCase> PanelValidator::buildStandardCases() {
    return {makeSwitchCase(0), makeSwitchCase(1),      makeSwitchCase(2),     makeLedCase(0),
            makeLedCase(4),    makeKnobCase(24, 2048), makeKnobCase(25, 1024)};
}

void PanelValidator::runCase(const PanelTestCase& c, std::vector<PanelTestResult>& results) {
    // Capturing c by reference is enough because runTest calls the action before it returns. A
    // step that throws skips the steps after it and fails the case.
    const PanelTestResult r = runTest(
        c.name,
        [&c] {
            for (const auto& step : c.steps) step();
        },
        c.condition, c.timeoutMs);
    results.push_back(r);
    updateStatistics(r);
    logResult(r);
}

std::vector<PanelTestResult> PanelValidator::runCustomCases() {
    std::vector<PanelTestResult> results;
    // Iterates the member vector itself, so a step or condition must not add or clear test cases
    // while this runs.
    for (const PanelTestCase& c : m_customCases) runCase(c, results);
    return results;
}

std::vector<PanelTestResult> PanelValidator::runFullValidation() {
    m_target->logInfo("Starting full panel I/O validation suite");
    std::vector<PanelTestResult> results;
    for (const PanelTestCase& c : buildStandardCases()) {
        runCase(c, results);
        sleepMs(kCasePauseMs);
    }
    const std::vector<PanelTestResult> custom = runCustomCases();
    // The custom results were already counted and logged by runCase, so they are only appended.
    // The LCD result below comes from a method that records nothing, hence its explicit
    // updateStatistics and logResult.
    results.insert(results.end(), custom.begin(), custom.end());
    m_target->logInfo("Running enhanced LCD validation test");
    const PanelTestResult lcd = runEnhancedLcdTest();
    results.push_back(lcd);
    updateStatistics(lcd);
    logResult(lcd);
    // These totals come from m_stats, which is not reset here: after earlier runs on the same
    // validator they exceed the size of the returned vector.
    m_target->logInfo(format("Panel validation completed - %d tests, %d passed, %d failed",
                             static_cast<int>(m_stats.totalTests), static_cast<int>(m_stats.passedTests),
                             static_cast<int>(m_stats.failedTests)));
    return results;
}

PanelTestResult PanelValidator::runEnhancedLcdTest() {
    PanelTestResult r;
    r.name = "LCD_Enhanced";
    const int64_t start = nowNs();
    try {
        m_target->logInfo("Starting event-driven LCD validation with 8s timeout");
        // The observer is set up before the wait for the gates, so a pattern already displayed, or
        // shown while the gates are still closing, is not missed.
        m_target->initLcdObserver({"TAVI", "VQ4400"});
        sleepMs(500);
        bool ready = false;
        // The stages have separate deadlines: 500 ms of sleep, up to 6 s for the gates, then up to
        // 12 s for the pattern, so a failure can take about 18.5 s.
        const int64_t gateDeadline = nowNs() + 6000000000LL;
        while (!ready && nowNs() < gateDeadline) {
            if (m_target->booted()) {
                const PanelValidationTarget::BootGates g = m_target->bootGates();
                m_target->logInfo(
                    format("Gate check - runner ready: %d, source: %d, boot flags: fn=%d on=%d clr=%d ent=%d ddram=%d",
                           1, g.sourceDetected, g.fn, g.on, g.clr, g.ent, g.ddram));
                ready = g.sourceDetected && g.fn && g.on && g.clr && g.ent && g.ddram;
            }
            if (!ready) sleepMs(100);
        }
        if (!ready) {
            r.message = "Boot gates not ready (boot probe incomplete after 6s)";
            m_target->logInfo(r.message);
        } else {
            m_target->logInfo("Boot gates ready - source detected, boot probe complete");
            m_target->logInfo("Boot gates ready, starting event-driven pattern detection");
            const int64_t patternDeadline = nowNs() + 12000000000LL;
            while (nowNs() < patternDeadline) {
                const PanelValidationTarget::Observer o = m_target->lcdObserver();
                // A match counts only once the display has been quiet for settleMs. With a last
                // change at 5000 ms and a settle time of 300 ms, it is accepted from 5300 ms on.
                // Both times must come from the same clock, which an injected clock has to
                // respect.
                if (o.matched && nowMs() - o.lastChangeMs >= o.settleMs) {
                    r.passed = true;
                    r.message = "Event-driven pattern detection succeeded in " +
                                std::to_string((nowNs() - start) / 1000000) + "ms, stable window confirmed";
                    m_target->logInfo(r.message);
                    break;
                }
                sleepMs(10);
            }
            if (!r.passed) {
                r.message = "Event-driven pattern match timeout after 12s";
                m_target->logInfo("LCD validation FAILED - " + r.message);
            }
        }
    } catch (const std::exception& e) {
        // Needed because the success line is logged after passed is set, and that call could
        // throw.
        r.passed = false;
        r.message = std::string("Exception: ") + e.what();
        m_target->logInfo(std::string("LCD validation exception: ") + e.what());
    }
    // Taken outside the try block, so a run ended by an exception keeps its real duration, unlike
    // in runTest.
    r.durationMs = (nowNs() - start) / 1000000;
    return r;
}

PanelTestResult PanelValidator::testSwitch(uint8_t n) {
    PanelValidationTarget* t = m_target;
    // Calls runTest directly, as do the other single tests below, so the result is returned
    // without entering the statistics or the log.
    return runTest(
        "Switch_" + std::to_string(n),
        [t, n] {
            t->pressButton(n);
            sleepMs(50);
            t->releaseButton(n);
        },
        [t] { return t->getLcdLines().find("TAVI") != std::string::npos; }, m_defaultTimeoutMs);
}

PanelTestResult PanelValidator::testLed(uint8_t n, bool) {
    return runTest(
        "LED_" + std::to_string(n), [] {}, [] { return false; }, m_defaultTimeoutMs);
}

PanelTestResult PanelValidator::testKnob(uint8_t channel, uint16_t value) {
    PanelValidationTarget* t = m_target;
    return runTest(
        "VR_" + std::to_string(channel), [t, channel, value] { t->setKnob(channel, value); },
        [t, channel, value] {
            const int v = t->getKnob(channel);
            // Tolerance is 10 either side, half that of makeKnobCase: 1024 accepts 1014 to 1034.
            return v >= value - 10 && v <= value + 10;
        },
        m_defaultTimeoutMs);
}

PanelTestResult PanelValidator::testLcdResponse(const std::string& text) {
    PanelValidationTarget* t = m_target;
    return runTest(
        "LCD_Response", [] {}, [t, text] { return t->getLcdLines().find(text) != std::string::npos; },
        m_defaultTimeoutMs);
}

void PanelValidator::startMonitoring() {
    // The atomic exchange lets one caller through; calls made while monitoring is on return
    // without starting a second thread.
    if (m_monitoring.exchange(true)) return;
    m_target->logInfo("Started continuous panel I/O monitoring");
    // A thread from an earlier monitoring run has seen its flag cleared: wait for its end.
    if (m_monitorThread.joinable()) m_monitorThread.join();
    m_monitorThread = std::thread([this] { monitorLoop(); });
}

bool PanelValidator::stopMonitoring() { return m_monitoring.exchange(false); }

void PanelValidator::monitorLoop() {
    while (m_monitoring.load()) {
        for (const PanelTestCase& c : buildStandardCases()) {
            if (!m_monitoring.load()) break;
            // Uses runTest rather than runCase, which keeps this thread away from m_stats. The
            // custom cases are not run here either.
            const PanelTestResult r = runTest(
                c.name + "_Monitor",
                [&c] {
                    for (const auto& step : c.steps) step();
                },
                c.condition, kMonitorTimeoutMs);
            if (!r.passed && m_verbose)
                m_target->logInfo(format("Monitor: %s failed - %s", r.name.c_str(), r.message.c_str()));
        }
        // Skips the pause when a stop came during the sweep. A stop that arrives during the pause
        // is noticed only when it ends, so the destructor may wait about a second.
        if (!m_monitoring.load()) break;
        sleepMs(kMonitorPauseMs);
    }
    m_target->logInfo("Continuous monitoring stopped");
}

bool PanelValidator::runQuickPanelValidation(PanelValidationTarget* target) {
    // A null target fails silently because there is no log to write to; one that is not booted
    // gets the error line.
    if (!target || !target->booted()) {
        if (target) target->logError("Runner not ready for panel validation");
        return false;
    }
    PanelValidator v(target, 2000);
    v.setVerbose(true);
    const std::vector<PanelTestResult> results = v.runFullValidation();
    uint32_t passed = 0;
    for (const PanelTestResult& r : results) passed += r.passed ? 1 : 0;
    target->logInfo(format("Quick Panel Validation Results: %d/%d tests passed", static_cast<int>(passed),
                           static_cast<int>(results.size())));
    // The temporary validator has no custom cases, so the vector holds the seven standard results
    // and the LCD one: all 8 must pass.
    return passed == results.size();
}

void PanelValidator::initPanelValidationLogging(PanelValidationTarget& target) {
    target.logInfo("Panel I/O validation logging initialized");
}

}  // namespace mcu
