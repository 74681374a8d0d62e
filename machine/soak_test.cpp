/*
 * Two threads share one start time and one running flag: the first polls the providers into
 * atomics, the second formats those atomics and the caller's counters into a line. Both loops end
 * when the duration has passed or the flag clears. Reaching the duration does not clear the flag,
 * so start refuses until stop has been called. The verdict is computed on demand from the latest
 * values.
 */
#include "machine/soak_test.h"

#include <chrono>

#include "machine/steady_time.h"

SoakTest::SoakTest(SoakConfig config) : m_config(std::move(config)) {}

SoakTest::~SoakTest() { stop(); }

void SoakTest::setLineSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    m_sink = std::move(sink);
}

void SoakTest::emit(const std::string& line) {
    // The sink runs with this mutex held, which keeps lines from different threads apart; a sink
    // must therefore not call logEvent or setLineSink, or it would lock the mutex twice.
    std::lock_guard<std::mutex> lock(m_sinkMutex);
    if (m_sink) m_sink(line);
}

bool SoakTest::start() {
    if (m_running.load()) return false;
    m_startTime = steadyNowNs();
    // The flag is set before the threads exist, because both loops test it first and would return
    // at once.
    m_running.store(true);
    try {
        m_monitor = std::thread([this] { monitorLoop(); });
        m_sampler = std::thread([this] { samplerLoop(); });
    } catch (...) {
        // If the second thread cannot be created the first already runs; it is joined here, since
        // destroying a joinable std::thread ends the process.
        stop();
        throw;
    }
    return true;
}

void SoakTest::stop() {
    {
        // Clearing the flag under the mutex that pause waits with keeps the notification from
        // falling between its test of the flag and its sleep.
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_running.store(false);
    }
    m_wake.notify_all();
    if (m_monitor.joinable()) m_monitor.join();
    if (m_sampler.joinable()) m_sampler.join();
}

int64_t SoakTest::elapsedSeconds() const { return (steadyNowNs() - m_startTime) / 1000000000; }

// The hours are widened before the multiplication. With 0 hours the duration is reached at once,
// and both loops return on their first pass.
bool SoakTest::durationReached() const { return elapsedSeconds() >= int64_t{m_config.durationHours} * 3600; }

bool SoakTest::isComplete() const { return durationReached(); }

bool SoakTest::pause(int64_t ns) {
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    m_wake.wait_for(lock, std::chrono::nanoseconds(ns), [this] { return !m_running.load(); });
    return m_running.load();
}

void SoakTest::monitorLoop() {
    while (m_running.load()) {
        if (durationReached()) return;
        if (m_cpuProvider) m_cpuPercent.exchange(m_cpuProvider());
        if (m_memoryProvider) m_memoryMb.exchange(m_memoryProvider());
        if (m_ringFillProvider) m_ringFill.exchange(m_ringFillProvider());
        if (m_cpuPercent.load() > m_config.cpuThreshold) logEvent("HIGH_CPU", "CPU usage exceeded threshold");
        if (m_memoryMb.load() > m_config.memoryThresholdMb) logEvent("HIGH_MEMORY", "Memory usage exceeded threshold");
        if (!pause(1000000000)) return;
    }
}

void SoakTest::samplerLoop() {
    while (m_running.load()) {
        if (durationReached()) return;
        // The wait comes before the line, so the first line appears after one full interval; an
        // interval of 0 skips the wait and the loop only yields between lines.
        if (m_config.statsIntervalSeconds > 0 && !pause(int64_t{m_config.statsIntervalSeconds} * 1000000000)) return;
        if (!m_running.load()) return;
        const std::string line = statsLine(elapsedSeconds());
        if (m_config.verbose) emit(line);
        if (m_config.statsIntervalSeconds == 0) std::this_thread::yield();
    }
}

void SoakTest::logEvent(const std::string& kind, const std::string& message) {
    emit("[" + std::to_string(elapsedSeconds()) + "s] " + kind + ": " + message + "\n");
}

std::string SoakTest::statsLine(int64_t elapsed) const {
    return "[STATS " + std::to_string(elapsed) + "s] Frames: " + std::to_string(frames.load()) +
           " CPU: " + std::to_string(m_cpuPercent.load()) + "% MEM: " + std::to_string(m_memoryMb.load()) +
           "MB Ring: " + std::to_string(m_ringFill.load()) + "% Xruns: " + std::to_string(xruns.load()) + "\n";
}

SoakResult SoakTest::getResult() const {
    SoakResult r;
    r.frames = frames.load();
    r.elapsedSeconds = elapsedSeconds();
    r.cpuPercent = m_cpuPercent.load();
    r.memoryMb = m_memoryMb.load();
    // This is the last reading taken, not an average or a peak; without a provider it stays at its
    // initial 50.
    r.ringFill = m_ringFill.load();
    r.noCrash = !crashed.load();
    r.noXruns = xruns.load() == 0;
    const uint32_t low = m_config.targetRingFill - m_config.ringFillTolerance;
    const uint32_t high = m_config.targetRingFill + m_config.ringFillTolerance;
    r.ringFillInRange = low <= r.ringFill && r.ringFill <= high;
    r.memoryWithinLimit = r.memoryMb <= m_config.memoryThresholdMb;
    // CPU load raises events but has no part in the verdict. Memory exactly at its limit passes,
    // matching the monitor, which reports only values above it.
    r.passed = r.noCrash && r.noXruns && r.ringFillInRange && r.memoryWithinLimit;
    if (r.passed) {
        r.reason = "Soak test PASSED - all stability criteria met";
    } else {
        r.reason = "Soak test FAILED: ";
        if (!r.noCrash) r.reason += "crashes detected ";
        if (!r.noXruns) r.reason += "audio xruns detected ";
        if (!r.ringFillInRange) r.reason += "ring buffer fill out of range ";
        if (!r.memoryWithinLimit) r.reason += "memory leaks detected ";
    }
    return r;
}
