// The machine status record: a small mutex-guarded record of facts about the running
// machine (panel link mode and traffic, LCD bring-up progress, a status text, recording
// and replay state, a few CPU facts) that other threads read without touching the machine.
//
// Two kinds of instance exist: the process-wide one (`machineStatus()`), written by the
// MCU core and copied into crash records, and one inside each runner, written by the runner
// and its board hooks. Readers take a copy, `MachineStatusSnapshot`, and never hold the
// lock while they work; no operation calls out while it holds the lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <type_traits>

#include "core/shared/panel_enums.h"

// One serial port's settings as the record keeps them (32 bytes, gaps zero). Nothing in
// this system changes them after construction.
struct SerialPortStatus {
    uint8_t flag = 0;
    uint8_t gap0[3] = {};
    uint32_t value = 0;
    char parity = 'N';
    uint8_t gap1[3] = {};
    uint32_t dataBits = 8;
    uint32_t stopBits = 1;
    uint16_t shortValue = 0;
    uint8_t gap2[2] = {};
    uint64_t longValue = 0;
};

// The status text as it is kept in the fixed-layout copy (32 bytes): up to 15 characters
// with a terminating NUL, then the full length and the capacity of the text. A longer text
// keeps its first 15 characters here; the whole text is read with `MachineStatus::statusText`.
struct StatusTextBlock {
    char text[16] = {};
    uint64_t length = 0;
    uint64_t capacity = 15;
};

// The copy of a status record. It is stored byte for byte in crash records, so its layout
// is fixed (little-endian, 224 bytes, every gap zero).
struct MachineStatusSnapshot {
    uint32_t panelModeSeen = 0;
    uint32_t panelMode = 0;
    uint32_t reserved = 0;
    uint8_t gap0[4] = {};
    SerialPortStatus serialPorts[3];
    uint64_t panelMpBytes = 0;
    uint64_t panelMpFrames = 0;
    uint8_t lcdBootFlags[8] = {};  // fn, on, clr, ent, ddram, then three zero bytes
    int32_t lcdDataCount = 0;
    uint8_t gap1[4] = {};
    StatusTextBlock statusText;
    bool recording = false;
    bool replaying = false;
    uint8_t gap2[6] = {};
    uint64_t replaySeed = 0;
    uint64_t replayDrawCount = 0;
    uint64_t logDroppedAtStart = 0;
    uint64_t interruptCount = 0;
    int32_t lastVector = -1;
    uint8_t inService = 0;
    uint8_t exrTraceBit = 0;
    uint8_t ccrInterruptBit = 0;
    uint8_t gap3 = 0;
};

static_assert(std::is_standard_layout_v<SerialPortStatus> && std::is_trivially_copyable_v<SerialPortStatus>);
static_assert(sizeof(SerialPortStatus) == 32);
static_assert(offsetof(SerialPortStatus, value) == 4 && offsetof(SerialPortStatus, parity) == 8);
static_assert(offsetof(SerialPortStatus, dataBits) == 12 && offsetof(SerialPortStatus, stopBits) == 16);
static_assert(offsetof(SerialPortStatus, shortValue) == 20 && offsetof(SerialPortStatus, longValue) == 24);
static_assert(sizeof(StatusTextBlock) == 32);

static_assert(std::is_standard_layout_v<MachineStatusSnapshot>);
static_assert(std::is_trivially_copyable_v<MachineStatusSnapshot>);
static_assert(sizeof(MachineStatusSnapshot) == 224);
static_assert(offsetof(MachineStatusSnapshot, panelModeSeen) == 0);
static_assert(offsetof(MachineStatusSnapshot, panelMode) == 4);
static_assert(offsetof(MachineStatusSnapshot, reserved) == 8);
static_assert(offsetof(MachineStatusSnapshot, serialPorts) == 16);
static_assert(offsetof(MachineStatusSnapshot, panelMpBytes) == 112);
static_assert(offsetof(MachineStatusSnapshot, panelMpFrames) == 120);
static_assert(offsetof(MachineStatusSnapshot, lcdBootFlags) == 128);
static_assert(offsetof(MachineStatusSnapshot, lcdDataCount) == 136);
static_assert(offsetof(MachineStatusSnapshot, statusText) == 144);
static_assert(offsetof(MachineStatusSnapshot, recording) == 176);
static_assert(offsetof(MachineStatusSnapshot, replaying) == 177);
static_assert(offsetof(MachineStatusSnapshot, replaySeed) == 184);
static_assert(offsetof(MachineStatusSnapshot, replayDrawCount) == 192);
static_assert(offsetof(MachineStatusSnapshot, logDroppedAtStart) == 200);
static_assert(offsetof(MachineStatusSnapshot, interruptCount) == 208);
static_assert(offsetof(MachineStatusSnapshot, lastVector) == 216);
static_assert(offsetof(MachineStatusSnapshot, inService) == 220);
static_assert(offsetof(MachineStatusSnapshot, exrTraceBit) == 221);
static_assert(offsetof(MachineStatusSnapshot, ccrInterruptBit) == 222);

// The status text held in a snapshot, as far as the snapshot keeps it (15 characters).
std::string statusTextOf(const MachineStatusSnapshot& snapshot);

// The older view of the record that the MCU core's serial model reads (its MIDI readiness
// check): derived from a snapshot by `legacyFields`.
struct MachineStatusFields {
    uint8_t exrTrace = 0;      // EXR bit 7
    uint8_t ccrInterrupt = 0;  // CCR bit 7
    uint8_t inService = 0;     // the interrupt controller's in-service flag
    uint64_t servicedInterrupts = 0;
    uint32_t lastVector = 0;
    bool interruptTaken = false;  // in-service flag set
    uint8_t midiSource = 0;       // the panel mode's low byte: 1 SCI0, 2 SCI1, 4 HPI
    uint8_t panelSource = 0;      // 1 once the panel link reported a non-zero mode
    bool lcdFunctionSet = false, lcdDisplayOn = false, lcdCleared = false, lcdEntryMode = false, lcdDdramSet = false;
};

MachineStatusFields legacyFields(const MachineStatusSnapshot& snapshot);

class MachineStatus {
public:
    MachineStatus() = default;
    MachineStatus(const MachineStatus&) = delete;
    MachineStatus& operator=(const MachineStatus&) = delete;

    // Panel-MP link.
    void setPanelMode(uint32_t mode);  // a non-zero mode also marks the mode as seen
    void setPanelMode(PanelMode mode) { setPanelMode(static_cast<uint32_t>(mode)); }
    void addPanelMpBytes(uint64_t n);
    void countPanelMpFrame();
    // LCD bring-up progress: the five boot-gate flags (bytes 5..7 zero) and the data count.
    void setLcdBootProgress(const uint8_t (&flags)[8], int32_t dataCount);
    void setStatusText(const std::string& text);
    std::string statusText() const;
    void setRecording(bool on);
    void setRecordingPath(const std::string& path);
    std::string recordingPath() const;
    void setReplaying(bool on);
    void setReplayState(uint64_t seed, uint64_t drawCount);
    void setLogDroppedAtStart(uint64_t n);
    // MCU core: an interrupt is serviced; every 1000 instructions the mode bits, then the
    // in-service flag.
    void countInterrupt(int32_t vector);
    void setInService(uint8_t inService);
    void setModeBits(uint8_t exrBit7, uint8_t ccrBit7);

    MachineStatusSnapshot snapshot() const;

    // Older entry points the MCU core still calls; each is one locked update that forwards
    // to the record above (setFlagPair = setModeBits, setFlagByte = setInService; the
    // interrupt entry's three updates together make countInterrupt).
    void setFlagPair(uint8_t exrBit7, uint8_t ccrBit7) { setModeBits(exrBit7, ccrBit7); }
    void setFlagByte(uint8_t inService) { setInService(inService); }
    void addServicedInterrupt();
    void setLastVector(uint32_t vector);
    void setInterruptTaken(bool taken);
    MachineStatusFields copy() const { return legacyFields(snapshot()); }

private:
    mutable std::mutex m_mutex;
    MachineStatusSnapshot m_fields;  // every field but the text and the recording path
    std::string m_statusText;
    std::string m_recordingPath;
};

// The one process-wide record (built on first use, lives until exit).
MachineStatus& machineStatus();

// A copy of every field but the mutex and the recording path, taken under the mutex.
MachineStatusSnapshot copyMachineStatus(const MachineStatus& status);
// The older view of the process-wide record.
MachineStatusFields copyMachineStatus();
