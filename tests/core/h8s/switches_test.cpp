// The switch convention and the capped-report helper.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/h8s/diag/capped_report.h"
#include "core/h8s/cpu_switches.h"
#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/switches.h"

using namespace mcu;

namespace {

// A null value means unset, while an empty string counts as set but is neither non-empty nor on.
TEST(EnvSwitch, ValueTests) {
    const EnvSwitch unset = EnvSwitch::fromValue("VQ4K_X", nullptr);
    const EnvSwitch empty = EnvSwitch::fromValue("VQ4K_X", "");
    EXPECT_FALSE(unset.isSet());
    EXPECT_TRUE(empty.isSet());
    EXPECT_FALSE(empty.nonEmpty());
    EXPECT_FALSE(empty.onUnlessZeroPrefix());

    // Each column is a separate rule, and they disagree on purpose-made values. "off" is off by
    // both off tests, yet onUnlessZeroPrefix looks only at a leading '0' and so reports it as on.
    // "0x" and "00" are off by prefix but not exactly. Matching is case-sensitive, so "OFF" does
    // not switch anything off.
    struct Case {
        const char* value;
        bool offWithZeroPrefix, offExact, onUnlessZero, setAndNotZero;
    } cases[] = {
        {"off", true, true, true, true},   {"0", true, true, false, false}, {"0x", true, false, false, true},
        {"00", true, false, false, true},  {"1", false, false, true, true}, {"on", false, false, true, true},
        {"OFF", false, false, true, true},
    };
    for (const Case& c : cases) {
        const EnvSwitch s = EnvSwitch::fromValue("VQ4K_X", c.value);
        EXPECT_EQ(s.isOff(true), c.offWithZeroPrefix) << c.value;
        EXPECT_EQ(s.isOffExact(), c.offExact) << c.value;
        EXPECT_EQ(s.onUnlessZeroPrefix(), c.onUnlessZero) << c.value;
        EXPECT_EQ(s.setAndNotZero(), c.setAndNotZero) << c.value;
    }
    // Without the zero-prefix option the same "0x" that was off above no longer counts as off.
    EXPECT_FALSE(EnvSwitch::fromValue("VQ4K_X", "0x").isOff(false));
}

TEST(EnvSwitch, Numbers) {
    // Base 0 takes the base from the prefix, so "017" is octal 15, whereas base 10 reads "010" as
    // 10. Parsing stops at the first character that is not a digit: "12abc" gives 12, and "junk"
    // gives 0, not the fallback of 99.
    const struct {
        const char* text;
        int base;
        uint64_t value;
    } cases[] = {{"0x1F", 0, 31},  {"017", 0, 15},  {"12abc", 0, 12}, {"ff", 16, 255},
                 {"0x10", 16, 16}, {"010", 10, 10}, {"junk", 0, 0}};
    for (const auto& c : cases) EXPECT_EQ(EnvSwitch::fromValue("VQ4K_N", c.text).number(99, c.base), c.value) << c.text;
    // The fallback is used only when there is no text to parse, that is for an unset or an empty
    // value.
    EXPECT_EQ(EnvSwitch::fromValue("VQ4K_N", nullptr).number(99), 99u);
    EXPECT_EQ(EnvSwitch::fromValue("VQ4K_N", "").number(400, 10), 400u);
    EXPECT_DOUBLE_EQ(EnvSwitch::fromValue("VQ4K_T", "0.25").seconds(1e30), 0.25);
    EXPECT_DOUBLE_EQ(EnvSwitch::fromValue("VQ4K_T", nullptr).seconds(1e30), 1e30);
}

TEST(EnvSwitch, ReadOnceAtConstruction) {
    ::setenv("VQ4K_TEST_SWITCH", "first", 1);
    // The constructor copies the value, so neither the second setenv nor the later unsetenv
    // reaches this object.
    const EnvSwitch s("VQ4K_TEST_SWITCH");
    ::setenv("VQ4K_TEST_SWITCH", "second", 1);
    EXPECT_EQ(s.value(), "first");
    ::unsetenv("VQ4K_TEST_SWITCH");
    EXPECT_TRUE(s.isSet());
}

// The getter caches the value of its first use: later changes have no effect.
TEST(EnvSwitch, IrqHackIsReadAtFirstUse) {
    ::setenv("VQ4K_IRQ_HACK", "on", 1);
    // A false result here means an earlier call in the process has already cached the value, so
    // the setenv above came too late.
    if (!irqHackEnabled()) GTEST_SKIP() << "read earlier in this process; needs a process of its own";
    ::unsetenv("VQ4K_IRQ_HACK");
    EXPECT_TRUE(irqHackEnabled());

    // Created before the capture starts, so that the captured text holds only what reset() prints.
    auto m = H8S2350Emulator::create();
    testing::internal::CaptureStdout();
    m->reset();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(m->exr, 0x80);
    EXPECT_NE(out.find("[IRQ-HACK] on: EXR=0x0080 - the OLD scaffold"), std::string::npos) << out;
}

TEST(CappedReport, ShowsUpToTheCapThenOneCapLine) {
    CappedReport r(3);
    using V = CappedReport::Verdict;
    const V expected[] = {V::Show, V::Show, V::Show, V::ShowCapLine, V::Drop, V::Drop};
    for (V v : expected) EXPECT_EQ(r.admit(), v);
    // Dropped reports are counted too: three shown, one cap line and two dropped make six.
    EXPECT_EQ(r.count(), 6u);

    // A cap of 0 means no limit.
    CappedReport unlimited(0);
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(unlimited.admit(), V::Show);

    // The overload taking a callback returns true only for reports to show. With a cap of 2, calls
    // 1 and 2 return true, call 3 runs the callback once with the cap, and calls 4 and 5 do
    // nothing visible.
    CappedReport withLine(2);
    int lines = 0, capLines = 0;
    uint64_t capSeen = 0;
    for (int i = 0; i < 5; ++i)
        if (withLine.admit([&](uint64_t cap) {
                ++capLines;
                capSeen = cap;
            }))
            ++lines;
    EXPECT_EQ(lines, 2);
    EXPECT_EQ(capLines, 1);
    EXPECT_EQ(capSeen, 2u);
}

}  // namespace
