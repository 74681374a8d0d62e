// The emulated instrument as the runner holds it: the board object with its MCU (which owns
// the board devices and, in its DSP slot, the DSP56362 link) and the control of its CPU
// recording. One machine per runner; made and destroyed on the thread that boots or stops
// the runner, while no other thread uses it.
//
// Construction: the board object (one 64-byte aligned heap allocation, every member at its
// reset value, the flash erased), then the DSP link unless VQ4K_DSP is exactly "off" (a
// link whose build fails is dropped: the machine runs without sound). Destruction: the
// board's shutdown reports, then the members; the DSP link stops its DSP thread first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/shared/cpu_record_control.h"
#include "machine/dsp56362_wrapper.h"

class H8S2350Emulator;

namespace VQ4400 {

class Machine {
public:
    struct Options {
        Dsp56362Wrapper::Options dsp;
    };

    static std::unique_ptr<Machine> create(Options options = {});
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    H8S2350Emulator& board() const { return *m_board; }
    // The DSP link, null when the machine has no DSP.
    Dsp56362Wrapper* dsp() const { return m_dsp; }

    // Firmware image into the flash chip (machine/firmware_loader.h).
    bool loadFirmwareFile(const std::string& path, std::string* error = nullptr);
    bool loadFirmwareData(const std::vector<uint8_t>& bytes);

    // `count` bytes read one by one through the bus from `address`.
    std::vector<uint8_t> readMemory(uint32_t address, uint32_t count);

    // The CPU recording (interrupt raises and clears stamped with the MCU cycle counter).
    bool startRecording(const std::string& path) { return m_record.startRecording(path); }
    void stopRecording() { m_record.stopRecording(); }
    bool startReplay(const std::string& path) { return m_record.startReplay(path); }
    void stopReplay() { m_record.stopReplay(); }
    bool isRecording() const { return m_record.isRecording(); }
    bool isReplaying() const { return m_record.isReplaying(); }
    CpuRecordControl& cpuRecord() { return m_record; }

private:
    Machine() = default;

    // Destroyed after m_record, which unbinds itself from the board's recording slot.
    std::unique_ptr<H8S2350Emulator> m_board;
    Dsp56362Wrapper* m_dsp = nullptr;  // owned by the board's DSP slot
    CpuRecordControl m_record;
};

}  // namespace VQ4400
