// The soak test: a long-run stability check. A monitor thread pulls CPU, memory and
// ring-fill readings from the caller's providers once a second and raises events when a
// limit is crossed; a statistics thread builds a statistics line once per interval. The
// caller counts frames and xruns and sets the crash flag while the test runs; at the end
// the test gives a verdict with its reasons.
//
// Event and statistics lines go to the line sink (none by default).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct SoakConfig {
    int32_t durationHours = 0;
    uint32_t statsIntervalSeconds = 60;
    uint32_t targetRingFill = 50;
    uint32_t ringFillTolerance = 10;
    uint32_t cpuThreshold = 80;
    uint32_t memoryThresholdMb = 512;
    std::string logPath = "soak_test.log";
    bool verbose = false;
};

struct SoakResult {
    bool passed = false;
    bool noCrash = false;
    bool noXruns = false;
    bool ringFillInRange = false;
    bool memoryWithinLimit = false;
    std::string reason;
    uint64_t frames = 0;
    uint32_t cpuPercent = 0;
    uint32_t memoryMb = 0;
    uint32_t ringFill = 0;
    int64_t elapsedSeconds = 0;
};

class SoakTest {
public:
    using Provider = std::function<uint32_t()>;

    explicit SoakTest(SoakConfig config);
    // Stops and joins both threads.
    ~SoakTest();
    SoakTest(const SoakTest&) = delete;
    SoakTest& operator=(const SoakTest&) = delete;

    void setCpuProvider(Provider p) { m_cpuProvider = std::move(p); }
    void setMemoryProvider(Provider p) { m_memoryProvider = std::move(p); }
    void setRingFillProvider(Provider p) { m_ringFillProvider = std::move(p); }
    void setLineSink(std::function<void(const std::string&)> sink);

    // False when already running; a thread that cannot be created raises std::system_error.
    bool start();
    // Clears the running flag and joins the monitor thread, then the statistics thread.
    void stop();
    bool isRunning() const { return m_running.load(); }
    int64_t elapsedSeconds() const;
    bool isComplete() const;
    SoakResult getResult() const;

    // "[<s>s] <kind>: <message>" to the sink.
    void logEvent(const std::string& kind, const std::string& message);
    std::string statsLine(int64_t elapsedSeconds) const;

    // Written by the caller while the test runs.
    std::atomic<uint64_t> frames{0};
    std::atomic<uint64_t> xruns{0};
    std::atomic<bool> crashed{false};

    const SoakConfig& config() const { return m_config; }
    uint32_t cpuPercent() const { return m_cpuPercent.load(); }
    uint32_t memoryMb() const { return m_memoryMb.load(); }
    uint32_t ringFill() const { return m_ringFill.load(); }
    int64_t startTime() const { return m_startTime; }

private:
    void monitorLoop();
    void samplerLoop();
    bool durationReached() const;
    // Sleeps up to `ns`, waking early when stop is called; false when the test stopped.
    bool pause(int64_t ns);
    void emit(const std::string& line);

    SoakConfig m_config;
    int64_t m_startTime = 0;
    std::atomic<uint32_t> m_ringFill{50};
    std::atomic<uint32_t> m_cpuPercent{0};
    std::atomic<uint32_t> m_memoryMb{0};
    std::atomic<bool> m_running{false};
    std::thread m_monitor;
    std::thread m_sampler;
    Provider m_cpuProvider;
    Provider m_memoryProvider;
    Provider m_ringFillProvider;
    std::mutex m_sinkMutex;
    std::function<void(const std::string&)> m_sink;
    std::mutex m_wakeMutex;
    std::condition_variable m_wake;
};
