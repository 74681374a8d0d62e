#pragma once

// The interpreter test bench with the helpers of the ALU, program-control and random-program
// tests: single steps at an address, runs up to a STOP, and accumulators as 56-bit values.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

#include "tests/dsp56k/interpreter/interp_harness.h"

namespace dsp56k::test {
constexpr TWord g_opStop = 0x000087;

struct InterpMachine : Bench {
    InterpMachine() { dsp.setSR(0x000300); }

    Memory& memory = mem;

    bool loadFixtureLod(const char* name) { return loadFixture(name); }

    void loadP(TWord address, std::initializer_list<TWord> words) { program(address, words); }

    // Steps from 'entry' until PC rests on a STOP (not executed) or 'limit' steps ran.
    uint64_t run(TWord entry, uint64_t limit = 1000000) {
        dsp.setPC(entry);
        uint64_t steps = 0;
        while (steps < limit && mem.get(MemArea_P, dsp.getPC()) != g_opStop) {
            dsp.interpretOne();
            ++steps;
        }
        return steps;
    }

    // One instruction at 'address' (default $100).
    void step(TWord address = 0x100) {
        dsp.setPC(address);
        dsp.interpretOne();
    }

    int64_t a56() const { return fromShifted(dsp.regs.a); }
    int64_t b56() const { return fromShifted(dsp.regs.b); }
    uint32_t ccr() { return dsp.getSR() & 0xFF; }
};

// Loads a fixture program into m; the test fails where it is missing.
inline void load(InterpMachine& m, const char* name) { ASSERT_TRUE(m.loadFixtureLod(name)) << name; }
}  // namespace dsp56k::test
