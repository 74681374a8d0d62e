// The runner's threaded mode: start, the CPU thread (a fixed number of MCU instructions
// per 1 ms slice, paced to wall-clock time or to the host's audio output) and the
// audio-block thread.
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "core/h8s/h8s2350_emulator.h"
#include "machine/board_hooks.h"
#include "machine/cpu_profiler.h"
#include "machine/crash_handler.h"
#include "machine/env_switches.h"
#include "machine/log_ring.h"
#include "machine/machine.h"
#include "machine/realtime_thread.h"
#include "machine/steady_time.h"
#include "machine/vq4k_runner.h"

namespace VQ4400 {

namespace {

bool noPace() {
    static const bool on = machine_env::beginsWith("VQ4K_NOPACE", '1');
    return on;
}

constexpr int64_t kSliceNs = 1000000;

}  // namespace

void Vq4kRunner::start() {
    // A stopped runner has no machine any more: it does not run again.
    if (!m_booted.load() || !m_machine) return;
    if (m_running.exchange(true)) return;
    log("[Runner] Starting execution threads\n");
    m_cpuThread = std::thread([this] { cpuThreadMain(); });
    SamplingProfiler& profiler = SamplingProfiler::instance();
    if (SamplingProfiler::switchedOn() && !profiler.isActive()) {
        profiler.start(m_cpuThread);
        m_profilerStarted = profiler.isActive();
    }
    m_audioBlockThread = std::thread([this] { audioBlockThreadMain(); });
    if (m_config.mmcss) {
        startMmcssAudioThread();
        m_status.setStatusText("MMCSS=ON");
    } else {
        m_status.setStatusText("MMCSS=OFF");
    }
    if (m_config.audioSettings.audio) startAudio();
    m_status.setLogDroppedAtStart(LogRing::instance().droppedCount());
    log("[Runner] Firmware will initialize LCD as part of normal boot sequence\n");
}

void Vq4kRunner::restartSliceClock() {
    const uint64_t now = m_machine->board().getCycles();
    m_sliceEnd = now;
    m_nextHousekeeping = now + m_machine->board().getClockHz() / 1000;
}

void Vq4kRunner::runSlice() {
    H8S2350Emulator& board = m_machine->board();
    const uint64_t sliceCycles = board.getClockHz() / 1000;
    m_sliceEnd += sliceCycles;
    uint32_t left = static_cast<uint32_t>(m_config.stepsPerTick);
    while (left > 0 && board.getCycles() < m_sliceEnd && m_running.load(std::memory_order_relaxed) && !board.halted) {
        // Instructions take at least two cycles: a quarter of the cycles left never runs
        // far past the slice's end.
        uint64_t n = (m_sliceEnd - board.getCycles()) / 4 + 1;
        if (n > left) n = left;
        if (n > kRenderSliceSteps) n = kRenderSliceSteps;
        const uint32_t before = board.instructionCount;
        board.execute(static_cast<uint32_t>(n));
        const uint32_t ran = board.instructionCount - before;
        left -= ran < left ? ran : left;
        if (ran == 0) break;
    }
    // A slice cut short (the instruction cap, a halt, a stop) leaves no debt for the next.
    if (board.getCycles() < m_sliceEnd) m_sliceEnd = board.getCycles();
    m_nextHousekeeping = board.getCycles() + sliceCycles;
    housekeeping();
}

void Vq4kRunner::cpuThreadMain() {
    CrashHandler::guardCurrentThread();
    int64_t deadline = steadyNowNs();
    m_machine->board().reset();
    restartSliceClock();
    log("[Runner] CPU reset released - firmware execution starting\n");
    while (m_running.load()) {
        if (m_audioPaced.load()) {
            Dsp56362Wrapper* dsp = m_machine->dsp();
            if (dsp && dsp->outputFill() >= m_paceThreshold.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                deadline = steadyNowNs();
                continue;
            }
        }
        deadline += kSliceNs;
        {
            std::lock_guard<std::mutex> step(m_stepMutex);
            runSlice();
        }
        if (!m_audioPaced.load() && !noPace())
            sleepUntilSteadyNs(deadline);
        else
            deadline = steadyNowNs();
    }
}

void Vq4kRunner::audioBlockThreadMain() {
    const std::vector<int16_t> silence(512, 0);
    // Whole milliseconds of 256 frames; at rates above 256 kHz, where that is 0, the
    // block's duration in microseconds instead, so that the thread never spins.
    const int64_t periodMs = 256000 / m_config.sampleRate;  // sampleRate > 0: init checks it
    const int64_t periodUs = periodMs > 0 ? periodMs * 1000 : std::max<int64_t>(1, 256000000 / m_config.sampleRate);
    while (m_running.load()) {
        if (m_callbacks.audioBlock) m_callbacks.audioBlock(silence.data(), 256);
        std::this_thread::sleep_for(std::chrono::microseconds(periodUs));
    }
}

}  // namespace VQ4400
