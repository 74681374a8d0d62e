// The runner's lifecycle: construction, boot (init), host-driven start (startManual), stop
// and the clock-state file. The threaded start is in runner_threads.cpp.
#include "machine/vq4k_runner.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/board/clock_state_file.h"
#include "core/board/file_replace.h"
#include "core/board/flash_chip.h"
#include "core/board/mp_stub.h"
#include "core/h8s/h8s2350_emulator.h"
#include "machine/audio_pump.h"
#include "machine/board_hooks.h"
#include "machine/boot_gates.h"
#include "machine/cpu_profiler.h"
#include "machine/crash_handler.h"
#include "machine/env_switches.h"
#include "machine/io_scan_report.h"
#include "machine/log_ring.h"
#include "machine/machine.h"
#include "machine/machine_boot.h"
#include "machine/machine_folder.h"
#include "machine/panel_timeline.h"
#include "machine/realtime_thread.h"
#include "machine/runner_validation_target.h"
#include "machine/tone_ring.h"

namespace VQ4400 {

// Member order in the class matters here: m_callbacks and m_status are declared before m_hooks, so
// they are already constructed when the hooks receive them. No machine exists until init.
Vq4kRunner::Vq4kRunner(const Config& config, const Callbacks& callbacks)
    : m_config(config),
      m_callbacks(callbacks),
      m_hooks(std::make_unique<BoardHooks>(m_callbacks, m_status, [this] { updateLcdMirror(); })),
      m_flashWriteBack(std::make_unique<FlashImageWriteBack>()),
      m_mmcss(std::make_unique<MmcssThread>()),
      m_toneRing(std::make_unique<ToneRing>()),
      m_audioPump(std::make_unique<AudioPump>()) {
    // The mirror begins as two blank, terminated lines, so a reader that comes before the first
    // LCD update gets spaces rather than uninitialised memory.
    std::memset(m_lcdLine1, ' ', 16);
    std::memset(m_lcdLine2, ' ', 16);
    m_lcdLine1[16] = m_lcdLine2[16] = '\0';
    // Seeding comes before the status text, which shows the seed in use.
    m_deterministic.seed(m_config.deterministic);
    m_status.setStatusText("FW-driven LCD | seed=" + std::to_string(m_deterministic.getSeedUsed()) +
                           (m_config.deterministic.seedFixed ? " (fixed)" : " (random)"));
    log("[INIT] System initialized with POWER=ON, MUTE=ON (default state)\n");
}

// A runner that was booted but never started passes through stop without effect, so nothing is
// saved and its machine is released below.
Vq4kRunner::~Vq4kRunner() {
    stop();
    // The validator's monitoring thread reads the runner: it ends before anything else goes.
    m_validator.reset();
    // The validator was given a raw pointer to this target, so the target goes after it.
    m_validationTarget.reset();
    std::unique_ptr<Machine> machine;
    {
        std::lock_guard<std::mutex> lock(m_machineGuard);
        machine = std::move(m_machine);
    }
    machine.reset();
}

void Vq4kRunner::log(const char* text) const {
    if (m_callbacks.logLine) m_callbacks.logLine(text);
}

void Vq4kRunner::logf(const char* format, ...) const {
    if (!m_callbacks.logLine) return;
    // Text beyond 1023 characters is cut, and its line break is lost with it; log passes its text
    // on uncut.
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    m_callbacks.logLine(line);
}

std::string Vq4kRunner::resolvePath(const std::string& name) const {
    // An empty name stays empty instead of becoming the folder itself, so "no file configured"
    // survives the resolving.
    if (name.empty() || name[0] == '/') return name;
    return machinefolder::joinPath(m_config.machineFolder, name);
}

// Values that would stop a runner thread from keeping its period, or divide by zero.
bool Vq4kRunner::configUsable() const {
    // Only the first problem found is logged. init calls this before it installs the crash handler
    // or starts the log ring, so a refused configuration has started nothing.
    const char* problem = nullptr;
    if (m_config.stepsPerTick < 1)
        problem = "stepsPerTick must be at least 1";
    else if (m_config.sampleRate == 0)
        problem = "sampleRate must be above 0";
    else if (m_config.audioSettings.audioSampleRate == 0)
        problem = "audioSampleRate must be above 0";
    else if (m_config.audioSettings.bufferFrames == 0)
        problem = "bufferFrames must be above 0";
    if (!problem) return true;
    logf("[Runner] ERROR: %s - the machine is not booted\n", problem);
    return false;
}

bool Vq4kRunner::init() {
    // stop leaves this flag set, so a call after stop also returns true although the machine is
    // gone.
    if (m_booted.load()) {
        log("[Runner] init() called twice - ignored, already booted\n");
        return true;
    }
    if (!configUsable()) return false;
    CrashHandler::install(resolvePath(m_config.crashDumpDir));
    LogRing::instance().start();
    log("[Runner] Starting VQ4400 boot sequence...\n");
    removeStaleTemporaries();
    log("[BOOT] SYSTEM_RESET asserted\n");

    // Resolved names go into a copy, and m_config keeps the names the host gave.
    Config bootConfig = m_config;
    bootConfig.romPath = resolvePath(m_config.romPath);
    bootConfig.flashImagePath = resolvePath(m_config.flashImagePath);
    BootOptions options;
    // An empty machine folder is handed over as ".", the current folder.
    options.machine.dsp.bootRomFolder = m_config.machineFolder.empty() ? "." : m_config.machineFolder;
    options.flashStateImage = resolvePath(kFlashStateImage);
    options.flashStateSectors = resolvePath(kFlashStateSectors);
    options.flashStateDigest = resolvePath(kFlashStateDigest);
    BootOutcome boot = bootMachine(bootConfig, m_callbacks.logLine, options);
    if (!boot.machine) {
        if (!boot.error.empty()) logf("[BOOT] %s\n", boot.error.c_str());
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_machineGuard);
        m_machine = std::move(boot.machine);
        // A callback stored before the boot had no board to go to; it is passed on now.
        if (m_midiOutCallback) m_machine->board().setMidiOutCallback(m_midiOutCallback);
    }
    *m_flashWriteBack = boot.flashWriteBack;
    if (m_recordingFlag) startCpuRecording();
    // A replay requested before init was only noted. It starts now that a machine exists, and
    // clearing the flag first makes the request count once.
    if (m_replayPending) {
        m_replayPending = false;
        startCpuReplay();
    }

    H8S2350Emulator& board = m_machine->board();
    m_hooks->install(board, m_config.cleanBoot);
    logf("[BOOT] GUI buffer untouched at reset, displayOn=%s - no forged init\n",
         lcdTextModel().snapshot().displayOn ? "true" : "false");
    log("[BOOT] MCU reset release\n");
    log("[BOOT] DSP_RESET released\n");
    log("[BOOT] CODEC power sequence: RESET \xE2\x86\x92 MCLK stable \xE2\x86\x92 MUTE=ON \xE2\x86\x92 MUTE=OFF\n");
    log("[BOOT] LCD passive mode (FW will init with 0x38,0x0C,0x01,0x06)\n");
    log("[BOOT] Panel scanning enabled via 1ms CPU tick\n");
    log("[BOOT] Starting CPU & Audio threads\n");
    // The presence of either variable is enough, whatever its value: VQ4K_IOSCAN=0 turns the
    // scanner on as well.
    if (std::getenv("VQ4K_IOSCAN") || std::getenv("VQ4K_IOTOP")) {
        setIoScan();
        log("[IO-SCAN] I/O scanner enabled for LCD address discovery\n");
    }
    m_validationTarget = std::make_unique<ValidationTarget>(*this);
    m_validator = std::make_unique<mcu::PanelValidator>(m_validationTarget.get(), 2000);
    m_validator->setVerbose(true);
    log("[Runner] Panel I/O validator initialized\n");
    loadClockState();
    log("[Runner] RTC loaded from NVRAM\n");
    log("[BOOT] VQ4400 boot sequence complete - ReadyToRun\n");
    // Set last, because startManual relies on it: a boot that failed part way leaves it false and
    // the runner cannot be started.
    m_booted.store(true);
    return true;
}

// The clock starts from the file; a missing, short or invalid file leaves the panel
// controller's reset clock (an all-zero clock is no valid date), and says so.
void Vq4kRunner::loadClockState() {
    if (!m_machine) return;
    mcu::MpStub* stub = m_machine->board().mpStub.get();
    if (!stub) return;
    // The refusal is remembered until saveState, which passes it to the save.
    m_clockRefused =
        mcu::loadClockStateFile(resolvePath(mcu::kClockStateFileName), *stub).status == mcu::ClockStateStatus::Refused;
    const auto c = stub->clockBytes();
    // Byte 0 holds the seconds and byte 6 the year; byte 3 is not shown. Numbers are not zero
    // filled: bytes 7, 5, 14, -, 9, 3, 24 print as 2024-3-9 14:5:7.
    std::printf("[MP STUB] RTC loaded from NVRAM: 20%u-%u-%u %u:%u:%u\n", c[6], c[5], c[4], c[2], c[1], c[0]);
    std::fflush(stdout);
}

bool Vq4kRunner::startManual() {
    // A stopped runner has no machine any more: it does not run again.
    if (!m_booted.load() || !m_machine) return false;
    // Test and set are one step, so of two simultaneous callers only one goes on to reset the
    // board.
    if (m_running.exchange(true)) return false;
    Dsp56362Wrapper* dsp = m_machine->dsp();
    if (dsp) dsp->enableAudioOutput();
    m_machine->board().reset();
    // Slice ends are absolute MCU cycle counts, so they are taken afresh once the reset is done.
    restartSliceClock();
    bool dspThread = m_config.dspThread;
    // When the variable is set it overrides the configuration in both directions: a value starting
    // with 1 gives the DSP its thread, another value denies it even if dspThread is true.
    if (const char* v = machine_env::value("VQ4K_DSPTHREAD")) dspThread = v[0] == '1';
    if (dspThread && dsp && dsp->built() && !dsp->threadRunning()) {
        dsp->startThread();
        std::printf("[DSP56362] DSP-THREAD: the DSP runs on its own thread\n");
        std::fflush(stdout);
    }
    log("[Runner] manual mode (ENGINE-BLOCK) - CPU reset released, render() drives the machine\n");
    return true;
}

void Vq4kRunner::stop() {
    // The exchange does two jobs: it tells the running slice to end, without which the joins below
    // could wait forever, and it turns a repeated call, such as the destructor's, into a no-op.
    if (!m_running.exchange(false)) return;
    log("[Runner] Stopping threads\n");
    m_mmcss->stop();
    m_audioPump->stop();
    if (m_audioBlockThread.joinable()) m_audioBlockThread.join();
    if (m_profilerStarted) {
        m_profilerStarted = false;
        SamplingProfiler::instance().stop();
    }
    if (m_cpuThread.joinable()) m_cpuThread.join();
    // Monitoring ends before the machine is destroyed; the validator object itself lives on until
    // the destructor.
    if (m_validator) m_validator->stopMonitoring();

    // No runner thread executes MCU instructions any more: the boot gates the CPU thread
    // wrote can be read now.
    log((BootGates::instance().report("END") + "\n").c_str());
    // The place of this call is fixed from both sides. It reads the flash without m_stepMutex, so
    // the CPU thread must have been joined, and it returns at once without a machine, so it must
    // come before the pointer is moved out.
    saveState();
    std::unique_ptr<Machine> machine;
    {
        // Only the pointer changes hands under the lock. Destruction happens after it is released,
        // so a caller waiting for m_machineGuard, such as framesProduced, is not held up by it and
        // then finds null.
        std::lock_guard<std::mutex> lock(m_machineGuard);
        machine = std::move(m_machine);
    }
    machine.reset();
    log("[Runner] Clean shutdown complete\n");
    LogRing::instance().stop();
}

void Vq4kRunner::removeStaleTemporaries() {
    std::vector<std::pair<std::string, mcu::Links>> files = {
        {resolvePath(mcu::kClockStateFileName), mcu::Links::Replace},
        {resolvePath(kFlashStateImage), mcu::Links::Replace},
        {resolvePath(kFlashStateSectors), mcu::Links::Replace},
        {resolvePath(kFlashStateDigest), mcu::Links::Replace},
    };
    // The flash image is a file the host chose, so it is handled with Links::Follow, unlike the
    // machine's own files above. An empty name means no image file is in use.
    if (!m_config.flashImagePath.empty()) files.push_back({resolvePath(m_config.flashImagePath), mcu::Links::Follow});
    for (const auto& [path, links] : files)
        for (const std::string& removed : mcu::removeStaleTemporaries(path, links))
            logf("[Runner] removed %s, left by a save that was cut short\n", removed.c_str());
}

void Vq4kRunner::saveState() {
    // The saves below are independent: a failure is collected and the next file is still tried, so
    // the list can hold several entries, all from this call.
    m_saveFailures.clear();
    if (!m_machine) return;
    H8S2350Emulator& board = m_machine->board();
    std::string problem;
    // A clock failure is collected but not logged by this method, unlike the flash failures, which
    // go through the lambda below.
    if (board.mpStub) {
        if (mcu::saveClockStateFile(resolvePath(mcu::kClockStateFileName), *board.mpStub, &problem, m_clockRefused))
            log("[Runner] RTC saved to NVRAM\n");
        else
            m_saveFailures.push_back(problem);
    }
    // The logged text needs a line break; the stored copy goes without one.
    auto failed = [this](const std::string& line) {
        log((line + "\n").c_str());
        m_saveFailures.push_back(line);
    };
    // This write-back does not depend on saveFlashState, which governs only the flash-state files
    // further down.
    if (!m_flashWriteBack->writeIfChanged(board.flashChip, &problem))
        failed("[Runner] flash image " + m_flashWriteBack->path() + " COULD NOT be written (" + problem +
               ") - the old file is kept");
    const uint32_t written = board.flashChip.writtenSectors;
    // Sectors that were merely restored at boot do not count: with nothing written in this run the
    // existing state files are left alone. Both the setting and the environment variable can
    // prevent the save.
    if (written != 0 && m_config.saveFlashState && !machine_env::is("VQ4K_FLASHSTATE", "off")) {
        const bool saved = board.flashChip.saveState(
            {resolvePath(kFlashStateImage), resolvePath(kFlashStateSectors), resolvePath(kFlashStateDigest)}, &problem);
        char mask[16];
        // Five hexadecimal digits cover the 19 sector bits: with bits 0 and 18 set the text is
        // 0x40001.
        std::snprintf(mask, sizeof mask, "0x%05X", written);
        if (saved)
            logf("[Runner] flash state saved to vq4400_flash_state.bin (sectors written this run %s)\n", mask);
        else
            failed(std::string("[Runner] flash state COULD NOT be saved (sectors written this run ") + mask +
                   "): " + problem + " - the old files are kept");
    }
}

Vq4kRunner::FlashCopy Vq4kRunner::copyFlash() {
    FlashCopy copy;
    // Waits for the slice or render call in progress to finish, then holds up the next one while
    // the whole image is copied.
    std::lock_guard<std::mutex> step(m_stepMutex);
    if (!m_machine) return copy;
    const mcu::FlashChip& chip = m_machine->board().flashChip;
    // Restored and written sectors are merged, so the copy also marks changes from earlier runs:
    // restored 0x3 and written 0x6 give 0x7.
    copy.sectorMask = (chip.restoredSectors | chip.writtenSectors) & mcu::FlashChip::kSectorMaskAll;
    copy.image = chip.image;
    return copy;
}

uint64_t Vq4kRunner::mcuCycles() {
    // The same mutex as in copyFlash, so the counter is not read in the middle of a slice.
    std::lock_guard<std::mutex> step(m_stepMutex);
    return m_machine ? m_machine->board().getCycles() : 0;
}

uint64_t Vq4kRunner::framesProduced() const {
    // This lock protects only the machine's existence, not its progress: the call does not wait
    // for a slice to end, and the count may already have grown when the caller sees it.
    std::lock_guard<std::mutex> lock(m_machineGuard);
    if (!m_machine || !m_machine->dsp()) return 0;
    return m_machine->dsp()->framesProduced();
}

}  // namespace VQ4400
