// A program that writes the ESAI by polling its frame sync flag, on the real 56362 peripheral
// set and its sample clock (on the cycle counter, as the board has it), run by the interpreter
// and by the recompiler: the waits skip their idle passes in both, and both end with the same
// registers, counters and transmitted samples.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/memory.h"
#include "dsp56k/core/memory_validator.h"
#include "dsp56k/interpreter/handler_table.h"
#include "dsp56k/jit/jit.h"
#include "dsp56k/peripherals/peripherals_56362.h"
#include "tests/dsp56k/jit/jit_harness.h"
#include "tests/dsp56k/lod_file.h"

using namespace dsp56k;

namespace {
struct Sample {
    uint64_t cycle;
    uint32_t tx0, tx1;
    bool operator==(const Sample&) const = default;
};

struct EsaiDsp {
    DefaultMemoryValidator validator;
    Memory memory{validator, 0x10000};
    Peripherals56362 px;
    PeripheralsNop py;
    DSP dsp{memory, &px, &py};
    std::unique_ptr<Jit> jit;
    std::vector<Sample> samples;

    explicit EsaiDsp(bool recompiled) {
        installInterpreter(dsp);
        SampleClock& clock = px.getSampleClock();
        clock.setExtal(3072000);
        clock.setSampleRate(48000);
        clock.useCycleCounter();
        px.getEsai().txFrameSink = [this](uint64_t& counter, const Audio::TxFrame& f) {
            ++counter;
            if (f.count >= 2) samples.push_back({dsp.cycles, f.entries[0][0], f.entries[1][0]});
        };
        if (recompiled) {
            jit = std::make_unique<Jit>(dsp);
            jit->settings().validateCode = 1;
            // the program reaches the port's registers through address registers
            jit->settings().dynamicPeripheralAccess = 1;
            dsp.setEngine(DSP::Engine::Recompiler);
        }
    }

    void load(const std::vector<std::pair<TWord, std::vector<TWord>>>& patches) {
        ASSERT_TRUE(test::loadLodFile(memory, test::dspFixturePath("jit_esai_poll")));
        for (const auto& [at, words] : patches)
            for (size_t i = 0; i < words.size(); ++i) dsp.writePMemory(at + static_cast<TWord>(i), words[i]);
        dsp.setPC(0);
    }
};
}  // namespace

TEST(JitPollSkip, AnEsaiPollingProgramRunsAlikeOnBothEngines) {
    test::QuietLog quiet;
    struct Form {
        const char* name;
        std::vector<std::pair<TWord, std::vector<TWord>>> patches;
    } forms[] = {
        {"BRCLR and BRSET", {}},
        {"JCLR and JSET", {{0x140, {0x01B38D, 0x000140}}, {0x150, {0x01B3AD, 0x000150}}}},
    };
    constexpr uint64_t runCycles = 200000;  // about 95 frames at 101 MHz
    for (const Form& f : forms) {
        SCOPED_TRACE(f.name);
        EsaiDsp ref(false), rec(true);
        ref.load(f.patches);
        rec.load(f.patches);
        rec.dsp.execUntil(runCycles);
        // the interpreter up to the same instruction count
        while (ref.dsp.getInstructionCounter() < rec.dsp.getInstructionCounter()) ref.dsp.exec();
        ASSERT_FALSE(rec.jit->failed()) << rec.jit->lastFailure();

        EXPECT_EQ(ref.dsp.getInstructionCounter(), rec.dsp.getInstructionCounter());
        EXPECT_EQ(ref.dsp.getCycles(), rec.dsp.getCycles());
        EXPECT_EQ(ref.dsp.getPC(), rec.dsp.getPC());
        rec.dsp.flushLazyCcr();
        ref.dsp.flushLazyCcr();
        EXPECT_EQ(ref.dsp.regs.sr, rec.dsp.regs.sr);
        EXPECT_EQ(ref.dsp.regs.a, rec.dsp.regs.a);
        EXPECT_EQ(ref.dsp.regs.b, rec.dsp.regs.b);
        EXPECT_EQ(ref.memory.get(MemArea_X, 0x10), rec.memory.get(MemArea_X, 0x10));
        EXPECT_GT(rec.samples.size(), 80u);
        EXPECT_EQ(ref.samples, rec.samples);
    }
}
