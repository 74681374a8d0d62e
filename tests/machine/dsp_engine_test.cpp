// The recompiler the link makes: the link's recompiler switches, their lines and the settings
// they leave, and the settings every machine recompiler gets.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "dsp56k/jit/jit.h"
#include "machine/dsp_engine.h"
#include "tests/support/dsp_link_fixture.h"

namespace {

using namespace vq4k_test;

// The link with the built-in recompiler, the Jit it made kept.
struct JitLink {
    // The factory built by options() runs while the link is being constructed and writes to this
    // object through the captured pointer.
    explicit JitLink() : link(BuiltLink::spinLoop(), options()) {}
    Dsp56362Wrapper::Options options() {
        Dsp56362Wrapper::Options o;
        o.engine = DspEngine::Recompiler;
        // Wraps the built-in factory so that the test can see the recompiler without changing it.
        // The returned pointer owns the object; the test keeps a plain pointer, which is good only
        // while the link holds the recompiler.
        o.recompiler = [this](dsp56k::DSP& dsp) {
            std::unique_ptr<dsp56k::IRecompiler> r = builtInRecompiler()(dsp);
            // Null if the built-in recompiler is not a Jit, which is why the tests check the
            // pointer before reading settings.
            jit = dynamic_cast<dsp56k::Jit*>(r.get());
            return r;
        };
        return o;
    }
    // Must stay above the link. Members are initialised in order of declaration, so with the two
    // swapped this null would overwrite the pointer that the factory had just stored.
    dsp56k::Jit* jit = nullptr;
    BuiltLink link;
};

const char* const kSwitches[] = {"VQ4K_DSPENGINE", "VQ4K_DSPNOVOLATILE", "VQ4K_DSPSTEP", "VQ4K_DSPDOITER",
                                 "VQ4K_DSPLINK", "VQ4K_DSPBLOCK"};

// Clears the recompiler switches on entry and again on exit, so neither the caller's shell nor an
// earlier case has an effect. It does not bring back earlier values. Create it and set its
// switches before the link, which reads them while it is being built.
class Switches {
public:
    Switches() {
        for (const char* n : kSwitches) ::unsetenv(n);
    }
    ~Switches() {
        for (const char* n : kSwitches) ::unsetenv(n);
    }
    void set(const char* name, const char* value) { ::setenv(name, value, 1); }
};

// With all switches cleared, this fixes the settings that the link applies by itself, so a changed
// library default or a lost assignment shows up here.
TEST(DspEngine, TheMachinesRecompilerHasTheLinksSettings) {
    Switches s;
    JitLink j;
    ASSERT_TRUE(j.link.built);
    ASSERT_NE(j.jit, nullptr);
    EXPECT_EQ(j.link.link->engine(), DspEngine::Recompiler);
    const dsp56k::JitSettings& settings = j.jit->settings();
    EXPECT_EQ(settings.vectorAreaInterruptAware, 1);
    EXPECT_EQ(settings.linkBlocks, 0);
    EXPECT_EQ(settings.linkInterruptCheck, 0);
    EXPECT_EQ(settings.recordVolatileP, 1);
    EXPECT_EQ(settings.maxInstructionsPerBlock, 0u);
    // Run-time X and Y addresses are tested for the peripheral range (our boot ROM and DSP
    // program reach the SHI through address registers).
    EXPECT_EQ(settings.dynamicPeripheralAccess, 1);
    EXPECT_EQ(j.link.output.find("VQ4K_DSP"), std::string::npos) << "no switch, no line";
}

TEST(DspEngine, TheLinksRecompilerSwitchesAndTheirLines) {
    struct Case {
        const char* name;
        const char* value;
        const char* line;  // nullptr: none of the switch lines
        uint8_t linkBlocks, linkInterruptCheck, linkIntoOwnRange, recordVolatileP;
        uint32_t maxInstructions, maxDoIterations;
    };
    // The values for VQ4K_DSPLINK also show how it is matched: "17" counts as "all", while "allx"
    // and "checks" are not recognised, change nothing and print nothing. VQ4K_DSPNOVOLATILE does
    // change a setting but has no line.
    const Case cases[] = {
        {"VQ4K_DSPNOVOLATILE", "1", nullptr, 0, 0, 1, 0, 0, 0},
        {"VQ4K_DSPNOVOLATILE", "0", nullptr, 0, 0, 1, 1, 0, 0},
        {"VQ4K_DSPSTEP", "1", "[DSP56362] VQ4K_DSPSTEP=1: JIT blocks limited to one instruction (diagnostic mode)\n",
         0, 0, 1, 1, 1, 0},
        {"VQ4K_DSPDOITER", "0x20", "[DSP56362] VQ4K_DSPDOITER: maxDoIterations=32\n", 0, 0, 1, 1, 0, 32},
        {"VQ4K_DSPLINK", "all", "[DSP56362] VQ4K_DSPLINK=all: JIT links without interrupt check\n", 1, 0, 1, 1, 0, 0},
        {"VQ4K_DSPLINK", "17", "[DSP56362] VQ4K_DSPLINK=all: JIT links without interrupt check\n", 1, 0, 1, 1, 0, 0},
        {"VQ4K_DSPLINK", "check", "[DSP56362] VQ4K_DSPLINK=check: JIT links + interrupt check (A/B)\n", 1, 1, 1, 1, 0,
         0},
        {"VQ4K_DSPLINK", "off", "[DSP56362] VQ4K_DSPLINK=off: no JIT links (A/B)\n", 0, 0, 1, 1, 0, 0},
        {"VQ4K_DSPLINK", "fwd", "[DSP56362] VQ4K_DSPLINK=fwd: forward links only (A/B)\n", 1, 0, 0, 1, 0, 0},
        {"VQ4K_DSPLINK", "allx", nullptr, 0, 0, 1, 1, 0, 0},
        {"VQ4K_DSPLINK", "checks", nullptr, 0, 0, 1, 1, 0, 0},
        {"VQ4K_DSPBLOCK", "8", "[DSP56362] VQ4K_DSPBLOCK: maxInstructionsPerBlock=8\n", 0, 0, 1, 1, 8, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "=" + c.value);
        // A fresh guard for each case removes the previous case's switch before the next one is
        // set.
        Switches s;
        s.set(c.name, c.value);
        JitLink j;
        ASSERT_NE(j.jit, nullptr);
        const dsp56k::JitSettings& settings = j.jit->settings();
        EXPECT_EQ(settings.linkBlocks, c.linkBlocks);
        EXPECT_EQ(settings.linkInterruptCheck, c.linkInterruptCheck);
        EXPECT_EQ(settings.linkIntoOwnRange, c.linkIntoOwnRange);
        EXPECT_EQ(settings.recordVolatileP, c.recordVolatileP);
        EXPECT_EQ(settings.maxInstructionsPerBlock, c.maxInstructions);
        EXPECT_EQ(settings.maxDoIterations, c.maxDoIterations);
        // A case without a line must print no switch line at all, so an unrecognised value cannot
        // pass as an accepted one.
        if (c.line)
            EXPECT_NE(j.link.output.find(c.line), std::string::npos) << j.link.output;
        else
            EXPECT_EQ(j.link.output.find("[DSP56362] VQ4K_DSP"), std::string::npos) << j.link.output;
    }
    // The block limit is applied after the one-instruction switch and wins.
    Switches s;
    // Both switches write the same setting: the first asks for 1 and the second for 8, so the 8
    // left at the end shows which is applied last.
    s.set("VQ4K_DSPSTEP", "1");
    s.set("VQ4K_DSPBLOCK", "8");
    JitLink j;
    EXPECT_EQ(j.jit->settings().maxInstructionsPerBlock, 8u);
}

}  // namespace
