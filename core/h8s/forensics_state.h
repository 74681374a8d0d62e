// Stack and control-flow forensic records. The bus offers its stores to the stack-store
// log; reset empties the shadow call stack and the log. The forensics add their other
// records here.
#pragma once

#include <cstdint>
#include <vector>

struct StackStoreEntry {
    uint32_t address = 0;
    uint8_t size = 0;
    uint8_t value[4] = {0, 0, 0, 0};  // low byte first
    uint32_t pc = 0;
};

struct ForensicsState {
    static constexpr uint32_t kStackStoreEntries = 256;

    std::vector<uint32_t> shadowCallStack;  // 24-bit return PCs
    int32_t shadowCallDepth = 0;
    bool stackForensicsOn = true;

    StackStoreEntry stackStoreLog[kStackStoreEntries];
    uint32_t stackStoreCount = 0;  // low 8 bits select the next entry

    // ---- branch forensics, boot-phase tracker, taint list, first-fault trace ----
    // (added by the forensics)
    // ---- end forensics ----
};
