// The skip of idle passes of a wait on a serial-port flag: which instruction forms get it, and
// how far one pass moves the counters (one cycle short of the next sample tick or peripheral
// event, whichever comes first; nothing when either is one cycle away or the flag already has
// the awaited value).

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/memory.h"
#include "dsp56k/core/memory_validator.h"
#include "dsp56k/interpreter/handler_table.h"
#include "dsp56k/peripherals/peripherals_56303.h"
#include "dsp56k/peripherals/peripherals_56362.h"
#include "dsp56k/peripherals/poll_skip.h"

using namespace dsp56k;

namespace {
constexpr TWord g_at = 0x100;
constexpr uint32_t g_cps = 1000;    // cycles per sample
constexpr uint64_t g_tick = 50000;  // counter value at the last sample tick

// A DSP with a real X-side peripheral set, run by the interpreter, its sample clock on the
// instruction counter with a fixed number of cycles per sample.
template <typename Set>
struct PollDsp {
    DefaultMemoryValidator validator;
    Memory memory{validator, 0x1000};
    Set px;
    PeripheralsNop py;
    DSP dsp{memory, &px, &py};

    PollDsp() {
        installInterpreter(dsp);
        dsp.getInstructionCounter() = g_tick;
        dsp.getCycles() = g_tick;
        px.getSampleClock().useInstructionCounter();
        px.getSampleClock().setFixedCyclesPerSample(g_cps);
    }

    // The wait at P:$100, elapsed counts after the last tick, the next event distance ahead;
    // one step. Returns how far the instruction counter moved beyond the step's own count.
    uint64_t pass(const std::vector<TWord>& words, uint64_t elapsed, uint64_t distance) {
        for (size_t i = 0; i < words.size(); ++i) dsp.writePMemory(g_at + static_cast<TWord>(i), words[i]);
        dsp.setPC(g_at);
        dsp.getInstructionCounter() = g_tick + elapsed;
        dsp.getCycles() = g_tick + elapsed;
        px.nextExec = g_tick + elapsed + distance;
        const uint64_t before = dsp.getInstructionCounter();
        dsp.interpretOne();
        const uint64_t moved = dsp.getInstructionCounter() - before - 1;
        // both counters move by the same skip
        EXPECT_EQ(dsp.getCycles() - before, moved + dsp.getInstructionCycles(g_at));
        return moved;
    }
};

struct Case {
    const char* name;
    std::vector<TWord> words;
    uint32_t status;  // the watched status register
    bool skips;       // the form and the flag allow a skip
};
}  // namespace

// With the tick 400 counts away and the event 10,000: a pass moves to one before the tick.
TEST(PollSkip, OnlyTheWaitsOnTheEsaiFlagsSkipOn56362) {
    const Case cases[] = {
        {"BRCLR #13,X:$FFFFB3,*", {0x04B30D, 0x000000}, 0, true},
        {"BRCLR #13,Y:$FFFFB3,* (S plays no part)", {0x04B34D, 0x000000}, 0, true},
        {"BRSET #13,X:$FFFFB3,*", {0x04B32D, 0x000000}, Esai::M_TFS, true},
        {"JCLR #13,X:$FFFFB3,*", {0x01B38D, g_at}, 0, true},
        {"JSET #13,X:$FFFFB3,*", {0x01B3AD, g_at}, Esai::M_TFS, true},
        {"JCLR #6,X:$FFFFB3,*", {0x01B386, g_at}, 0, true},
        {"JSET #6,X:$FFFFB3,*", {0x01B3A6, g_at}, Esai::M_RFS, true},
        {"BRCLR #13 with the flag already set", {0x04B30D, 0x000000}, Esai::M_TFS, false},
        {"JSET #6 with the flag already clear", {0x01B3A6, g_at}, 0, false},
        {"BRCLR #13,X:$FFFFB3,*+1 (other displacement)", {0x04B30D, 0x000001}, 0, false},
        {"BRCLR #12,X:$FFFFB3,* (other bit)", {0x04B30C, 0x000000}, 0, false},
        {"BRCLR #6,X:$FFFFB3,* (bit 6 only for the jumps)", {0x04B306, 0x000000}, 0, false},
        {"JCLR #13,X:$FFFFB3,$101 (other target)", {0x01B38D, g_at + 1}, 0, false},
        {"JCLR #13,X:$FFFFB4,* (other register)", {0x01B48D, g_at}, 0, false},
        {"BSCLR #13,X:$FFFFB3,* (a subroutine form)", {0x04B38D, 0x000000}, 0, false},
        {"JSCLR #13,X:$FFFFB3,*", {0x01F38D, g_at}, 0, false},
        {"JCLR #13,X:$33,* (aa form)", {0x0A338D, g_at}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PollDsp<Peripherals56362> d;
        d.px.getEsai().setStatus(c.status);
        EXPECT_EQ(d.pass(c.words, 600, 10000), c.skips ? 399u : 0u);
    }
}

// Where the pass starts relative to the tick and the event.
TEST(PollSkip, APassStopsOneCycleShortOfTheEarlierOfTickAndEvent) {
    struct Timing {
        const char* name;
        uint64_t elapsed, distance, moved;
    } timings[] = {
        {"tick first", 600, 10000, 399},
        {"event first", 100, 300, 299},
        {"tick and event together", 500, 500, 499},
        {"two cycles before the tick", g_cps - 2, 10000, 1},
        {"one cycle before the tick", g_cps - 1, 10000, 0},
        {"at the tick", g_cps, 10000, 0},
        {"one cycle before the event", 0, 1, 0},
        {"two cycles before the event", 0, 2, 1},
        {"a tick overdue", g_cps + 5, 10000, 0},
    };
    for (const Timing& t : timings) {
        SCOPED_TRACE(t.name);
        PollDsp<Peripherals56362> d;
        d.px.getEsai().setStatus(0);
        EXPECT_EQ(d.pass({0x04B30D, 0x000000}, t.elapsed, t.distance), t.moved);
        EXPECT_EQ(d.dsp.getPC(), g_at);  // still waiting
    }
}

// A peripheral event already passed moves nothing (the exec hook runs first and the set
// looks ahead again, so the skip itself is checked here).
TEST(PollSkip, AnEventDueOrPassedMovesNothing) {
    PollDsp<Peripherals56362> d;
    d.px.getEsai().setStatus(0);
    const PollSkipFunction skip = selectPollSkip(&d.px, Brclr_qq, 0x04B30D, true);
    ASSERT_NE(skip, nullptr);
    for (uint64_t next : {g_tick + 10, g_tick + 9}) {
        d.dsp.getInstructionCounter() = g_tick + 10;
        d.px.nextExec = next;
        EXPECT_EQ(skip(&d.dsp), 0u);
        EXPECT_EQ(d.dsp.getInstructionCounter(), g_tick + 10);
    }
    // a stand-in of the same kind is not the real set
    PeripheralsNop standIn(IPeripherals::Kind56362);
    EXPECT_EQ(selectPollSkip(&standIn, Brclr_qq, 0x04B30D, true), nullptr);
}

// On a 56303 the jumps on the two ESSI status registers, bits 2 and 3, skip; each watches its
// own port.
TEST(PollSkip, TheJumpsOnTheEssiFlagsSkipOn56303) {
    const Case cases[] = {
        {"JCLR #2,X:$FFFFB7,* (ESSI0)", {0x01B782, g_at}, 0, true},
        {"JSET #3,X:$FFFFB7,* (ESSI0)", {0x01B7A3, g_at}, Essi::SSISR_RFS, true},
        {"JCLR #3,X:$FFFFA7,* (ESSI1)", {0x01A783, g_at}, 0, true},
        {"JSET #2,X:$FFFFA7,* (ESSI1)", {0x01A7A2, g_at}, Essi::SSISR_TFS, true},
        {"JCLR #2,X:$FFFFA7,* with ESSI1's flag set", {0x01A782, g_at}, Essi::SSISR_TFS, false},
        {"BRCLR #2,X:$FFFFB7,* (a branch)", {0x04B702, 0x000000}, 0, false},
        {"JCLR #4,X:$FFFFB7,* (other bit)", {0x01B784, g_at}, 0, false},
        {"JCLR #13,X:$FFFFB3,* (the ESAI's register)", {0x01B38D, g_at}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PollDsp<Peripherals56303> d;
        const bool second = (c.words[0] & 0x3F00) == 0x2700;
        // the other port's flag has the opposite value, so reading the wrong port shows
        *d.px.getEssi(second ? 1 : 0).getStatusPointer() = c.status;
        *d.px.getEssi(second ? 0 : 1).getStatusPointer() = c.status ^ (Essi::SSISR_TFS | Essi::SSISR_RFS);
        EXPECT_EQ(d.pass(c.words, 600, 10000), c.skips ? 399u : 0u);
    }
}
