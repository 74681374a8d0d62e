/*
 * Makes the machine, loads one firmware image, lets at most one source change the flash contents,
 * then applies vector, trap and trace settings. The helpers fill a shared BootOutcome as they go:
 * either the sectors applied or the write-back object that later saves the chip. The chip's
 * generation number links boot to those later saves, and the board's code generation is raised
 * after the image load and after each sector restore.
 */
#include "machine/machine_boot.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <set>

#include "core/board/file_replace.h"
#include "core/board/flash_chip.h"
#include "core/h8s/diag/trace_settings.h"
#include "core/h8s/h8s2350_emulator.h"
#include "machine/env_switches.h"

namespace VQ4400 {

namespace {

// Formats a line and passes it to the runner's callback. It keeps a reference to the callback, not
// a copy, so it must not outlive the function object given to bootMachine.
class BootLog {
public:
    explicit BootLog(const std::function<void(const char*)>& sink) : m_sink(sink) {}
    void operator()(const char* format, ...) const __attribute__((format(printf, 2, 3))) {
        if (!m_sink) return;
        // vsnprintf cuts a longer line to 511 characters and a NUL; the cut part includes the line
        // end.
        char line[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        m_sink(line);
    }

private:
    const std::function<void(const char*)>& m_sink;
};

// The loop-region read trace (VQ4K_A9BCTRACE): the first read of each address in
// 0xA9BC-0xAA10 is reported; the read itself goes on unchanged.
bool loopRegionReadTrace(uint32_t address, uint8_t&) {
    // Both bounds are inside the traced range. Other addresses leave here, before the lock is
    // taken.
    if (address < 0xA9BC || address > 0xAA10) return false;
    static std::mutex mutex;
    // Static, so the set is shared by every machine in the process and an address is reported once
    // per process, not once per boot.
    static std::set<uint32_t> seen;
    std::lock_guard<std::mutex> lock(mutex);
    // The set is empty only until the insert below, so this line prints once. The test must stay
    // before that insert.
    if (seen.empty()) std::printf("[A9BC-LOOP] Entered loop region, trace enabled\n");
    if (seen.insert(address).second) std::printf("[A9BC-READ] addr=0x%08X\n", address);
    return false;
}

// The development flash image: the chip when the file holds exactly the flash's size.
bool developmentImageUsable(const std::string& path) { return mcu::fileSize(path) == mcu::FlashChip::kSize; }

// Restores the sectors the host's mask selects. Bits beyond the chip's sectors are dropped first;
// if none remain, or the host's image is shorter than the chip, nothing is copied and both the log
// and sectorsApplied show 0.
void applyHostSectors(Machine& m, const Vq4kRunner::Config& config, const BootLog& log, BootOutcome& out) {
    mcu::FlashChip& chip = m.board().flashChip;
    uint32_t mask = config.projectFlashMask & mcu::FlashChip::kSectorMaskAll;
    if (mask != 0 && config.projectFlash.size() >= mcu::FlashChip::kSize &&
        chip.image.size() >= mcu::FlashChip::kSize) {
        chip.restoreSectors(mask, config.projectFlash.data(), config.projectFlash.size());
        // The restored sectors replace the chip's set of written sectors; they are not merged into
        // it.
        chip.writtenSectors = mask;
    } else {
        mask = 0;
    }
    ++m.board().codeGeneration;
    out.sectorsApplied = mask;
    log("[BOOT] flash state: sectors 0x%05X taken from the host's saved state\n", mask);
}

void applySavedState(Machine& m, const BootOptions& options, const BootLog& log, BootOutcome& out) {
    const uint32_t mask =
        m.board().flashChip.loadState({options.flashStateImage, options.flashStateSectors, options.flashStateDigest});
    ++m.board().codeGeneration;
    out.sectorsApplied = mask;
    if (mask != 0)
        log("[BOOT] flash state: sectors 0x%05X taken from vq4400_flash_state.bin (written by the firmware in an "
            "earlier run)\n",
            mask);
    else
        log("[BOOT] flash state: none - factory flash.bin\n");
}

// The development flash file when the chip came from the firmware image: made now, or
// replaced after the unusable file was kept under a backup name.
void makeDevelopmentImage(Machine& m, const std::string& path, const BootLog& log, BootOutcome& out) {
    const mcu::FlashChip& chip = m.board().flashChip;
    // Read before replaceImageFile, because afterwards the path names the new image. The backup
    // message below needs the length of the old file.
    const int64_t size = mcu::fileSize(path);
    std::string backup;
    if (!chip.replaceImageFile(path, backup)) {
        log("[BOOT] DEV-FLASH: %s could not be written%s - the flash is not saved there\n", path.c_str(),
            size >= 0 ? " (no backup of the old file could be made)" : "");
        // flashWriteBack keeps its empty path here, so later writeIfChanged calls return true
        // without touching the file.
        return;
    }
    if (!backup.empty())
        log("[BOOT] DEV-FLASH: %s held %lld bytes, not %u - kept as %s\n", path.c_str(), static_cast<long long>(size),
            mcu::FlashChip::kSize, backup.c_str());
    // The file now equals the chip, so the current generation is noted as written and the next
    // save waits for a change.
    out.flashWriteBack = FlashImageWriteBack(path, chip.generation);
    log("[BOOT] DEV-FLASH: flash = %s (%s)\n", path.c_str(), "made from the ROM now");
}

}  // namespace

// The noted generation moves only after a successful save. With 5 noted and the chip at 7, a call
// saves and notes 7, and the next call returns at once; had the save failed, 5 would remain and
// the image would still be due.
bool FlashImageWriteBack::writeIfChanged(const mcu::FlashChip& chip, std::string* error) {
    if (m_path.empty() || chip.generation == m_generation) return true;
    if (!chip.saveImage(m_path, error)) return false;
    m_generation = chip.generation;
    return true;
}

BootOutcome bootMachine(const Vq4kRunner::Config& config, const std::function<void(const char*)>& sink,
                        BootOptions options) {
    const BootLog log(sink);
    BootOutcome out;
    log("[BOOT] Creating CPU/DSP emulators\n");
    out.machine = Machine::create(options.machine);
    Machine& m = *out.machine;
    H8S2350Emulator& board = m.board();

    const bool development = !config.flashImagePath.empty();
    // A development file of the wrong size is not loaded: the machine boots from the ROM path and
    // the file is made from that chip further down.
    const bool developmentLoaded = development && developmentImageUsable(config.flashImagePath);
    const std::string& path = developmentLoaded ? config.flashImagePath : config.romPath;
    if (!m.loadFirmwareFile(path, &out.error)) {
        log("[BOOT] ROM load failed\n");
        // The references m and board dangle after this reset, so the function must return without
        // using them. out.error was filled by the loader.
        out.machine.reset();
        return out;
    }
    ++board.codeGeneration;

    // One branch at most runs, in order of priority. With a development path set and a host mask
    // of 0x3, the mask is ignored and sectorsApplied stays 0.
    if (development) {
        out.developmentFlash = true;
        if (developmentLoaded) {
            out.flashWriteBack = FlashImageWriteBack(config.flashImagePath, board.flashChip.generation);
            log("[BOOT] DEV-FLASH: flash = %s (%s)\n", config.flashImagePath.c_str(), "the chip image");
        } else {
            makeDevelopmentImage(m, config.flashImagePath, log, out);
        }
    } else if (machine_env::is("VQ4K_FLASHSTATE", "off")) {
        // Neither host sectors nor the saved state.
    } else if (config.projectFlashMask != 0) {
        // The choice rests on the host's raw mask. A nonzero mask whose sectors cannot be applied
        // still keeps the saved state from being read.
        applyHostSectors(m, config, log, out);
    } else if (config.restoreFlashState) {
        applySavedState(m, options, log, out);
    }

    board.setVBR(config.initialVbr);
    board.setTrapConfig(mcu::TrapConfig{0, 8, 1});
    board.setRunnerTraceFlags(config.traceCpuAlways, config.quietBoot);
    mcu::h8s_trace::setQuiet(config.quietBoot);
    if (machine_env::beginsWith("VQ4K_A9BCTRACE", '1')) board.read8Hook = loopRegionReadTrace;
    log("[INIT] %s\n", config.traceCpuAlways ? "--trace-cpu=always ENABLED - CPU traces will continue after I/O scan"
                                             : "--trace-cpu=always DISABLED - CPU traces may be muted after I/O scan");
    if (!options.cpuRecordingPath.empty()) m.startRecording(options.cpuRecordingPath);
    log("[BOOT] ROM/RAM mapped, VBR set to 0x000000\n");
    return out;
}

}  // namespace VQ4400
