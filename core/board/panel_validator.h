// A self-test harness for the emulated front panel, run against a booted machine: it drives
// the panel from the host side (switch presses and knob values written into the host's
// input caches), watches what the machine and the firmware show (the booted state, the LCD
// text, the LCD observer and the boot flags) and reports each check as PASS or FAIL with
// its duration. Three ways to run: the full validation (fixed switch, LED and knob cases,
// the cases a caller added, then an event-driven LCD test), a quick validation that answers
// pass or fail, and continuous monitoring on a thread of its own that repeats the fixed
// cases once a second.
//
// The harness sees the machine's host side only through PanelValidationTarget, which the
// runner implements; all its output goes to the target's log.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace mcu {

class PanelValidationTarget {
public:
    struct BootGates {
        bool sourceDetected = false;  // the panel link has reported a non-zero mode
        bool fn = false, on = false, clr = false, ent = false, ddram = false;
    };
    struct Observer {
        bool matched = false;
        int64_t lastChangeMs = 0;  // steady-clock milliseconds
        int64_t settleMs = 0;
    };

    virtual ~PanelValidationTarget() = default;
    virtual bool booted() const = 0;
    virtual void pressButton(uint32_t n) = 0;                    // 64 and above ignored
    virtual void releaseButton(uint32_t n) = 0;                  // 64 and above ignored
    virtual void setKnob(uint32_t channel, uint16_t value) = 0;  // stored AND 0xFFF; above 31 ignored
    virtual uint16_t getKnob(uint32_t channel) const = 0;        // 2048 above 31
    virtual std::string getLcdLines() const = 0;                 // line 1, a newline, line 2
    // Resets the LCD observer with these patterns and replays the current display into it.
    virtual void initLcdObserver(const std::vector<std::string>& patterns) = 0;
    virtual BootGates bootGates() const = 0;  // a snapshot of the status record
    virtual Observer lcdObserver() const = 0;
    virtual void logInfo(const std::string& line) = 0;
    virtual void logError(const std::string& line) = 0;
};

struct PanelTestCase {
    std::string name;
    std::vector<std::function<void()>> steps;
    std::function<bool()> condition;
    int64_t timeoutMs = 2000;
};

struct PanelTestResult {
    bool passed = false;
    std::string name;
    std::string message;
    int64_t durationMs = 0;
};

// What the harness's waits, time-outs and durations run on: steady-clock nanoseconds and a
// sleep of so many nanoseconds. Empty functions mean the steady clock and a real sleep.
struct PanelValidatorClock {
    std::function<int64_t()> nowNs;
    std::function<void(int64_t ns)> sleepNs;
};

struct PanelValidationStats {
    uint32_t totalTests = 0;
    uint32_t passedTests = 0;
    uint32_t failedTests = 0;
    int64_t meanDurationMs = 0;
    int64_t maxDurationMs = 0;
    int64_t minDurationMs = 9999;
};

class PanelValidator {
public:
    explicit PanelValidator(PanelValidationTarget* target, int64_t defaultTimeoutMs = 2000);
    // Stops the monitoring and waits for its thread.
    ~PanelValidator();
    PanelValidator(const PanelValidator&) = delete;
    PanelValidator& operator=(const PanelValidator&) = delete;

    std::vector<PanelTestResult> runFullValidation();
    PanelTestResult runTest(const std::string& name, const std::function<void()>& action,
                            const std::function<bool()>& condition, int64_t timeoutMs);
    static bool waitForCondition(const std::function<bool()>& condition, int64_t timeoutMs);

    std::vector<PanelTestCase> buildStandardCases();
    PanelTestCase makeSwitchCase(uint8_t n);
    PanelTestCase makeLedCase(uint8_t n);
    PanelTestCase makeKnobCase(uint8_t channel, uint16_t value);
    PanelTestCase makeLcdCase(const std::string& text);
    void addTestCase(PanelTestCase c) { m_customCases.push_back(std::move(c)); }
    void clearTestCases() { m_customCases.clear(); }
    std::vector<PanelTestResult> runCustomCases();

    PanelTestResult testSwitch(uint8_t n);
    PanelTestResult testLed(uint8_t n, bool state);
    PanelTestResult testKnob(uint8_t channel, uint16_t value);
    PanelTestResult testLcdResponse(const std::string& text);
    PanelTestResult runEnhancedLcdTest();

    void startMonitoring();
    // Clears the monitoring flag and returns its previous value; the thread ends after its
    // current sweep (the destructor waits for it).
    bool stopMonitoring();
    bool monitoring() const { return m_monitoring.load(); }

    void logResult(const PanelTestResult& result);
    static std::string formatResult(const PanelTestResult& result);
    PanelValidationStats getStatistics() const { return m_stats; }
    void resetStatistics() { m_stats = PanelValidationStats{}; }
    void updateStatistics(const PanelTestResult& result);

    void setVerbose(bool on) { m_verbose = on; }
    bool verbose() const { return m_verbose; }
    int64_t defaultTimeoutMs() const { return m_defaultTimeoutMs; }

    // A temporary validator on the target (timeout 2000 ms, verbose) runs the full
    // validation; true when every test passed. False with an error line for a target that
    // is absent or not booted.
    static bool runQuickPanelValidation(PanelValidationTarget* target);
    static void initPanelValidationLogging(PanelValidationTarget& target);

    // The clock of every validator in the process (a test's own, so that time-outs are kept
    // exactly however busy the machine is); set it while no validator runs. An empty record
    // restores the steady clock.
    static void setClock(PanelValidatorClock clock);

private:
    void runCase(const PanelTestCase& c, std::vector<PanelTestResult>& results);
    void monitorLoop();

    PanelValidationTarget* m_target;
    std::atomic<bool> m_monitoring{false};
    int64_t m_defaultTimeoutMs;
    bool m_verbose = false;
    std::vector<PanelTestCase> m_customCases;
    PanelValidationStats m_stats;
    std::thread m_monitorThread;
};

}  // namespace mcu
