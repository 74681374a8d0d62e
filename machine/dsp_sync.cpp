// Keeping the DSP in step with the MCU: MCU cycles become DSP cycles at the DSP's core
// clock, held back while they stay inside one 48 kHz sample period once the PLL runs, and
// run inline or as jobs of the DSP thread.
#include <cstdio>
#include <exception>
#include <thread>

#include "dsp56k/core/threads.h"
#include "dsp56k/peripherals/peripherals_56362.h"
#include "machine/dsp56362_wrapper.h"

namespace {

constexpr uint32_t kPllEnable = 1u << 18;
// Pause hints the DSP thread spends waiting for a job before it goes to sleep.
constexpr uint32_t kIdleSpins = 400;

inline void pauseHint() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

}  // namespace

// The result is cached until PCTL or the EXTAL frequency changes, as runUntil() asks on every
// call.
uint64_t Dsp56362Wrapper::coreClockHz() {
    const uint32_t pctl = m_px->getSampleClock().getPCTL();
    if (pctl == m_clockPctl && m_extalHz == m_clockExtal) return m_clockHz;
    m_clockPctl = pctl;
    m_clockExtal = m_extalHz;
    if (pctl & kPllEnable) {
        const uint64_t mf = pctl & 0xFFF, df = (pctl >> 12) & 7, pd = (pctl >> 20) & 0xF;
        // With EXTAL at 12 MHz and PCTL 0x141009, mf is 9, df 1 and pd 1, so the clock is 12 MHz *
        // 10 / (2 * 2) = 30 MHz.
        m_clockHz = uint64_t{m_extalHz} * (mf + 1) / ((uint64_t{1} << df) * (pd + 1));
    } else {
        m_clockHz = m_extalHz;
    }
    return m_clockHz;
}

// Runs on the DSP thread when there is one, otherwise on the caller's. A clock of 0 returns before
// the divisions below.
void Dsp56362Wrapper::runUntil(uint32_t n, uint32_t clock) {
    if (!m_dsp || clock == 0) return;
    m_totalMcuCycles += n;
    if (m_diag->perCall) callProbes();

    // The remainder carries the fraction of a DSP cycle. At 100 MHz against a 16 MHz MCU, single
    // cycles give 6, 6, 6 and 7, which is exactly 25 for four.
    const uint64_t x = coreClockHz() * n + m_cycleRemainder;
    m_dspCycleTarget += x / clock;
    m_cycleRemainder = x % clock;

    if (m_resetHeld || m_engineFailed.load(std::memory_order_relaxed)) {
        // Held (or stopped): the DSP does not run and owes none of this time afterwards.
        m_dspCycleTarget = m_dsp->cycles;
        // The phase keeps moving while the DSP is held, so later sample boundaries stay on the
        // same time grid.
        m_samplePhase = (m_samplePhase + uint64_t{n} * kSampleRate) % clock;
        return;
    }

    // A boundary falls wherever the phase reaches clock. At 16 MHz and 48 kHz that is first at
    // cycle 334, leaving 32,000.
    m_samplePhase += uint64_t{n} * kSampleRate;
    while (m_samplePhase >= clock) {
        m_samplePhase -= clock;
        sampleBoundary();
    }

    runDsp();

    // Tested after the run, since the DSP program may have just enabled the PLL.
    if (!m_lazy.load(std::memory_order_relaxed) && (m_px->getSampleClock().getPCTL() & kPllEnable))
        m_lazy.store(1, std::memory_order_release);

    if (m_diag->pcHist) samplePc();
    if (++m_diagLink.periodicCalls % kPeriodicEvery == 0) periodicWork(clock);
}

void Dsp56362Wrapper::runDsp() {
    if (m_dsp->cycles >= m_dspCycleTarget) return;
    // On the DSP thread, an exception that left threadMain() would terminate the process.
    try {
        if (m_diag->runLoop == DspDiagSwitches::RunLoop::Default) {
            m_dsp->execUntil(m_dspCycleTarget);
            ++m_execCalls;
        } else {
            runDiagnosticLoop();
        }
    } catch (const std::exception& e) {
        stopDspOnError(e.what());
    } catch (...) {
        stopDspOnError("unknown error");
    }
}

void Dsp56362Wrapper::stopDspOnError(const char* what) {
    {
        // The text is stored before the flag, so a thread that sees the flag with acquire also
        // finds the reason.
        std::lock_guard<std::mutex> lock(m_failureMutex);
        m_failure = what;
    }
    m_engineFailed.store(true, std::memory_order_release);
    m_dspCycleTarget = m_dsp->cycles;
    std::fprintf(stderr,
                 "[DSP56362] DSP stopped: the %s failed at MCU t=%.6f, DSP PC=%06X: %s - the machine goes on without "
                 "sound\n",
                 dspEngineName(m_engine), static_cast<double>(m_totalMcuCycles) / kMcuClockHz, m_dsp->getPC(), what);
}

// The clock is kept for cyclesToNextSample() and submitNow(). The test below only counts
// catch-ups; advance() is given submit() to pass cycles on.
void Dsp56362Wrapper::submitLazy(uint32_t n, uint32_t clock) {
    m_lastMcuClock = clock;
    const bool lazy = isLazy() && !m_lazySwitchOff;
    m_catchUp.allowLazy(lazy);
    if (lazy) {
        if ((uint64_t{m_catchUp.pendingCycles()} + n) * kSampleRate + currentSamplePhase() >= clock) {
            ++m_lazyCatchUps;
            if (m_catchUp.pendingCycles() != 0) ++m_pendingFlushes;
        }
    }
    m_catchUp.advance(n, clock, [this](uint32_t cycles, uint32_t clk) { submit(cycles, clk); });
}

uint32_t Dsp56362Wrapper::cyclesToNextSample() const {
    // Rounded up, so the cycles returned do reach the boundary: 334 at 16 MHz from phase 0. If the
    // pending cycles already reach it, the result is 0.
    const uint64_t p = uint64_t{m_catchUp.pendingCycles()} * kSampleRate + currentSamplePhase();
    return p < m_lastMcuClock ? static_cast<uint32_t>((m_lastMcuClock - p + kSampleRate - 1) / kSampleRate) : 0;
}

mcu::DspCatchUpLimit Dsp56362Wrapper::catchUp() const {
    if (!isLazy()) return {false, 0};
    return {true, cyclesToNextSample()};
}

void Dsp56362Wrapper::submit(uint32_t n, uint32_t clock) {
    m_catchUp.passed(n, clock);
    if (!m_thread.joinable()) {
        runUntil(n, clock);
        return;
    }
    submitJob(n, clock);
}

void Dsp56362Wrapper::submitJob(uint32_t n, uint32_t clock) {
    // Only the submitting side moves the write index. Both indices run on freely and their
    // unsigned difference is the fill level, even after wrapping; a full ring makes the caller
    // spin.
    const uint32_t w = m_jobWrite.load(std::memory_order_relaxed);
    while (w - m_jobRead.load(std::memory_order_acquire) >= kJobRingSize) pauseHint();
    m_jobRing[w & (kJobRingSize - 1)] = (uint64_t{clock} << 32) | n;
    // This store and the load below are sequentially consistent, as are the thread's matching
    // store and load in the opposite order. So either the thread sees the job or this side sees it
    // sleeping.
    m_jobWrite.store(w + 1, std::memory_order_seq_cst);
    if (m_threadSleeping.load(std::memory_order_seq_cst)) {
        std::lock_guard<std::mutex> lock(m_jobMutex);
        m_jobWake.notify_one();
    }
}

void Dsp56362Wrapper::flushPending() {
    m_catchUp.flush([this](uint32_t cycles, uint32_t clk) { submit(cycles, clk); });
}

// The read index moves only after a job has run, so equal indices mean finished work, not just an
// empty queue.
void Dsp56362Wrapper::waitDrained() {
    if (!m_thread.joinable()) return;
    const uint32_t w = m_jobWrite.load(std::memory_order_relaxed);
    while (m_jobRead.load(std::memory_order_acquire) != w) pauseHint();
}

void Dsp56362Wrapper::sync() {
    ++m_syncCalls;
    // Held cycles must be queued first, or the wait would end without them.
    flushPending();
    waitDrained();
}

void Dsp56362Wrapper::submitNow(uint32_t n) {
    flushPending();
    submit(n, m_lastMcuClock);
    waitDrained();
}

void Dsp56362Wrapper::startThread() {
    if (m_thread.joinable() || !m_dsp) return;
    // From here on runUntil() changes m_samplePhase on the thread, so the submitting side follows
    // the phase in m_catchUp; stopThread() copies it back after the join.
    m_catchUp.setSamplePhase(m_samplePhase);
    m_stopRequested.store(0);
    m_thread = std::thread([this] { threadMain(); });
    std::printf("[DSP56362] DSP-THREAD: the DSP runs on its own thread\n");
}

void Dsp56362Wrapper::threadMain() {
    // The thread spins between jobs, so it stays in the normal scheduling class.
    dsp56k::setCurrentThreadName("DSP56362");
    for (;;) {
        uint32_t r = m_jobRead.load(std::memory_order_relaxed);
        while (r != m_jobWrite.load(std::memory_order_acquire)) {
            const uint64_t job = m_jobRing[r & (kJobRingSize - 1)];
            runUntil(static_cast<uint32_t>(job), static_cast<uint32_t>(job >> 32));
            // Released after the run: this frees the slot and makes the DSP's results visible to
            // waitDrained().
            m_jobRead.store(++r, std::memory_order_release);
        }
        // Tested once the queue is found empty, so queued jobs run before a stop.
        if (m_stopRequested.load(std::memory_order_acquire)) return;
        bool arrived = false;
        for (uint32_t i = 0; i < kIdleSpins && !arrived; ++i) {
            pauseHint();
            arrived = m_jobWrite.load(std::memory_order_acquire) != r;
        }
        if (arrived) continue;
        std::unique_lock<std::mutex> lock(m_jobMutex);
        m_threadSleeping.store(1, std::memory_order_seq_cst);
        // The predicate is checked under the lock before sleeping, and the timeout limits each
        // sleep to about 1 ms.
        m_jobWake.wait_for(lock, std::chrono::milliseconds(1), [&] {
            return m_jobWrite.load(std::memory_order_seq_cst) != r || m_stopRequested.load(std::memory_order_acquire);
        });
        m_threadSleeping.store(0, std::memory_order_relaxed);
    }
}

void Dsp56362Wrapper::stopThread() {
    if (!m_thread.joinable()) return;
    const uint32_t w = m_jobWrite.load(std::memory_order_relaxed);
    while (m_jobRead.load(std::memory_order_acquire) != w) pauseHint();
    {
        // Taking the lock keeps the request from falling between the thread's check and its sleep.
        std::lock_guard<std::mutex> lock(m_jobMutex);
        m_stopRequested.store(1, std::memory_order_release);
    }
    m_jobWake.notify_one();
    m_thread.join();
    m_samplePhase = m_catchUp.samplePhase();
}
