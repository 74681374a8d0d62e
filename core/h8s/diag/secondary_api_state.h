// State of the secondary API: the HD44780 printer's LCD connection and cursor, the panel
// interface pointer and the instruction-engine counters.
#pragma once

#include <cstdint>

namespace mcu {

class LcdController;

struct SecondaryApiState {
    LcdController* lcdDisplay = nullptr;  // not owned; target of the HD44780 printer
    uint8_t lcdCursor = 0;                // 0..79: line 1 is 0..39, line 2 is 40..79
    void* panelInterface = nullptr;       // not owned; stored, never read
    uint64_t realInstructions = 0;        // one per executed instruction, both paths
    uint64_t stubInstructions = 0;        // nothing increments it
    uint64_t totalInstructions = 0;       // together with realInstructions

    // ---- debugging helpers, LCD printer (added by the secondary API) ----
    // ---- end secondary API ----
};

}  // namespace mcu
