#pragma once

// A DSP with the 56362 peripheral set on its X side and none on its Y side, run by the
// interpreter, for the tests that drive the units with DSP programs from the fixtures.

#include <cstdint>

#include <gtest/gtest.h>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/memory.h"
#include "dsp56k/core/memory_validator.h"
#include "dsp56k/interpreter/handler_table.h"
#include "dsp56k/core/peripheral_interface.h"
#include "dsp56k/peripherals/peripherals_56362.h"
#include "tests/dsp56k/lod_file.h"

namespace dsp56k::test {
struct ProgramDsp {
    ProgramDsp() { installInterpreter(dsp); }

    // Loads a fixture and points PC at its reset vector.
    void load(const char* fixture) {
        ASSERT_TRUE(loadLodFile(memory, dspFixturePath(fixture))) << fixture;
        dsp.setPC(0);
    }

    // Steps until the cycle counter reaches 'cycles' more than now.
    void runCycles(uint64_t cycles) { dsp.execUntil(dsp.cycles + cycles); }

    void runInstructions(uint64_t n) {
        for (uint64_t i = 0; i < n; ++i) dsp.exec();
    }

    // Steps until PC is 'pc' (not executed); false after 'limit' instructions.
    bool runToPC(TWord pc, uint32_t limit = 10000) {
        for (uint32_t i = 0; i < limit && dsp.getPC() != pc; ++i) dsp.exec();
        return dsp.getPC() == pc;
    }

    TWord x(TWord a) const { return memory.get(MemArea_X, a); }

    DefaultMemoryValidator validator;
    Memory memory{validator, 0x10000};
    Peripherals56362 px;
    PeripheralsNop py;
    DSP dsp{memory, &px, &py};
};
}  // namespace dsp56k::test
