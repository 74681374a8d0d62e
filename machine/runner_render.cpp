// The runner's host-driven mode: render (frames on demand, MIDI events at their frames),
// tick (one emulated millisecond), the periodic housekeeping both share with the CPU
// thread, and the MIDI input every host uses.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/board/flash_chip.h"
#include "core/board/gpio_lcd_adapter.h"
#include "core/h8s/diag/trace_settings.h"
#include "core/h8s/h8s2350_emulator.h"
#include "machine/board_hooks.h"
#include "machine/boot_gates.h"
#include "machine/env_switches.h"
#include "machine/io_scan_report.h"
#include "machine/lcd_text_model.h"
#include "machine/log_ring.h"
#include "machine/machine.h"
#include "machine/machine_boot.h"
#include "machine/steady_time.h"
#include "machine/vq4k_runner.h"

namespace VQ4400 {

namespace {

// Runs the emulated machine on demand: render fills a host's audio buffer and tick advances one
// slice, both under m_stepMutex so that they never step the board at the same time. render splits
// the buffer at the MIDI events, steps the board through renderSlice until the DSP holds enough
// output, and converts that to floats. Housekeeping, reached from both paths, writes flash back,
// polls the panel bridge, logs the boot report and mirrors the LCD text. render calls pushMidi,
// which takes m_machineGuard, while it holds m_stepMutex, so code that needs both locks must take
// them in that order.
constexpr float kSampleScale = 1.1920929e-7f;  // 2^-23: 24-bit full scale to 1.0
constexpr uint32_t kFrameRate = 48000;
constexpr int kRenderStatCap = 40;
constexpr uint32_t kMidiPushReportCap = 24;

bool renderStatOn() {
    static const bool on = machine_env::beginsWith("VQ4K_RENDERSTAT", '1');
    return on;
}

int g_renderStatsPrinted = 0;
std::atomic<uint32_t> g_midiPushes{0};
bool g_findBytesDone = false;

// The byte search of VQ4K_FINDBYTES in one memory: every match with up to 254 bytes from it.
void findBytes(const std::string& pattern, const char* name, const uint8_t* data, size_t size, uint32_t base) {
    const size_t n = pattern.size();
    // An empty pattern would match at every offset, and a memory shorter than the pattern cannot
    // hold it.
    if (n == 0 || size < n) return;
    for (size_t at = 0; at + n <= size; ++at) {
        if (std::memcmp(data + at, pattern.data(), n) != 0) continue;
        std::printf("[FIND] '%s' in %s +0x%05zX = CPU 0x%06zX:", pattern.c_str(), name, at, at + base);
        const size_t end = at + 254 < size ? at + 254 : size;
        for (size_t i = at; i < end; ++i) std::printf("%s%02X", (i - at) % 32 == 0 ? "\n[FIND]   " : " ", data[i]);
        std::printf("\n");
    }
}

}  // namespace

void Vq4kRunner::setAudioPacing(bool paced, uint32_t thresholdFrames) {
    // The threshold is stored before the switch, so a CPU thread that sees pacing turned on also
    // sees the threshold that goes with it.
    m_paceThreshold.exchange(thresholdFrames);
    m_audioPaced.exchange(paced);
}

void Vq4kRunner::setMidiOutCallback(std::function<void(uint8_t)> callback) {
    std::lock_guard<std::mutex> lock(m_machineGuard);
    // The runner keeps the callback itself, since there may be no machine yet to give it to.
    m_midiOutCallback = std::move(callback);
    if (m_machine) m_machine->board().setMidiOutCallback(m_midiOutCallback);
}

void Vq4kRunner::pushMidi(const uint8_t* bytes, size_t count) {
    {
        std::lock_guard<std::mutex> lock(m_machineGuard);
        if (m_machine && bytes && count) m_machine->board().appendMidiIn(bytes, count);
    }
    // Called from the host's audio thread inside render: the line goes through the log ring.
    const uint32_t n = g_midiPushes.fetch_add(1) + 1;
    if (n <= kMidiPushReportCap)
        LogRing::instance().push(2, "[MIDI-PUSH] %zu bytes (first %02X) at push %u", count,
                                 (bytes && count) ? bytes[0] : 0, n);
}

// Returns the cycles the board advanced. Zero means that it is stopped, halted or stuck, and ends
// render's loop instead of letting it spin.
uint64_t Vq4kRunner::renderSlice(uint32_t steps) {
    H8S2350Emulator& board = m_machine->board();
    const uint64_t before = board.getCycles();
    if (!m_running.load(std::memory_order_relaxed) || board.halted) return 0;
    board.execute(steps);
    if (board.getCycles() >= m_nextHousekeeping) {
        // At a 20 MHz clock the next housekeeping falls 20000 cycles later, which is one emulated
        // millisecond.
        m_nextHousekeeping = board.getCycles() + board.getClockHz() / 1000;
        // Without this a later tick would add one millisecond to an old slice end, find it already
        // passed and run nothing.
        m_sliceEnd = board.getCycles();
        housekeeping();
    }
    return board.getCycles() - before;
}

uint32_t Vq4kRunner::render(float* left, float* right, uint32_t frames, const MidiEvent* events, size_t eventCount,
                            uint8_t* valid) {
    std::lock_guard<std::mutex> step(m_stepMutex);
    Dsp56362Wrapper* dsp = m_machine ? m_machine->dsp() : nullptr;
    size_t next = 0;
    uint32_t current = 0;
    while (current < frames) {
        // Events at or before the current frame are due now. They must be sorted by frame, as only
        // the next one is looked at, and at most 3 bytes of each are passed on.
        while (next < eventCount && events[next].frame <= current) {
            pushMidi(events[next].data, events[next].length > 3 ? 3 : events[next].length);
            ++next;
        }
        // The chunk ends at the next event. With 256 frames and an event at frame 100, the chunks
        // are 0 to 99 and 100 to 255, and the event is pushed between them.
        const uint32_t end = (next < eventCount && events[next].frame < frames) ? events[next].frame : frames;
        const uint32_t n = end - current;

        if (dsp) {
            H8S2350Emulator& board = m_machine->board();
            const uint64_t first = board.getCycles();
            // The cycle budget is the emulated time of the chunk: at 20 MHz, 48 frames allow 20000
            // cycles. It bounds the loop when the DSP delivers too little. The product is taken in
            // 64 bits because clock times frames can exceed 32.
            const uint64_t limit = first + uint64_t{board.getClockHz()} * n / kFrameRate;
            const uint32_t fillBefore = dsp->outputFill();
            int slices = 0;
            for (;;) {
                if (dsp->threadRunning()) dsp->waitDrained();
                if (dsp->outputFill() >= n || !m_running.load(std::memory_order_relaxed) || board.getCycles() >= limit)
                    break;
                // A machine that no longer advances (halted) ends the chunk: its frames are silence.
                if (renderSlice(kRenderSliceSteps) == 0) break;
                ++slices;
            }
            // Reports only after 3 seconds of audio (144000 frames at 48 kHz), so that start-up
            // does not use up the capped number of lines.
            if (renderStatOn() && slices > 8 && m_framesRendered > 144000 && g_renderStatsPrinted < kRenderStatCap) {
                ++g_renderStatsPrinted;
                std::printf("[RENDERSTAT] t=%.3f need %u fill %u -> %u, slices %d, MCU cycles %llu (limit %llu)\n",
                            m_framesRendered / 48000.0, n, fillBefore, dsp->outputFill(), slices,
                            static_cast<unsigned long long>(board.getCycles() - first),
                            static_cast<unsigned long long>(limit - first));
            }
        }

        for (uint32_t i = 0; i < n; ++i) {
            int32_t l = 0, r = 0;
            // A frame the DSP cannot supply becomes silence, is counted as an underrun and gets a
            // 0 in valid, so the caller can tell it from silence that was really produced.
            const bool real = dsp && dsp->popOutputFrame(l, r);
            left[current + i] = real ? static_cast<float>(l) * kSampleScale : 0.0f;
            right[current + i] = real ? static_cast<float>(r) * kSampleScale : 0.0f;
            if (!real) ++m_renderUnderruns;
            if (valid) valid[current + i] = real ? 1 : 0;
        }
        m_framesRendered += n;
        current += n;
    }
    // Events at or past the buffer's end are pushed now rather than lost, so they reach the board
    // earlier than their frame says.
    for (; next < eventCount; ++next) pushMidi(events[next].data, events[next].length > 3 ? 3 : events[next].length);
    return frames;
}

bool Vq4kRunner::tick() {
    std::lock_guard<std::mutex> step(m_stepMutex);
    if (!m_machine || !m_running.load()) return m_running.load();
    runSlice();
    return m_running.load();
}

bool Vq4kRunner::housekeeping() {
    if (!m_machine) return m_running.load();
    H8S2350Emulator& board = m_machine->board();

    static const char* const findPattern = machine_env::value("VQ4K_FINDBYTES");
    // The search runs once, after 8 emulated seconds: at 20 MHz that is past cycle 160000000.
    if (findPattern && !g_findBytesDone && board.getCycles() > uint64_t{8} * board.getClockHz()) {
        {
            const std::string pattern = findPattern;
            g_findBytesDone = true;
            findBytes(pattern, "cpu_ram", board.cpu_ram.data(), board.cpu_ram.size(), 0x100000);
            findBytes(pattern, "onchip_ram", board.onchip_ram.data(), board.onchip_ram.size(), 0xFFF400);
            findBytes(pattern, "external", board.external.data(), board.external.size(), 0);
            std::fflush(stdout);
        }
    }

    if (m_flashWriteBack->enabled() && ++m_writeBackCounter >= kWriteBackPeriod) {
        m_writeBackCounter = 0;
        m_flashWriteBack->writeIfChanged(board.flashChip);
    }

    BootGates::instance().tick = 1;

    if (PanelMpBridge* bridge = m_hooks->panelMpBridge()) bridge->pollStream();

    // This is steady host time, not emulated cycles, so how much firmware has run by then depends
    // on the host's speed.
    if (!m_bootReportDone && steadyNowNs() - BootGates::instance().origin >= 2001000000LL) {
        m_bootReportDone = true;
        logTwoSecondReport();
    }

    mirrorLcdFromController();
    return m_running.load();
}

void Vq4kRunner::logTwoSecondReport() {
    H8S2350Emulator& board = m_machine->board();
    BootGates& gates = BootGates::instance();
    log((gates.report("2s") + "\n").c_str());
    if (board.gpioLcdAdapter) logf("[LCD-BOOT] GPIO adapter BF reads: %u\n", board.gpioLcdAdapter->busyFlagReads());
    uint8_t flags[8];
    gates.lcdFlags(flags);
    m_status.setLcdBootProgress(flags, gates.dataCount);
    log("[IO-SCAN] Firmware I/O activity report after 2 seconds:\n");
    ioScanReport();
    if (m_config.traceCpuAlways) {
        log("[IO-SCAN] --trace-cpu=always enabled - CPU traces will continue after I/O scan\n");
        logf("[IO-SCAN] CPU trace always flag is set: %s\n", board.traceCpuAlways ? "TRUE" : "FALSE");
    } else {
        log("[IO-SCAN] CPU traces may be muted after I/O scan (use --trace-cpu=always to prevent)\n");
        // The per-instruction traces of the boot have served their purpose: muted from here on
        // (which also lets the MCU take its fast path again).
        if (!board.quietBoot) {
            board.setRunnerTraceFlags(board.traceCpuAlways, true);
            mcu::h8s_trace::setQuiet(true);
            log("[IO-SCAN] CPU traces muted\n");
        }
    }
}

// The LCD controller's text, when it changed since the hooks last copied it, into the
// runner's lines and the LCD text model.
void Vq4kRunner::mirrorLcdFromController() {
    mcu::LcdController* lcd = m_hooks->lcdController();
    if (!m_machine->board().gpioLcdAdapter || !lcd || !lcd->changed) return;
    copyControllerLines(*lcd);
    const std::string l0 = lcd->getLine(0);
    const std::string l1 = lcd->getLine(1);
    LcdTextModel& model = lcdTextModel();
    model.command(0x01);
    model.command(0x80);
    for (int i = 0; i < 16; ++i) model.data(static_cast<uint8_t>(l0[i]));
    // Command 0xC0 sets the address to 0x40, the start of the second row, as 0x80 did for the
    // first.
    model.command(0xC0);
    for (int i = 0; i < 16; ++i) model.data(static_cast<uint8_t>(l1[i]));
    model.command(lcd->displayOn() ? 0x0C : 0x08);
    logf("[LCD] L0: %s\n[LCD] L1: %s\n", std::string(l0.c_str()).c_str(), std::string(l1.c_str()).c_str());
    lcd->changed = false;
}

}  // namespace VQ4400
