// The DSP link's diagnostic switches as they are read from the environment: which run loop
// wins, how the lists, windows, addresses and counts parse, the defaults, and the rule that
// a "first character 1" switch is on only when its value begins with 1.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "machine/dsp_diag_switches.h"

namespace {

// Only the names in this list are cleared and restored around a reading. A switch used in a test
// but absent here would leak in from the caller's shell and stay set for the tests that follow.
const std::vector<const char*> kAll = {
    "VQ4K_DSPDUMP",        "VQ4K_DSPMEMCENSUS", "VQ4K_DSPPCHIST",    "VQ4K_DSPYWATCH", "VQ4K_DSPYWATCH_T",
    "VQ4K_DSPPCWATCH",     "VQ4K_DSPPCWATCH_T", "VQ4K_DSPPCWATCH_N", "VQ4K_DSPLOAD",   "VQ4K_DSPLOAD_BUCKET",
    "VQ4K_DSPRING",        "VQ4K_DSPEXECLOOP",  "VQ4K_INTCOUNT",     "VQ4K_SHITRACE",  "VQ4K_SHITRACE_N",
    "VQ4K_SHITRACE_QUIET", "VQ4K_D0LAT",        "VQ4K_D0FAIL",       "VQ4K_D0FORCE",   "VQ4K_IRQDLOG",
    "VQ4K_IRQDTIME",       "VQ4K_ISRBUSY",      "VQ4K_FSPHASELOG"};

// The switches read under exactly these assignments.
DspDiagSwitches under(const std::vector<std::pair<const char*, const char*>>& env) {
    // The old values are copied into strings because the pointer from getenv may become invalid as
    // soon as the environment is changed.
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* name : kAll) {
        if (const char* v = std::getenv(name)) saved.emplace_back(name, v);
        ::unsetenv(name);
    }
    // Everything has been cleared by now, so the reader sees these assignments and nothing else
    // from the list.
    for (const auto& [name, value] : env) ::setenv(name, value, 1);
    DspDiagSwitches s = readDspDiagSwitches();
    // The test's own values go first and the saved ones come back after them, so a name that was
    // unset before the call is unset again afterwards.
    for (const char* name : kAll) ::unsetenv(name);
    for (const auto& [name, value] : saved) ::setenv(name.c_str(), value.c_str(), 1);
    return s;
}

using RunLoop = DspDiagSwitches::RunLoop;

// Fixes the defaults that apply when a switch is missing: 24 PC watch lines, 400 trace frames and
// load buckets of 0.25 ms.
TEST(DspDiagSwitches, NothingSetIsTheDspsOwnRunWithNothingPerCall) {
    const DspDiagSwitches s = under({});
    EXPECT_EQ(s.runLoop, RunLoop::Default);
    EXPECT_FALSE(s.perCall);
    EXPECT_FALSE(s.pcHist);
    EXPECT_FALSE(s.programId);
    EXPECT_FALSE(s.isrBusy || s.fsPhaseLog || s.irqdTime || s.intCount || s.shiTrace || s.ringSwitch);
    EXPECT_EQ(s.irqdLogLines, 0u);
    EXPECT_EQ(s.pcWatchLines, 24u);
    EXPECT_EQ(s.shiTraceFrames, 400u);
    EXPECT_DOUBLE_EQ(s.loadBucket, 0.00025);
}

// The order is word watch, load profile, ring, plain steps, then the DSP's own run. Each
// neighbouring pair is set together once to show which of the two wins.
TEST(DspDiagSwitches, TheFirstRunLoopThatAppliesWins) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> env;
        RunLoop loop;
    };
    // A switch that is present but not valid does not count: a ring value of 0, a load window with
    // a single field or an empty watch address lets the next loop in the order apply.
    const Case cases[] = {
        {{{"VQ4K_DSPEXECLOOP", "1"}}, RunLoop::ExecLoop},
        {{{"VQ4K_DSPEXECLOOP", "on"}}, RunLoop::Default},
        {{{"VQ4K_DSPRING", "1"}, {"VQ4K_DSPEXECLOOP", "1"}}, RunLoop::Ring},
        {{{"VQ4K_DSPRING", "0"}, {"VQ4K_DSPEXECLOOP", "1"}}, RunLoop::ExecLoop},
        {{{"VQ4K_DSPLOAD", "1:2"}, {"VQ4K_DSPRING", "1"}}, RunLoop::Load},
        {{{"VQ4K_DSPLOAD", "1"}, {"VQ4K_DSPRING", "1"}}, RunLoop::Ring},  // one field: no window
        {{{"VQ4K_DSPYWATCH", "10"}, {"VQ4K_DSPLOAD", "1:2"}}, RunLoop::YWatch},
        {{{"VQ4K_DSPYWATCH", ""}}, RunLoop::Default},
    };
    for (const Case& c : cases) {
        const DspDiagSwitches s = under(c.env);
        EXPECT_EQ(s.runLoop, c.loop) << c.env[0].first << "=" << c.env[0].second;
    }
    // The ring switch is stored apart from the chosen loop, so it stays visible when the word
    // watch has taken the loop.
    EXPECT_TRUE(under({{"VQ4K_DSPRING", "1"}, {"VQ4K_DSPYWATCH", "10"}}).ringSwitch)
        << "the ring switch is still seen for the first overrun";
}

// Only x or X is taken off the front as an area letter. A leading y is not: the hexadecimal
// reading of "y20" stops at its first character and gives address 0, not $20.
TEST(DspDiagSwitches, TheWatchedWordIsYUnlessTheValueBeginsWithX) {
    struct Case {
        const char* value;
        bool x;
        uint32_t address;
    };
    for (const Case& c : {Case{"10", false, 0x10}, Case{"X1F", true, 0x1F}, Case{"x400000", true, 0x400000},
                          Case{"y20", false, 0}, Case{"FFFFC9", false, 0xFFFFC9}}) {
        const DspDiagSwitches s = under({{"VQ4K_DSPYWATCH", c.value}});
        EXPECT_EQ(s.yWatchX, c.x) << c.value;
        EXPECT_EQ(s.yWatchAddress, c.address) << c.value;
    }
    // The two numbers are read differently: the address "103" is hexadecimal without a prefix,
    // while the line count takes its base from the prefix, so "0x10" is 16.
    const DspDiagSwitches w = under({{"VQ4K_DSPYWATCH", "10"},
                                     {"VQ4K_DSPYWATCH_T", "1.5"},
                                     {"VQ4K_DSPPCWATCH", "103"},
                                     {"VQ4K_DSPPCWATCH_T", "0.25"},
                                     {"VQ4K_DSPPCWATCH_N", "0x10"}});
    EXPECT_DOUBLE_EQ(w.yWatchFrom, 1.5);
    EXPECT_TRUE(w.pcWatch);
    EXPECT_EQ(w.pcWatchAddress, 0x103u);
    EXPECT_DOUBLE_EQ(w.pcWatchFrom, 0.25);
    EXPECT_EQ(w.pcWatchLines, 16u);
}

TEST(DspDiagSwitches, DumpEntriesNeedAllFourFields) {
    // Five entries go in and three come out: "1:P" lacks two fields and the one between the double
    // commas is empty. Both are skipped without ending the list.
    const DspDiagSwitches s = under({{"VQ4K_DSPDUMP", "0.5:Y:0:10,1:P,2.25:X:FFFFC9:3,,3:P:FF0000:0"}});
    ASSERT_EQ(s.dumps.size(), 3u);
    EXPECT_DOUBLE_EQ(s.dumps[0].time, 0.5);
    EXPECT_EQ(s.dumps[0].area, 'Y');
    EXPECT_EQ(s.dumps[0].address, 0u);
    EXPECT_EQ(s.dumps[0].count, 0x10u) << "the count is hexadecimal";
    EXPECT_EQ(s.dumps[1].area, 'X');
    EXPECT_EQ(s.dumps[1].address, 0xFFFFC9u);
    // A count of 0 is kept as an entry; it is not treated as a missing field.
    EXPECT_EQ(s.dumps[2].count, 0u);
    EXPECT_TRUE(s.perCall);
    EXPECT_TRUE(under({{"VQ4K_DSPMEMCENSUS", "2"}}).perCall);
    // A list whose only entry is malformed leaves nothing to do, so the work on every call stays
    // off.
    EXPECT_FALSE(under({{"VQ4K_DSPDUMP", "1:P"}}).perCall);
}

TEST(DspDiagSwitches, WindowsCountsAndTimes) {
    // The two counts show different number bases. The trace count honours a prefix, so "0x20" is
    // 32; the log count is plain decimal, so "010" is 10 and not the octal 8.
    const DspDiagSwitches s = under({{"VQ4K_DSPPCHIST", "0.5:1.25"},
                                     {"VQ4K_DSPLOAD", "2:3"},
                                     {"VQ4K_DSPLOAD_BUCKET", "0.001"},
                                     {"VQ4K_SHITRACE", "0.75"},
                                     {"VQ4K_SHITRACE_N", "0x20"},
                                     {"VQ4K_SHITRACE_QUIET", "1"},
                                     {"VQ4K_D0FAIL", "2.0"},
                                     {"VQ4K_IRQDLOG", "010"},
                                     {"VQ4K_DSPMEMCENSUS", "4"}});
    EXPECT_TRUE(s.pcHist);
    EXPECT_DOUBLE_EQ(s.pcHistFrom, 0.5);
    EXPECT_DOUBLE_EQ(s.pcHistTo, 1.25);
    EXPECT_DOUBLE_EQ(s.loadFrom, 2);
    EXPECT_DOUBLE_EQ(s.loadTo, 3);
    EXPECT_DOUBLE_EQ(s.loadBucket, 0.001);
    EXPECT_TRUE(s.shiTrace);
    EXPECT_DOUBLE_EQ(s.shiTraceFrom, 0.75);
    EXPECT_EQ(s.shiTraceFrames, 32u) << "read with base 0";
    EXPECT_TRUE(s.shiTraceQuiet);
    EXPECT_TRUE(s.d0Fail);
    EXPECT_DOUBLE_EQ(s.d0FailAt, 2.0);
    EXPECT_TRUE(s.programId);
    EXPECT_EQ(s.irqdLogLines, 10u) << "decimal";
    EXPECT_TRUE(s.memCensus);
    EXPECT_DOUBLE_EQ(s.memCensusAt, 4);
    // A window needs both ends; a start time alone does not switch the histogram on.
    EXPECT_FALSE(under({{"VQ4K_DSPPCHIST", "0.5"}}).pcHist);
}

// Each switch is paired with a function that reads its field, so one pair of loops can try the
// same values on all of them.
TEST(DspDiagSwitches, FirstCharacterOneMeansOn) {
    struct Case {
        const char* name;
        std::function<bool(const DspDiagSwitches&)> on;
    };
    const Case cases[] = {
        {"VQ4K_INTCOUNT", [](const DspDiagSwitches& s) { return s.intCount; }},
        {"VQ4K_SHITRACE_QUIET", [](const DspDiagSwitches& s) { return s.shiTraceQuiet; }},
        {"VQ4K_D0LAT", [](const DspDiagSwitches& s) { return s.d0Lat; }},
        {"VQ4K_D0FORCE", [](const DspDiagSwitches& s) { return s.d0Force; }},
        {"VQ4K_IRQDTIME", [](const DspDiagSwitches& s) { return s.irqdTime; }},
        {"VQ4K_ISRBUSY", [](const DspDiagSwitches& s) { return s.isrBusy; }},
        {"VQ4K_FSPHASELOG", [](const DspDiagSwitches& s) { return s.fsPhaseLog; }},
        {"VQ4K_DSPRING", [](const DspDiagSwitches& s) { return s.ringSwitch; }},
    };
    for (const Case& c : cases) {
        // Only the first character matters, so "10" and "1yes" are on as well.
        for (const char* v : {"1", "10", "1yes"}) EXPECT_TRUE(c.on(under({{c.name, v}}))) << c.name << "=" << v;
        // No blanks are skipped and no words are understood: " 1" begins with a space and is off,
        // just like "yes".
        for (const char* v : {"0", "on", "yes", "", " 1"})
            EXPECT_FALSE(c.on(under({{c.name, v}}))) << c.name << "=" << v;
    }
}

}  // namespace
