/*
 * Keeps a mutex-guarded record and turns it into a fixed-layout copy, and from that into the older
 * field set. Each setter is one short locked update, so a snapshot may fall between two calls but
 * never inside one. The two texts live beside the fixed fields as strings: snapshot folds the
 * status text into its block, while the recording path leaves only through its own getter.
 */
#include "core/shared/machine_status.h"

#include <algorithm>
#include <cstring>

namespace {

StatusTextBlock textBlock(const std::string& text) {
    StatusTextBlock b;
    // One byte is held back for the NUL, which the zero-initialised block already contains. A
    // 20-character text keeps 15 characters with length and capacity 20; a 3-character one has
    // length 3 and capacity 15.
    const size_t kept = std::min<size_t>(text.size(), sizeof b.text - 1);
    std::memcpy(b.text, text.data(), kept);
    b.length = text.size();
    b.capacity = std::max<uint64_t>(15, text.size());
    return b;
}

}  // namespace

std::string statusTextOf(const MachineStatusSnapshot& snapshot) {
    const char* t = snapshot.statusText.text;
    // Bounded by the array size, so a block with no NUL is not read past its end.
    return std::string(t, strnlen(t, sizeof snapshot.statusText.text));
}

MachineStatusFields legacyFields(const MachineStatusSnapshot& s) {
    MachineStatusFields f;
    f.exrTrace = s.exrTraceBit;
    f.ccrInterrupt = s.ccrInterruptBit;
    f.inService = s.inService;
    f.servicedInterrupts = s.interruptCount;
    // The initial -1 comes out as 0xFFFFFFFF.
    f.lastVector = static_cast<uint32_t>(s.lastVector);
    f.interruptTaken = s.inService != 0;
    // Keeps the low byte only: mode 0x102 would give 2.
    f.midiSource = static_cast<uint8_t>(s.panelMode);
    f.panelSource = static_cast<uint8_t>(s.panelModeSeen);
    f.lcdFunctionSet = s.lcdBootFlags[0] != 0;
    f.lcdDisplayOn = s.lcdBootFlags[1] != 0;
    f.lcdCleared = s.lcdBootFlags[2] != 0;
    f.lcdEntryMode = s.lcdBootFlags[3] != 0;
    f.lcdDdramSet = s.lcdBootFlags[4] != 0;
    return f;
}

void MachineStatus::setPanelMode(uint32_t mode) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fields.panelMode = mode;
    // Latched: a later mode 0 resets panelMode but leaves this at 1.
    if (mode != 0) m_fields.panelModeSeen = 1;
}

void MachineStatus::addPanelMpBytes(uint64_t n) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fields.panelMpBytes += n;
}

void MachineStatus::countPanelMpFrame() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_fields.panelMpFrames;
}

// The array reference fixes the size at 8, so sizeof covers all the flags. Flags and count change
// under one lock and stay a matching pair.
void MachineStatus::setLcdBootProgress(const uint8_t (&flags)[8], int32_t dataCount) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::memcpy(m_fields.lcdBootFlags, flags, sizeof flags);
    m_fields.lcdDataCount = dataCount;
}

void MachineStatus::setStatusText(const std::string& text) {
    std::string copy = text;  // allocate outside the lock
    std::lock_guard<std::mutex> lock(m_mutex);
    // The swap leaves the old text in copy, which was declared before the lock and so is freed
    // after the unlock.
    m_statusText.swap(copy);
}

std::string MachineStatus::statusText() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The returned string is built before the lock is released.
    return m_statusText;
}

void MachineStatus::setRecording(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fields.recording = on;
}

void MachineStatus::setRecordingPath(const std::string& path) {
    std::string copy = path;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_recordingPath.swap(copy);
}

std::string MachineStatus::recordingPath() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_recordingPath;
}

void MachineStatus::setReplaying(bool on) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fields.replaying = on;
}

void MachineStatus::setReplayState(uint64_t seed, uint64_t drawCount) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set together, so a snapshot cannot pair a new seed with an old draw count.
    m_fields.replaySeed = seed;
    m_fields.replayDrawCount = drawCount;
}

void MachineStatus::setLogDroppedAtStart(uint64_t n) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fields.logDroppedAtStart = n;
}

// Count, vector and in-service flag change under one lock; through the three older calls a
// snapshot could see only some of them updated.
void MachineStatus::countInterrupt(int32_t vector) {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_fields.interruptCount;
    m_fields.lastVector = vector;
    m_fields.inService = 1;
}

void MachineStatus::setInService(uint8_t inService) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fields.inService = inService;
}

void MachineStatus::setModeBits(uint8_t exrBit7, uint8_t ccrBit7) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fields.exrTraceBit = exrBit7;
    m_fields.ccrInterruptBit = ccrBit7;
}

void MachineStatus::addServicedInterrupt() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_fields.interruptCount;
}

void MachineStatus::setLastVector(uint32_t vector) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fields.lastVector = static_cast<int32_t>(vector);
}

void MachineStatus::setInterruptTaken(bool taken) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fields.inService = taken ? 1 : 0;
}

MachineStatusSnapshot MachineStatus::snapshot() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    MachineStatusSnapshot s = m_fields;
    // The block is filled only in the copy; the one inside m_fields keeps its defaults.
    s.statusText = textBlock(m_statusText);
    return s;
}

MachineStatus& machineStatus() {
    // A function-local static, so concurrent first calls still construct it once.
    static MachineStatus status;
    return status;
}

MachineStatusSnapshot copyMachineStatus(const MachineStatus& status) { return status.snapshot(); }

// The conversion to the older fields works on a snapshot, after the lock is released.
MachineStatusFields copyMachineStatus() { return machineStatus().copy(); }
