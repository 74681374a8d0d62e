// The whole machine built over our test firmware carrying the heavy DSP program and
// destroyed again, twenty times in one process, on the recompiler: each time until the
// filter bank has run for some frames (its DO loops have run with the start-up's linear
// addressing and, in the modulo variant, with its modulo delay lines), then the machine with
// its recompiler is destroyed. Nothing may crash or touch freed memory (this test is part of
// the sanitizer build).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "machine/dsp_engine.h"
#include "tests/firmware/heavy_images.h"
#include "tests/support/scoped_env.h"
#include "tests/support/whole_machine.h"

namespace {

using namespace vq4k_test;

TEST(HeavyProgramTeardown, TheMachineIsBuiltAndDestroyedTwentyTimesOnTheRecompiler) {
    const ScopedEnv noSwitch("VQ4K_DSPENGINE", nullptr);  // the engine is chosen here, not by the environment
    for (int round = 0; round < 20; ++round) {
        const HeavyVariant& v = kHeavyVariants[round % 2];
        SCOPED_TRACE(std::string(v.name) + " round " + std::to_string(round));
        WholeMachine::Setup s;
        s.firmware = heavyImagePath(v.image);
        s.bootRomDir = std::string(VQ4K_FIXTURE_DIR) + "/firmware";
        s.options.dsp.engine = DspEngine::Recompiler;
        s.options.dsp.recompiler = builtInRecompiler();
        s.options.dsp.recompilerStats = builtInRecompilerStats();
        auto w = std::make_unique<WholeMachine>(s);
        ASSERT_TRUE(w->loaded);
        ASSERT_EQ(w->dsp()->engine(), DspEngine::Recompiler);
        // A note on from the second round on, so that the oscillator feeds the bank too.
        if (round) w->pushMidi({0x90, static_cast<uint8_t>(0x30 + round), 0x64});
        EXPECT_TRUE(w->runUntil([&] { return w->dspX(kHeavyXRuns) >= 20; }, 3000000)) << "the filter bank ran";
        EXPECT_FALSE(w->dsp()->engineFailed());
        EXPECT_GT(w->dsp()->recompilerStats().blocks, 0u);
        w.reset();
    }
}

}  // namespace
