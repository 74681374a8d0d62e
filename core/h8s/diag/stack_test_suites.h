// Built-in tests of the stack and exception mechanics: one TRAPA/RTE round trip with a
// detailed report, and a suite of six regression tests with a verdict. They drive the
// exception operations of a live machine directly, not through instructions in memory.
//
// Both hold the direct-access guard while they run, so their handler bytes go straight into
// the flash array. Those bytes are test scaffolding, not the user's data: every return path
// puts the flash array, its generation and its written-sector mask back as they were, so a
// later save of the image or of the flash state never stores them.
#pragma once

#include <cstdint>
#include <functional>

class H8S2350Emulator;

namespace mcu {

// The two exception operations the tests exercise. Empty members mean the machine's own
// executeTrapa and executeRTE; a test may put a double in their place.
struct StackTestOps {
    std::function<bool(H8S2350Emulator&, uint8_t)> trapa;
    std::function<bool(H8S2350Emulator&)> rte;
};

bool runTrapaRteRoundTripTest(H8S2350Emulator& cpu, const StackTestOps& ops = {});
bool runStackInterruptTestSuite(H8S2350Emulator& cpu, const StackTestOps& ops = {});

}  // namespace mcu
