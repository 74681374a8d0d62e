// A DSP on the 56362 peripheral set whose ESAI sends its frames at 48 kHz from a 3.072 MHz
// crystal, the sample clock on the cycle counter as the board has it, run by the interpreter or
// by the recompiler: two of them record the frames each engine sends, with the cycle of each.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/memory.h"
#include "dsp56k/core/memory_validator.h"
#include "dsp56k/interpreter/handler_table.h"
#include "dsp56k/jit/jit.h"
#include "dsp56k/peripherals/peripherals_56362.h"

namespace dsp56k::test {

struct EsaiFrame {
    uint64_t cycle;
    uint32_t left, right;
    bool operator==(const EsaiFrame&) const = default;
};

struct EsaiDsp {
    DefaultMemoryValidator validator;
    Memory memory{validator, 0x10000};
    Peripherals56362 px;
    PeripheralsNop py;
    DSP dsp{memory, &px, &py};
    std::unique_ptr<Jit> jit;
    std::vector<EsaiFrame> frames;

    // `setUp` sets up the recompiler before it first runs.
    EsaiDsp(bool recompiled, const std::function<void(Jit&)>& setUp) {
        installInterpreter(dsp);
        SampleClock& clock = px.getSampleClock();
        clock.setExtal(3072000);
        clock.setSampleRate(48000);
        clock.useCycleCounter();
        px.getEsai().txFrameSink = [this](uint64_t& counter, const Audio::TxFrame& f) {
            ++counter;
            if (f.count >= 2) frames.push_back({dsp.cycles, f.entries[0][0], f.entries[1][0]});
        };
        if (recompiled) {
            jit = std::make_unique<Jit>(dsp);
            setUp(*jit);
            dsp.setEngine(DSP::Engine::Recompiler);
        }
    }
};

}  // namespace dsp56k::test
