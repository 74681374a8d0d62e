#include "core/shared/machine_status.h"

void MachineStatus::setFlagPair(uint8_t exrBit7, uint8_t ccrBit7) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fields.exrTrace = exrBit7;
    m_fields.ccrInterrupt = ccrBit7;
}

void MachineStatus::setFlagByte(uint8_t inService) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fields.inService = inService;
}

void MachineStatus::addServicedInterrupt() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_fields.servicedInterrupts;
}

void MachineStatus::setLastVector(uint32_t vector) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fields.lastVector = vector;
}

void MachineStatus::setInterruptTaken(bool taken) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fields.interruptTaken = taken;
}

void MachineStatus::setMidiSource(uint8_t source) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fields.midiSource = source;
}

void MachineStatus::setPanelSource(uint8_t source) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fields.panelSource = source;
}

void MachineStatus::setLcdFlags(bool fn, bool on, bool clr, bool ent, bool ddram) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_fields.lcdFunctionSet = fn;
    m_fields.lcdDisplayOn = on;
    m_fields.lcdCleared = clr;
    m_fields.lcdEntryMode = ent;
    m_fields.lcdDdramSet = ddram;
}

MachineStatusFields MachineStatus::copy() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_fields;
}

MachineStatus& machineStatus() {
    static MachineStatus status;
    return status;
}

MachineStatusFields copyMachineStatus() { return machineStatus().copy(); }
