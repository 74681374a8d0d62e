// The process-wide machine status record that the windows read and the MCU core writes.
// Every field is written and read under the record's mutex.
#pragma once

#include <cstdint>
#include <mutex>

struct MachineStatusFields {
    uint8_t exrTrace = 0;      // EXR bit 7, published by the step loop
    uint8_t ccrInterrupt = 0;  // CCR bit 7
    uint8_t inService = 0;     // the interrupt controller's in-service flag
    uint64_t servicedInterrupts = 0;
    uint32_t lastVector = 0;
    bool interruptTaken = false;
    uint8_t midiSource = 0;   // 1 SCI0, 2 SCI1, 4 HPI, other values "Other"
    uint8_t panelSource = 0;  // 1 once the panel link reported a non-zero mode
    // LCD set-up flags copied by the runner's boot report.
    bool lcdFunctionSet = false, lcdDisplayOn = false, lcdCleared = false, lcdEntryMode = false, lcdDdramSet = false;
};

class MachineStatus {
public:
    void setFlagPair(uint8_t exrBit7, uint8_t ccrBit7);
    void setFlagByte(uint8_t inService);
    void addServicedInterrupt();
    void setLastVector(uint32_t vector);
    void setInterruptTaken(bool taken);
    void setMidiSource(uint8_t source);
    void setPanelSource(uint8_t source);
    void setLcdFlags(bool fn, bool on, bool clr, bool ent, bool ddram);
    MachineStatusFields copy() const;

private:
    mutable std::mutex m_mutex;
    MachineStatusFields m_fields;
};

// The one record of the process.
MachineStatus& machineStatus();
// A copy taken under the record's mutex.
MachineStatusFields copyMachineStatus();
