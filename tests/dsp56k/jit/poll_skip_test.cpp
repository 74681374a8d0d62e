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
#include "tests/dsp56k/jit/esai_dsp.h"
#include "tests/dsp56k/jit/jit_harness.h"
#include "tests/dsp56k/lod_file.h"

using namespace dsp56k;

namespace {
struct PollingDsp : test::EsaiDsp {
    explicit PollingDsp(bool recompiled)
        : test::EsaiDsp(recompiled, [](Jit& j) {
              j.settings().validateCode = 1;
              // the program reaches the port's registers through address registers
              j.settings().dynamicPeripheralAccess = 1;
          }) {}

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
        PollingDsp ref(false), rec(true);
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
        EXPECT_GT(rec.frames.size(), 80u);
        EXPECT_EQ(ref.frames, rec.frames);
    }
}
