// Stack and control-flow forensic records. The bus offers its stores to the stack-store
// log; reset empties the shadow call stack and the log. The forensics add their other
// records here.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/h8s/diag/forensics_gate.h"

namespace mcu {

struct StackStoreEntry {
    uint32_t address = 0;
    uint8_t size = 0;
    uint8_t value[4] = {0, 0, 0, 0};  // low byte first
    uint32_t pc = 0;
};

// One instruction as the first-fault recorder keeps it.
struct FirstFaultRecord {
    uint32_t pc = 0;
    uint32_t spBefore = 0;
    uint32_t spAfter = 0;  // 24 bits
    uint32_t er7Before = 0;
    uint32_t er7After = 0;
    uint32_t writeAddress = 0;
    uint32_t writeValue = 0;
    uint8_t writeSize = 0;
    bool er7Written = false;
    bool spWritten = false;
    bool stackWrite = false;
    uint8_t opcode = 0;
    uint8_t length = 0;
    uint64_t cycles = 0;
};

enum BootPhase : int32_t {
    kBootResetEntry = 0,
    kBootStackInit = 1,
    kBootEarlyInterrupts = 2,
    kBootMemoryMapStable = 3,
    kBootPeripheralInit = 4,
    kBootIdleStable = 5,
};

struct BootTransition {
    uint64_t cycle = 0;
    uint32_t pc = 0;
    uint32_t sp = 0;   // 24 bits
    uint32_t vbr = 0;  // 24 bits
    uint8_t interruptMask = 0;
    int32_t phase = 0;
    const char* text = nullptr;
};

struct ForensicsState {
    static constexpr uint32_t kStackStoreEntries = 256;

    std::vector<uint32_t> shadowCallStack;  // 24-bit return PCs
    int32_t shadowCallDepth = 0;

    StackStoreEntry stackStoreLog[kStackStoreEntries];
    uint32_t stackStoreCount = 0;  // low 8 bits select the next entry

    // ---- branch forensics, boot-phase tracker, taint list, first-fault trace ----
    static constexpr int32_t kFirstFaultRecords = 32768;
    static constexpr int32_t kBootTransitions = 4096;

    // First-fault trace: records of the slow path, round-robin; made with the machine.
    std::unique_ptr<FirstFaultRecord[]> firstFaultTrace = std::make_unique<FirstFaultRecord[]>(kFirstFaultRecords);
    int32_t firstFaultIndex = 0;
    bool firstFaultArmed = true;
    bool firstFaultReported = false;
    int32_t firstFaultAt = -1;

    int32_t bootPhase = 0;  // BootPhase::ResetEntry
    std::unique_ptr<BootTransition[]> bootTransitions = std::make_unique<BootTransition[]>(kBootTransitions);
    int32_t bootTransitionIndex = 0;
    bool recordBootTransitions = true;

    // ---- end forensics ----
};

}  // namespace mcu
