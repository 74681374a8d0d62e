// The machine's link to the DSP56362: the board-side owner of the DSP core with its
// memories and peripherals, behind the MCU side's DspLink interface.
//
// Lines. The MCU's SCI0 (clocked synchronous, MCU as master) is the SPI master of the DSP's
// serial host interface; an MCU port bit drives the SHI slave select, another the DSP's
// reset pin; the DSP's host request comes back on PORT4 bit 7. IRQB follows the ESAI's
// transmit frame sync (with a 48 kHz fallback from MCU time), IRQD the DSP's own port pin
// PB0.
//
// Time. The MCU drives the machine: every batch of MCU cycles is turned into DSP cycles at
// the DSP's current core clock (EXTAL and the PLL in PCTL) and the DSP runs until its cycle
// counter reaches the total. Once the PLL runs the link holds back batches that stay inside
// the current 48 kHz sample period (lazy catch-up); sync() brings the DSP fully up to the
// MCU's time before the MCU observes or changes anything the DSP might have changed. The
// DSP runs inline on the MCU's thread, or on a DSP thread fed through a single-producer,
// single-consumer ring of jobs (startThread, in the runner's manual mode only).
//
// Audio. Each ESAI transmit frame becomes one OutputFrame (slot 0 left, slot 1 right of
// TX0, through the DAC model) in the output ring the hosts read, once a host has called
// enableAudioOutput; each receive frame is filled from a WAV input file or the AUDIO IN
// rings through the ADC model.
//
// Diagnostics. Switches (VQ4K_ plus a word, dsp_diag_switches.h) turn on traces, watches,
// histograms, run loops that go one step at a time, and three fault injections; every
// 256th run of the DSP the link reports what changed (boot ROM, PLL and ESAI registers, a
// status line once a second on the error stream), and the destructor prints the end report.
// With every switch off the DSP runs exactly as without them.
//
// An error of the DSP engine (a recompiler that cannot go on) stops the DSP: it is
// reported once, the DSP no longer runs, and the machine goes on without it.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/board/dsp_catch_up.h"
#include "core/board/dsp_link.h"
#include "dsp56k/core/dsp.h"
#include "dsp56k/peripherals/audio.h"
#include "machine/audio_converters.h"
#include "machine/audio_rings.h"
#include "machine/dsp_diag_state.h"
#include "machine/dsp_diag_switches.h"
#include "machine/dsp_engine.h"
#include "machine/dsp_priorities.h"
#include "machine/relaxed_counter.h"

namespace dsp56k {
class DefaultMemoryValidator;
class MmuHelper;
class Memory;
class Peripherals56362;
class PeripheralsNop;
class IRecompiler;
}  // namespace dsp56k

class Dsp56362Wrapper : public mcu::DspLink {
public:
    static constexpr uint32_t kExtalHz = 3072000;  // 64 x 48 kHz
    static constexpr uint32_t kSampleRate = 48000;
    static constexpr uint32_t kMcuClockHz = 10000000;
    static constexpr uint32_t kBootAddress = 0xFF0000;
    static constexpr uint32_t kJobRingSize = 16384;
    static constexpr uint32_t kIrqbVector = 0x12;
    static constexpr uint32_t kIprcAddress = 0xFFFFFF, kIprpAddress = 0xFFFFFE;
    static constexpr uint32_t kRecordingSampleCap = 5760000;  // 60 s of stereo at 48 kHz
    static constexpr uint32_t kPeriodicEvery = 256;           // runs of the DSP
    // The reply VQ4K_D0FORCE puts in place of a stale reply to the program-ID request.
    static constexpr uint32_t kForcedProgramId = 0xD01064;

    // What build() takes besides its switches.
    struct Options {
        DspEngine engine = defaultDspEngine();
        RecompilerFactory recompiler = builtInRecompiler();
        // The recompiler's statistics for the status line (empty: shown as 0).
        RecompilerStatsSource recompilerStats = builtInRecompilerStats();
        // The folder searched for the boot ROM image (relative to the current folder).
        std::string bootRomFolder = ".";
    };

    Dsp56362Wrapper();
    explicit Dsp56362Wrapper(Options options);
    ~Dsp56362Wrapper() override;
    Dsp56362Wrapper(const Dsp56362Wrapper&) = delete;
    Dsp56362Wrapper& operator=(const Dsp56362Wrapper&) = delete;

    // ==== construction (dsp56362_wrapper.cpp) ====
    // Builds the DSP from the boot ROM image; true at once when it exists. False (nothing
    // made) when the image is missing or has the wrong size (the line printed says which).
    bool build(uint32_t extalHz, uint32_t sampleRate);
    bool built() const { return m_dsp != nullptr; }
    // The mirrored DRAM layout is in use (false: flat memory).
    bool dramMirrored() const { return m_mmu != nullptr; }
    const std::string& bootRomPath() const { return m_bootRomPath; }
    DspEngine engine() const { return m_engine; }

    // ==== DspLink (the MCU side's view) ====
    void sync() override;
    uint8_t spiTransfer(uint8_t mosi, bool slaveSelected) override;
    void setSlaveSelect(bool selected) override;
    void setReset(bool lineHigh) override;
    mcu::DspHostRequest hostRequest() const override;
    void advance(uint32_t mcuCycles, uint32_t mcuClock) override { submitLazy(mcuCycles, mcuClock); }
    mcu::DspCatchUpLimit catchUp() const override;

    // ==== synchronisation and the DSP thread (dsp_sync.cpp) ====
    void submitLazy(uint32_t mcuCycles, uint32_t mcuClock);
    uint32_t cyclesToNextSample() const;
    bool isLazy() const { return m_lazy.load(std::memory_order_relaxed) != 0; }
    uint64_t currentSamplePhase() const { return m_catchUp.samplePhase(); }
    void submit(uint32_t mcuCycles, uint32_t mcuClock);
    void flushPending();
    void waitDrained();
    void submitNow(uint32_t mcuCycles);
    void runUntil(uint32_t mcuCycles, uint32_t mcuClock);
    uint64_t coreClockHz();
    // Starts the DSP thread (only with a DSP and no thread running); a failed start throws
    // the runtime's system error.
    void startThread();
    void stopThread();
    bool threadRunning() const { return m_thread.joinable(); }

    // ==== lines (dsp_lines.cpp) ====
    bool hreqReady() const;
    bool hreqBlocked() const;
    void onEsaiFrameSync();
    void onHostPortWrite(uint32_t value);
    void injectIrqb();
    dsp56k::DSP::InterruptPriority interruptPriority(uint32_t vector);

    // ==== audio (dsp_audio.cpp) ====
    void enableAudioOutput() { m_hostDriven.store(1, std::memory_order_release); }
    bool popOutputFrame(int32_t& left, int32_t& right);
    uint32_t outputFill() const { return m_output.fill(); }
    // Every ESAI transmit frame since the link was built (any thread).
    uint64_t framesProduced() const { return m_framesProduced.load(std::memory_order_acquire); }
    void setInputLevels(float level1, float level2, bool mic);
    // Host side of AUDIO IN 1 (0) and 2 (1): samples beyond a full ring are dropped and
    // counted; the ring is marked active.
    void pushInput(int channel, const float* samples, size_t count);
    void setInputActive(bool active);
    bool loadAudioInputWav(const std::string& path);
    // The 20-bit output cut, set by hosts.
    std::atomic<uint8_t> dac20{0};

    // ==== state for hosts, reports and tests ====
    dsp56k::DSP* dsp() const { return m_dsp.get(); }
    dsp56k::Peripherals56362* peripherals() const { return m_px.get(); }
    dsp56k::Memory* memory() const { return m_memory.get(); }
    uint32_t extalHz() const { return m_extalHz; }
    bool resetHeld() const { return m_resetHeld != 0; }
    // The engine failed and the DSP was stopped; its message.
    bool engineFailed() const { return m_engineFailed.load(std::memory_order_acquire); }
    std::string engineFailure() const;

    struct Counters {
        uint64_t syncCalls, pendingFlushes, lazyCatchUps, execCalls, totalMcuCycles;
        uint64_t resetReleases, wordsReceived, rxOverruns, frameSyncs, irqbEdges, irqdEdges, irqdDmaNanoseconds;
        uint64_t framesProduced, outputOverflows, inputDrops;
        uint64_t adcClips[2];
    };
    Counters counters() const;
    uint64_t dspCycleTarget() const { return m_dspCycleTarget; }
    uint32_t pendingCycles() const { return m_catchUp.pendingCycles(); }
    uint64_t txWordCount(int slot, int line) const { return m_txWordCounts[slot][line]; }
    const InputRing& inputRing(int channel) const { return m_input[channel & 1]; }

    // The priority of one vector address for the given IPR-C and IPR-P (level -1: the source
    // never interrupts; order breaks ties, smaller first).
    static dsp56k::DSP::InterruptPriority irqSourcePriority(uint32_t vector, uint32_t iprc, uint32_t iprp);

    // ==== diagnostics ====
    // The boot-ROM check of the periodic report (dsp_periodic.cpp).
    void reportBootRomTransitions();
    RecompilerStats recompilerStats() const;
    uint32_t bootRomEntries() const { return m_diagLink.bootRomEntries; }

    static double mcuSeconds(uint64_t mcuCycles) { return static_cast<double>(mcuCycles) / kMcuClockHz; }

private:
    // dsp_sync.cpp
    void runDsp();
    void sampleBoundary();
    void stopDspOnError(const char* what);
    void threadMain();
    void submitJob(uint32_t mcuCycles, uint32_t mcuClock);
    // dsp_lines.cpp
    uint32_t hcsr() const;
    // dsp_audio.cpp
    void onEsaiTxFrame(uint64_t& counter, const dsp56k::Audio::TxFrame& frame);
    void onEsaiRxFrame(uint64_t& counter, dsp56k::Audio::RxFrame& frame);
    std::pair<int32_t, int32_t> nextAdcPair();
    void writeRecording();
    // dsp_run_loops.cpp
    void runDiagnosticLoop();
    void runWatchLoop();
    void runLoadLoop();
    void runRingLoop();
    void installExecRingHook();
    void loadBucketLine(double t);
    void printCycleProfile();
    void watchReport(uint32_t startPc, uint32_t before, uint32_t now, double t);
    void pcWatchLine(double t);
    // dsp_probes.cpp
    void callProbes();
    void memoryCensus();
    void samplePc();
    // A word for a diagnostic: Y, P, or X (the peripherals from X:$FFFF80).
    uint32_t diagRead(char area, uint32_t address);
    // dsp_periodic.cpp
    void periodicWork(uint32_t mcuClock);
    void reportRegisterChanges();
    void onceASecond();
    // dsp_line_diag.cpp
    void traceSpiFrame();
    void noteCompleteWord(uint32_t word);
    void programIdReply();
    void programIdSlaveSelect(bool asserted);
    void isrBusyEdge();
    void irqbPhase();
    void jobLength(uint32_t hdr);
    void irqdLine();
    // dsp_end_report.cpp
    void endReport();
    void endStateDisassembly();
    // dsp56362_wrapper.cpp
    void installCallbacks();
    void makeRecompiler();
    void enterBootMode();

    Options m_options;

    // Owned DSP objects, made by build in this order and destroyed in the reverse one.
    std::unique_ptr<dsp56k::DefaultMemoryValidator> m_validator;
    std::unique_ptr<dsp56k::MmuHelper> m_mmu;
    std::unique_ptr<dsp56k::Memory> m_memory;
    std::unique_ptr<dsp56k::Peripherals56362> m_px;
    std::unique_ptr<dsp56k::PeripheralsNop> m_py;
    std::unique_ptr<dsp56k::DSP> m_dsp;
    std::unique_ptr<dsp56k::IRecompiler> m_recompiler;
    std::string m_bootRomPath;
    DspEngine m_engine = DspEngine::Interpreter;

    // Clock.
    uint32_t m_extalHz = kExtalHz;
    uint32_t m_clockPctl = 0xFFFFFFFF, m_clockExtal = 0;  // the core clock's cache key
    uint64_t m_clockHz = 0;

    // Synchronisation.
    std::array<uint64_t, kJobRingSize> m_jobRing{};
    std::atomic<uint32_t> m_jobWrite{0};
    std::atomic<uint32_t> m_jobRead{0};
    std::thread m_thread;
    std::atomic<uint8_t> m_stopRequested{0};
    std::atomic<uint8_t> m_threadSleeping{0};
    std::mutex m_jobMutex;
    std::condition_variable m_jobWake;
    std::atomic<uint8_t> m_lazy{0};
    bool m_lazySwitchOff = false;  // VQ4K_DSPLAZY begins with "of"
    // Pending cycles, the MCU clock of the latest batch and the producer's sample phase.
    mcu::DspCatchUp m_catchUp;
    uint32_t m_lastMcuClock = kMcuClockHz;
    uint64_t m_samplePhase = 0;  // the DSP side's sample phase, kept by runUntil
    uint64_t m_dspCycleTarget = 0;
    uint64_t m_cycleRemainder = 0;
    uint64_t m_totalMcuCycles = 0;
    // Written on the MCU's thread while the DSP thread may read them for the status line.
    RelaxedCounter m_syncCalls, m_pendingFlushes, m_lazyCatchUps;
    uint64_t m_execCalls = 0;
    std::atomic<bool> m_engineFailed{false};
    mutable std::mutex m_failureMutex;
    std::string m_failure;

    // Lines.
    uint8_t m_resetHeld = 1;
    uint64_t m_resetReleases = 0;
    uint8_t m_slaveSelect = 0;
    uint32_t m_spiByteIndex = 0;
    uint32_t m_spiWord = 0;
    uint32_t m_spiReply = 0;
    uint8_t m_spiReplyFresh = 0;
    uint64_t m_frameBytes = 0;
    uint64_t m_wordsReceived = 0;
    uint64_t m_rxOverruns = 0;
    uint32_t m_frameLogCount = 0;
    std::array<uint32_t, 64> m_frameLogSent{};
    std::array<uint32_t, 64> m_frameLogReplies{};
    uint64_t m_frameSyncs = 0;
    uint64_t m_frameSyncsAtLastSample = 0;
    uint32_t m_frameSyncStale = 0;
    uint64_t m_irqbEdges = 0;
    uint8_t m_levelIrqbReported = 0;
    uint8_t m_pb0Level = 0;
    uint64_t m_irqdEdges = 0;
    uint64_t m_irqdDmaNanoseconds = 0;  // VQ4K_IRQDTIME
    DspPriorityTable m_priorities;

    // Audio block.
    OutputRing m_output;
    std::atomic<uint64_t> m_framesProduced{0};
    std::atomic<uint8_t> m_hostDriven{0};
    std::array<InputRing, 2> m_input;
    std::atomic<uint64_t> m_inputDrops{0};
    std::atomic<uint64_t> m_adcClips[2] = {};
    std::atomic<float> m_inputLevel1{1.0f};
    std::atomic<float> m_inputLevel2{1.0f};
    std::atomic<uint8_t> m_inputMic{0};
    DacModel m_dacModel{kSampleRate};
    uint8_t m_dacModelOn = 1;
    std::unique_ptr<AdcModel> m_adcModel;
    std::vector<float> m_wavInput;
    uint64_t m_wavInputRead = 0;
    bool m_emptyRxFrames = false;  // VQ4K_RXFRAME=empty
    std::string m_dspWavPath;
    std::vector<int32_t> m_dspWavSamples;
    uint64_t m_txWordCounts[2][6] = {};
    uint64_t m_lastTxFrameCycles = 0;  // the DSP cycle counter at the last transmit frame

    // Diagnostics: the process's switches, this link's state, the process's.
    const DspDiagSwitches* m_diag;
    DspLinkDiag m_diagLink;
    DspProcessDiag& m_diagProcess;
};
