// The CPU-thread sampling profiler: finds where the emulator's CPU thread spends its time
// without instrumenting it. A profiler thread of its own sends the CPU thread a signal
// (SIGPROF) about 4,000 times a second; the signal handler, running on the CPU thread, reads
// the interrupted instruction pointer from its context (and, when the machine provides a
// reader, the MCU's program counter) into a mailbox, and the profiler thread counts them.
// At stop the counts are written to "vq4k_profile.txt" in the working folder:
//
//   # samples <total>
//   <count> <offset>        one line per distinct address, offset = instruction pointer
//                           minus the program's load address, lower-case hexadecimal
//
// and, when an MCU reader is set, the MCU program counters the same way to
// "vq4k_profile_mcu.txt" (offset = the MCU address). Counts accumulate for the life of the
// profiler object; a second start adds to them.
//
// Switched on by VQ4K_PROFILE (first character "1"), read at each start;
// VQ4K_PROFILE_DELAY (seconds, read with atof) delays the first sample.
//
// The sampled thread is never stopped from outside: it spends the time of one small handler
// per sample, and nothing is allocated or locked in that handler. Where signals cannot be
// sent to a thread the profiler does nothing.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <unordered_map>

// Reads the MCU's program counter on the sampled thread, inside the sampling signal: it must
// be async-signal-safe (read a field and return; no locks, no allocation).
using McuPcReader = uint32_t (*)(const void* context);

class SamplingProfiler {
public:
    static constexpr int64_t kPeriodNs = 250000;
    // How long the profiler thread waits for the sampled thread to answer one signal.
    static constexpr int64_t kAnswerTimeoutNs = 2000000;

    SamplingProfiler() = default;
    ~SamplingProfiler();
    SamplingProfiler(const SamplingProfiler&) = delete;
    SamplingProfiler& operator=(const SamplingProfiler&) = delete;

    // The process's profiler (the runner starts it after its CPU thread and stops it in stop).
    static SamplingProfiler& instance();

    // Does nothing unless VQ4K_PROFILE begins with "1", no profiler (of any object) is
    // active and the platform can sample; then starts the profiler thread on `thread` and
    // prints "[PROFILE] sampling the CPU thread (VQ4K_PROFILE=1)". A thread that cannot be
    // created raises std::system_error. `thread` must stay alive until stop.
    void start(pthread_t thread);
    void start(std::thread& thread) { start(thread.native_handle()); }
    // When active: ends the profiler thread (std::system_error when called from it), writes
    // the file(s) and prints "[PROFILE] <n> samples -> vq4k_profile.txt". A file that cannot
    // be written is lost without a message. When not active: nothing.
    void stop();
    bool isActive() const { return m_active.load(); }

    // The machine's MCU program counter reader (null: none).
    void setMcuPcReader(McuPcReader reader, const void* context);
    // Where the files go (defaults "vq4k_profile.txt" and "vq4k_profile_mcu.txt").
    void setOutputPaths(const std::string& hostProfile, const std::string& mcuProfile);

    // Counts so far (read them after stop).
    uint64_t totalSamples() const { return m_totalSamples; }
    uint64_t mcuSamples() const { return m_mcuSamples; }
    const std::unordered_map<uint64_t, uint64_t>& sampleCounts() const { return m_sampleCounts; }
    const std::unordered_map<uint64_t, uint64_t>& mcuCounts() const { return m_mcuCounts; }

    // VQ4K_PROFILE begins with "1".
    static bool switchedOn();
    // VQ4K_PROFILE_DELAY in whole milliseconds, 0 when unset.
    static int64_t delayMs();
    // Whether this platform can sample a thread.
    static bool available();

private:
    void run(pthread_t target, int64_t delayMs);
    bool writeFile(const std::string& path, uint64_t total, const std::unordered_map<uint64_t, uint64_t>& counts);

    std::atomic<bool> m_active{false};
    std::thread m_thread;
    uint64_t m_totalSamples = 0;
    uint64_t m_mcuSamples = 0;
    std::unordered_map<uint64_t, uint64_t> m_sampleCounts;
    std::unordered_map<uint64_t, uint64_t> m_mcuCounts;
    McuPcReader m_reader = nullptr;
    const void* m_readerContext = nullptr;
    std::string m_hostPath = "vq4k_profile.txt";
    std::string m_mcuPath = "vq4k_profile_mcu.txt";
};
