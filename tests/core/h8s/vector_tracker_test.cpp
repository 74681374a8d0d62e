// The vector tracker: a table of plausible handler addresses written into the on-chip RAM
// window with long writes becomes VBR; runs broken by empty entries, unaligned or
// non-alias addresses are ignored; once found the tracker stays silent.
#include "core/h8s/diag/vector_tracker.h"

#include <gtest/gtest.h>

#include "core/h8s/h8s2350_emulator.h"
#include "tests/support/diag_machine.h"
#include "tests/support/periph_machine.h"

using namespace mcu;

namespace {

using diag_test::countOf;
using periph_test::captured;

TEST(VectorTracker, SixteenPlausibleLongsBecomeTheVectorTable) {
    auto m = periph_test::makeMachine();
    std::string out;
    for (uint32_t i = 0; i < 16; ++i) out += captured([&] { m->writeLong(0xFFF81800u + 4 * i, 0x000800 + 0x10 * i); });
    EXPECT_EQ(countOf(out, "[VectorTracker] RAM write detected: addr=0xfff81800, value=0x800, page=0xfff81800\n"), 1u)
        << out;
    // Writes 1-3, 7-9 and 13-15: while the list of noted pages is short (each scan empties it).
    EXPECT_EQ(countOf(out, "[VectorTracker] RAM write detected"), 9u);
    EXPECT_EQ(countOf(out, "[VectorTracker] Triggering immediate scan after 6 RAM writes\n"), 2u);
    EXPECT_EQ(countOf(out, "VECTOR TABLE FOUND"), 0u);
    EXPECT_FALSE(m->vectorTracker->found());
    EXPECT_EQ(m->vectorTracker->pendingPages(), 4u);

    const std::string found = captured([&] { m->vectorTrackerPeriodicCheck(); });
    EXPECT_TRUE(m->vectorTracker->found());
    EXPECT_EQ(m->getVBR(), 0xF81800u);
    EXPECT_NE(found.find("[VBR] LDC set VBR: 0x000000 -> 0xF81800\n"), std::string::npos) << found;
    EXPECT_NE(found.find("[VectorTracker] \xF0\x9F\x8E\xAF VECTOR TABLE FOUND!\n  VBR: 0xf81800\n  Base: 0x0\n"
                         "  Valid vectors: 16/16\n"),
              std::string::npos)
        << found;
    EXPECT_NE(found.find("  TRAPA calls will now use real vectors instead of emulation\n"), std::string::npos);
    const TrapConfig tc = m->getTrapConfig();
    EXPECT_EQ(tc.locked, 1);
    EXPECT_EQ(tc.baseIndex, 0);
    EXPECT_EQ(tc.autodetect, 0);

    // Inert from now on.
    const std::string later = captured([&] {
        for (uint32_t i = 0; i < 8; ++i) m->writeLong(0xFFF81000u + 4 * i, 0x900);
    });
    EXPECT_EQ(countOf(later, "[VectorTracker]"), 0u);
}

TEST(VectorTracker, IgnoredWritesAndBrokenRuns) {
    struct Case {
        const char* what;
        uint32_t base;
        uint32_t emptyAt;  // index of an entry that is 0 (16 = none)
        uint32_t emptyValue;
        bool noted;
    };
    const Case cases[] = {
        {"unaligned", 0xFFF81802u, 16, 0, false},
        {"not the alias form", 0xF81800u, 16, 0, false},
        {"a zero entry", 0xFFF81800u, 5, 0, true},
        {"an erased entry", 0xFFF81800u, 9, 0xFFFFFFFFu, true},
    };
    for (const Case& c : cases) {
        auto m = periph_test::makeMachine();
        std::string out;
        for (uint32_t i = 0; i < 16; ++i) {
            const uint32_t v = i == c.emptyAt ? c.emptyValue : 0x1000 + i;
            out += captured([&] { m->writeLong(c.base + 4 * i, v); });
        }
        out += captured([&] { m->vectorTrackerPeriodicCheck(); });
        EXPECT_FALSE(m->vectorTracker->found()) << c.what;
        EXPECT_EQ(m->getVBR(), 0u) << c.what;
        EXPECT_EQ(countOf(out, "RAM write detected") > 0, c.noted) << c.what;
        EXPECT_EQ(countOf(out, "VECTOR TABLE FOUND"), 0u) << c.what;
    }
}

}  // namespace
