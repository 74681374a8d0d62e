// A machine for instruction tests: reset, quiet traces, code placed in board DRAM and run
// one instruction at a time through the decoder and runDecoded, as the checked path does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/diag/trace_settings.h"
#include "tests/support/periph_machine.h"

namespace isa_test {

namespace F = mcu::h8s_flags;
constexpr uint8_t kCVZNH = F::C | F::V | F::Z | F::N | F::H;
constexpr uint32_t kCode = 0x400000;                    // board DRAM
constexpr uint32_t kRam = 0x100000;                     // cpu_ram
using periph_test::kStackTop;  // the firmware's own stack base

class IsaTest : public ::testing::Test {
protected:
    void SetUp() override { m = periph_test::makeMachine(); }

    void place(const std::vector<uint8_t>& code, uint32_t at) {
        for (size_t i = 0; i < code.size(); ++i) m->writeByte(at + static_cast<uint32_t>(i), code[i]);
    }
    // A 32-bit vector in the flash array (vector table at VBR 0).
    void setVector(unsigned n, uint32_t handler) { periph_test::setVector(*m, n, handler); }

    // Executes one instruction at `at`; returns what it printed on the standard output.
    std::string run(const std::vector<uint8_t>& code, uint32_t at = kCode) {
        place(code, at);
        return step(at);
    }
    std::string step(uint32_t at) {
        decoded = m->decodeInstruction(at);
        m->pc = (at + decoded.size) & 0xFFFFFF;
        testing::internal::CaptureStdout();
        result = m->runDecoded(decoded, at);
        return testing::internal::GetCapturedStdout();
    }
    void setByte(unsigned n, uint8_t v) {
        if (n & 8)
            m->rl[n & 7] = v;
        else
            m->rh[n & 7] = v;
        m->syncRegAfterByteWrite(static_cast<int>(n & 7), !(n & 8));
    }
    void setWord(unsigned n, uint16_t v) {
        if (n & 8) {
            m->e[n & 7] = v;
            m->syncRegAfterUpperWordWrite(static_cast<int>(n & 7));
        } else {
            m->r[n & 7] = v;
            m->syncRegAfterWordWrite(static_cast<int>(n & 7));
        }
    }
    uint8_t cvznh() const { return m->flags & kCVZNH; }

    std::unique_ptr<H8S2350Emulator> m;
    mcu::DecodedInstruction decoded;
    mcu::ExecResult result;
};

}  // namespace isa_test
