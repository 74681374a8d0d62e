// Per-machine diagnostic state: the verbose and SP-trace flags, the op histogram that
// reset creates, and the rings and records of the CPU's reports.
#pragma once

#include <cstdint>
#include <memory>

struct DiagnosticsState {
    bool verbose = false;     // gates verbose messages; nothing sets it, reset clears it
    bool debugTrace = false;  // SP trace flag; nothing sets it

    // 256 counters by first instruction byte; made (zeroed) by reset.
    std::unique_ptr<uint64_t[]> opHistogram;

    // ---- PC ring, frame ring, cycle audit ----
    // (added by the CPU diagnostics)
    // ---- end CPU diagnostics ----
};
