// The runner's boot step: a runner configuration becomes a machine that is ready to be reset
// and run. It makes the machine, loads the firmware into the flash chip, decides whose flash
// contents win (a development flash image, sectors handed in by the host, the flash state
// the firmware wrote in an earlier run, or the factory image), sets the vector base and the
// TRAPA configuration, copies the trace options and optionally starts the CPU recording.
//
// The development flash image is the chip while it holds exactly 1,048,576 bytes; a file of
// any other size is kept under a backup name before the chip image made from the firmware
// replaces it, and nothing is written when no backup can be made. Every write of the image
// goes through a temporary file that then replaces the old one.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "machine/machine.h"
#include "machine/vq4k_runner.h"

namespace mcu {
class FlashChip;
}

namespace VQ4400 {

// The flash-state files' names (in the machine folder, or the current folder without one): the
// image, its changed-sector mask and the SHA-256 digest of both (mcu::FlashChip::StateFiles).
inline constexpr const char* kFlashStateImage = "vq4400_flash_state.bin";
inline constexpr const char* kFlashStateSectors = "vq4400_flash_state.sectors";
inline constexpr const char* kFlashStateDigest = "vq4400_flash_state.sha256";

// Writes the chip image back to the development flash file while the machine runs and at
// stop, whenever its generation differs from the generation last written.
class FlashImageWriteBack {
public:
    FlashImageWriteBack() = default;
    FlashImageWriteBack(std::string path, uint32_t writtenGeneration)
        : m_path(std::move(path)), m_generation(writtenGeneration) {}

    bool enabled() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }
    uint32_t writtenGeneration() const { return m_generation; }
    // True when nothing was due or the image was written; false when a write failed (the
    // old file stays as it was; the next call tries again), with the reason in *error.
    bool writeIfChanged(const mcu::FlashChip& chip, std::string* error = nullptr);

private:
    std::string m_path;
    uint32_t m_generation = 0;
};

struct BootOptions {
    Machine::Options machine;
    // Non-empty: the CPU recording is started at boot into this file.
    std::string cpuRecordingPath;
    // The flash-state files read at boot (the runner names them inside its machine folder).
    std::string flashStateImage = kFlashStateImage;
    std::string flashStateSectors = kFlashStateSectors;
    std::string flashStateDigest = kFlashStateDigest;
};

struct BootOutcome {
    std::unique_ptr<Machine> machine;  // null when the firmware could not be loaded
    std::string error;                 // why, when it could not
    bool developmentFlash = false;     // the chip is the development flash image
    FlashImageWriteBack flashWriteBack;
    uint32_t sectorsApplied = 0;  // host sectors or saved flash state applied at boot
};

// `log` is the runner's log-line callback (may be empty): whole lines with their line end.
BootOutcome bootMachine(const Vq4kRunner::Config& config, const std::function<void(const char*)>& log,
                        BootOptions options = {});

}  // namespace VQ4400
