// A machine for peripheral and interrupt tests: reset with its output swallowed, a stack in
// the on-chip RAM and vectors written into the flash array (vector table at VBR 0).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/diag/trace_settings.h"
#include "tests/support/child_process.h"

namespace periph_test {

constexpr uint32_t kStackTop = 0xFFFC00;

inline std::unique_ptr<H8S2350Emulator> makeMachine() {
    mcu::h8s_trace::setQuiet(true);
    testing::internal::CaptureStdout();
    auto m = H8S2350Emulator::create();
    m->reset();
    m->setSP24(kStackTop);
    m->flags = 0;
    m->ccr = 0;
    testing::internal::GetCapturedStdout();
    return m;
}

inline void setVector(H8S2350Emulator& m, unsigned n, uint32_t handler) {
    for (int i = 0; i < 4; ++i) m.flashChip.image[4 * n + i] = static_cast<uint8_t>(handler >> (24 - 8 * i));
}

// Interrupt control mode 2 through SYSCR, EXR mask as given.
inline void mode2(H8S2350Emulator& m, uint8_t mask) {
    testing::internal::CaptureStdout();
    m.writeByte(0xFFFF39, 0x21);
    testing::internal::GetCapturedStdout();
    m.exr = static_cast<uint16_t>(0x78 | (mask & 7));
}

// Runs f with the standard output captured; returns what it printed.
template <class F>
std::string captured(F&& f) {
    testing::internal::CaptureStdout();
    f();
    return testing::internal::GetCapturedStdout();
}

// A fixture around a fresh machine, with byte accesses whose output is swallowed (the
// write gives back what it printed).
class MachineTest : public ::testing::Test {
protected:
    void SetUp() override { m = makeMachine(); }
    std::string write(uint32_t a, uint8_t v) {
        return captured([&] { m->writeByte(a, v); });
    }
    uint8_t read(uint32_t a) {
        uint8_t v = 0;
        captured([&] { v = m->readByte(a); });
        return v;
    }
    std::unique_ptr<H8S2350Emulator> m;
};

using vq4k_test::countOf;

// Where the interrupt workloads keep their main program and their handlers (16 bytes a vector).
constexpr uint32_t kMainPc = 0x400000;
constexpr uint32_t kHandlers = 0x410000;

// An interrupt a workload took: the instruction it came after, its vector and the MCU cycle.
struct InterruptEntry {
    uint32_t instruction;
    uint32_t vector;
    uint64_t cycle;
    bool operator==(const InterruptEntry&) const = default;
};

}  // namespace periph_test
