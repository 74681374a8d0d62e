// Running our own firmware images on the machine, one instruction at a time, the way the
// step loop does: decode, execute, charge the instruction's accounted states, hand them to
// the peripheral timing and then accept a pending interrupt.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/h8s_fixture.h"
#include "tests/support/periph_machine.h"
#include "tests/support/temp_dir.h"

namespace periph_test {

// A machine with the fixture's 1 MB image in its flash array, reset with its output swallowed.
inline std::unique_ptr<H8S2350Emulator> boot(const std::string& fixture) {
    auto m = makeMachine();
    const std::vector<uint8_t> image = vq4k_test::readFile(vq4k_test::h8sFixturePath(fixture, ".bin"));
    EXPECT_EQ(image.size(), 1048576u) << fixture;
    if (image.size() == m->flashChip.image.size()) m->flashChip.image = image;
    captured([&] { m->reset(); });
    return m;
}

// One instruction as the step loop runs it.
inline void step(H8S2350Emulator& m) {
    const uint32_t at = m.pc;
    m.instructionStartPC = at;
    const mcu::DecodedInstruction d = m.decodeInstruction(at);
    m.pc = (at + d.size) & 0xFFFFFF;
    const uint64_t before = m.getCycles();
    const mcu::ExecResult r = m.runDecoded(d, at);
    m.m_cycles = before + r.cycles;  // the instruction's accounted states replace the primitives' own
    m.tickPeripherals(r.cycles);
    if (m.irqPendingCount() != 0) m.irqTryService();
}

}  // namespace periph_test
