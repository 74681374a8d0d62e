/*
 * Samples one thread through numbered requests and answers. start claims the process-wide slot,
 * installs onSample and launches run, which raises the request number, signals the target and
 * counts the addresses the handler left in the shared mailbox. stop joins that thread before it
 * reads the counts, because the maps have no lock. The MCU reader is copied into the mailbox by
 * start, so it has to be set before that call.
 */
#include "machine/cpu_profiler.h"

#include <sched.h>
#include <sys/prctl.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <system_error>

#include "core/board/file_replace.h"
#include "machine/module_map.h"

namespace {

// The one mailbox between the profiler thread and the signal handler on the sampled thread.
// The profiler asks with a new request number; the handler answers with the same number
// after storing the addresses. An answer to an older request is ignored.
struct Mailbox {
    std::atomic<uint64_t> request{0};
    std::atomic<uint64_t> answered{0};
    std::atomic<uint64_t> ip{0};
    std::atomic<uint32_t> mcuPc{0};
    std::atomic<bool> mcuValid{false};
    std::atomic<McuPcReader> reader{nullptr};
    std::atomic<const void*> context{nullptr};
};
Mailbox g_mailbox;
std::atomic<bool> g_anyActive{false};

#if defined(__linux__) && defined(__x86_64__)
constexpr bool kCanSample = true;
#else
constexpr bool kCanSample = false;
#endif

void onSample(int, siginfo_t*, void* ucontext) {
    // The signal can land between a failed call and the code that reads its errno, so the handler
    // must leave errno as it found it.
    const int savedErrno = errno;
    const uint64_t req = g_mailbox.request.load(std::memory_order_acquire);
    // Equal numbers mean the request is already answered. With request 5 and answer 4 a sample is
    // taken; a further signal for request 5 leaves the stored sample alone.
    if (req != g_mailbox.answered.load(std::memory_order_relaxed)) {
        uint64_t ip = 0;
#if defined(__linux__) && defined(__x86_64__)
        ip = static_cast<uint64_t>(static_cast<const ucontext_t*>(ucontext)->uc_mcontext.gregs[REG_RIP]);
#else
        (void)ucontext;
#endif
        g_mailbox.ip.store(ip, std::memory_order_relaxed);
        const McuPcReader reader = g_mailbox.reader.load(std::memory_order_relaxed);
        if (reader) g_mailbox.mcuPc.store(reader(g_mailbox.context.load(std::memory_order_relaxed)));
        g_mailbox.mcuValid.store(reader != nullptr, std::memory_order_relaxed);
        // Stored last and with release order: when run loads this number with acquire, the
        // address, the MCU counter and the valid flag stored above are visible to it.
        g_mailbox.answered.store(req, std::memory_order_release);
    }
    errno = savedErrno;
}

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Sleeps to an absolute time, so an interrupted wait resumes without growing longer. A deadline of
// 2,500,000,000 ns becomes 2 s and 500,000,000 ns. clock_nanosleep returns EINTR as its result and
// does not set errno.
void sleepUntilNs(int64_t deadline) {
    timespec ts{static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {}
}

}  // namespace

// Ends an active run without writing files. The join is needed because destroying a joinable
// std::thread terminates the process.
SamplingProfiler::~SamplingProfiler() {
    if (m_active.load()) {
        m_active.store(false);
        if (m_thread.joinable()) m_thread.join();
        g_anyActive.store(false);
    }
}

SamplingProfiler& SamplingProfiler::instance() {
    static SamplingProfiler profiler;
    return profiler;
}

bool SamplingProfiler::switchedOn() {
    const char* v = std::getenv("VQ4K_PROFILE");
    return v && v[0] == '1';
}

// "1.5" gives 1500; a negative value, or text that atof reads as 0, gives no delay.
int64_t SamplingProfiler::delayMs() {
    const char* v = std::getenv("VQ4K_PROFILE_DELAY");
    if (!v) return 0;
    const double ms = std::atof(v) * 1000.0;
    return ms > 0 ? static_cast<int64_t>(ms) : 0;
}

bool SamplingProfiler::available() { return kCanSample; }

void SamplingProfiler::setMcuPcReader(McuPcReader reader, const void* context) {
    m_reader = reader;
    m_readerContext = context;
}

void SamplingProfiler::setOutputPaths(const std::string& hostProfile, const std::string& mcuProfile) {
    m_hostPath = hostProfile;
    m_mcuPath = mcuProfile;
}

void SamplingProfiler::start(pthread_t thread) {
    if (!switchedOn() || !available() || m_active.load()) return;
    bool expected = false;
    // There is one mailbox and one SIGPROF action per process, so one profiler object at a time
    // may hold this flag. Each failure below has to give it back.
    if (!g_anyActive.compare_exchange_strong(expected, true)) return;  // another profiler samples
    struct sigaction sa {};
    sa.sa_sigaction = &onSample;
    sa.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&sa.sa_mask);
    if (sigaction(SIGPROF, &sa, nullptr) != 0) {
        g_anyActive.store(false);
        return;
    }
    g_mailbox.context.store(m_readerContext);
    g_mailbox.reader.store(m_reader);
    moduleMap().refresh();
    const int64_t delay = delayMs();
    // Set before the thread exists, because run leaves its loops as soon as it reads false here.
    m_active.store(true);
    try {
        m_thread = std::thread([this, thread, delay] { run(thread, delay); });
    } catch (...) {
        m_active.store(false);
        g_anyActive.store(false);
        throw;
    }
    std::printf("[PROFILE] sampling the CPU thread (VQ4K_PROFILE=1)\n");
    std::fflush(stdout);
}

void SamplingProfiler::run(pthread_t target, int64_t delay) {
    // The profiler thread itself never takes the sampling signal.
    sigset_t mask;
    sigemptyset(&mask);
    sigaddset(&mask, SIGPROF);
    pthread_sigmask(SIG_BLOCK, &mask, nullptr);
    pthread_setname_np(pthread_self(), "vq4k-profiler");
    // The period is short: wake as close to it as the timers allow (the default slack of
    // 50 us would stretch every 250 us wait by a fifth).
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const uint64_t loadAddress = moduleMap().mainBase();

    // The delay is slept in steps of 10 ms so that a stop during it is noticed soon and does not
    // wait for the whole delay.
    if (delay > 0) {
        const int64_t begin = nowNs();
        while (m_active.load() && nowNs() - begin < delay * 1000000) sleepUntilNs(nowNs() + 10000000);
    }
    while (m_active.load()) {
        // Only this thread raises the number, so a relaxed load is enough. The first request is 1,
        // which differs from the initial answer 0.
        const uint64_t req = g_mailbox.request.load(std::memory_order_relaxed) + 1;
        g_mailbox.request.store(req, std::memory_order_release);
        if (pthread_kill(target, SIGPROF) == 0) {
            // A target that does not answer within 2 ms costs this one sample; the next round asks
            // with a new number.
            const int64_t giveUp = nowNs() + kAnswerTimeoutNs;
            while (g_mailbox.answered.load(std::memory_order_acquire) != req && nowNs() < giveUp) sched_yield();
            if (g_mailbox.answered.load(std::memory_order_acquire) == req) {
                // With the program loaded at 0x555555554000, an address of 0x555555556234 is
                // counted under 0x2234. The subtraction is unsigned, so an address below the load
                // address wraps to a very large offset.
                ++m_sampleCounts[g_mailbox.ip.load(std::memory_order_relaxed) - loadAddress];
                ++m_totalSamples;
                if (g_mailbox.mcuValid.load(std::memory_order_relaxed)) {
                    ++m_mcuCounts[g_mailbox.mcuPc.load(std::memory_order_relaxed)];
                    ++m_mcuSamples;
                }
            }
        }
        // The wait starts after the answer, so the real period is 250 us plus the time of the
        // exchange.
        sleepUntilNs(nowNs() + kPeriodNs);
    }
}

// Lines come out in the map's own order, which is unspecified; a reader that wants the hottest
// address first must sort them.
bool SamplingProfiler::writeFile(const std::string& path, uint64_t total,
                                 const std::unordered_map<uint64_t, uint64_t>& counts) {
    std::string text;
    char line[64];
    std::snprintf(line, sizeof line, "# samples %llu\n", static_cast<unsigned long long>(total));
    text += line;
    for (const auto& [offset, count] : counts) {
        std::snprintf(line, sizeof line, "%llu %llx\n", static_cast<unsigned long long>(count),
                      static_cast<unsigned long long>(offset));
        text += line;
    }
    return mcu::writeFileReplacing(path, text.data(), text.size());
}

void SamplingProfiler::stop() {
    if (!m_active.load()) return;
    // A thread that joins itself would wait for ever, so this is refused before any state changes.
    if (m_thread.get_id() == std::this_thread::get_id())
        throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                                "SamplingProfiler::stop called from the profiler thread");
    m_active.store(false);
    if (m_thread.joinable()) m_thread.join();
    // Signals still on their way find the request answered and do nothing; the handler
    // stays installed for them (the default action of SIGPROF would end the process).
    g_mailbox.answered.store(g_mailbox.request.load());
    g_mailbox.reader.store(nullptr);
    g_anyActive.store(false);
    // If the host file fails, the MCU file is not tried.
    if (!writeFile(m_hostPath, m_totalSamples, m_sampleCounts)) return;
    std::printf("[PROFILE] %llu samples -> %s\n", static_cast<unsigned long long>(m_totalSamples), m_hostPath.c_str());
    if (m_reader && writeFile(m_mcuPath, m_mcuSamples, m_mcuCounts))
        std::printf("[PROFILE] %llu MCU samples -> %s\n", static_cast<unsigned long long>(m_mcuSamples),
                    m_mcuPath.c_str());
    std::fflush(stdout);
}
