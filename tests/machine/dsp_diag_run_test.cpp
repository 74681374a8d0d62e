// The DSP link's run diagnostics, each case a child process with its switches: the run-loop
// variants (word watch with PC watch, load and cycle profile, exec ring, plain steps) that
// stop where the DSP's own run stops, the memory dumps and census at given times, the PC
// histogram, and the exec ring printed on a stack overflow.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "machine/crash_handler.h"
#include "tests/machine/dsp_diag_link.h"
#include "tests/machine/endless_recursion.h"
#include "support/build_kind.h"

namespace {

using namespace vq4k_test;

// ---------------------------------------------------------------------------- children

// The Y (or, with VQ4K_DIAG_X, X) counter for 10 ms of MCU time, then its state.
TEST(DspDiagChild, Counter) {
    DIAG_CHILD_ONLY();
    // The program is placed at P:$100: one move at $100, then the loop at $101-$107, which is why
    // the parents look for those start addresses in their output.
    DiagLink d(0x100);
    // Only the presence of VQ4K_DIAG_X is tested, so even an empty value or 0 selects the X
    // counter.
    d.load(std::getenv("VQ4K_DIAG_X") ? xCounter() : yCounter());
    d.release();
    d.runTo(0.01);
    // The parent compares this line as plain text across the run loops, so one differing cycle,
    // instruction, PC or word is enough to fail. The number of exec calls is meant to differ
    // between the loops and therefore has a line of its own.
    std::printf("RESULT pc=%06X cycles=%" PRIu64 " instr=%" PRIu64 " x10=%06X y10=%06X\n", d.dsp().getPC(),
                d.dsp().cycles, d.dsp().instructions, d.memory().get(dsp56k::MemArea_X, 0x10),
                d.memory().get(dsp56k::MemArea_Y, 0x10));
    std::printf("EXECCALLS %" PRIu64 "\n", d.link->counters().execCalls);
}

// The counter with its loop on the DMA path, 10 ms.
TEST(DspDiagChild, DmaPath) {
    DIAG_CHILD_ONLY();
    // Loaded one word below the DMA path: the leading move takes P:$3A7 and the loop itself begins
    // at P:$3A8, the address whose passes are counted as entries.
    DiagLink d(0x3A7);
    d.load(dmaPathCounter());
    d.release();
    d.runTo(0.01);
    // Each pass adds $010000, so the top byte is the pass count. The word has 24 bits, so the
    // printed number wraps after 255.
    std::printf("LOOPS %u\n", d.memory().get(dsp56k::MemArea_Y, 0x10) >> 16);
}

// Words to dump, then 0.6 s of MCU time.
TEST(DspDiagChild, Dumps) {
    DIAG_CHILD_ONLY();
    DiagLink d;
    // Y:$0-$B hold $100 plus their own address. The parent asks for only $A words, so a dump that
    // ran on would show $10A and $10B.
    for (uint32_t i = 0; i < 12; ++i) d.memory().set(dsp56k::MemArea_Y, i, 0x100 + i);
    d.memory().set(dsp56k::MemArea_X, 0x20, 0xABCDEF);
    d.release();
    d.px().write(dsp56k::Shi::M_HCSR, kSpi24);
    // The end at 0.6 s lies after the parent's entry for 0.5 s and before the one for 0.7 s, so
    // the last entry must stay silent.
    d.runTo(0.6, 1000);
    // The parent takes the expected value of the X:$FFFF91 dump from this line instead of a fixed
    // number, so it follows whatever the register holds at the end.
    std::printf("ENDRUN HCSR=%06X\n", d.link->peripherals()->getShi().getHCSR());
}

// Leaves a few known non-zero words in X, Y and P memory and runs 20 ms, long enough for a census
// due at 10 ms and too short for one due at 1 s.
TEST(DspDiagChild, Census) {
    DIAG_CHILD_ONLY();
    DiagLink d;
    // This word and the next share one 64K block, so the census must count 2 there and name the
    // lower address, $1234, as the first.
    d.memory().set(dsp56k::MemArea_X, 0x1234, 5);
    d.memory().set(dsp56k::MemArea_X, 0x1240, 6);
    d.memory().set(dsp56k::MemArea_Y, 0x412345, 7);
    d.memory().set(dsp56k::MemArea_P, 0x000020, 9);
    d.release();
    d.runTo(0.02, 1000);
}

// The spin loop of the boot ROM, 20 ms in batches of 0.1 ms.
TEST(DspDiagChild, Spin) {
    DIAG_CHILD_ONLY();
    DiagLink d;
    d.release();
    d.runTo(0.02, 1000);
}

// A full SHI receive FIFO that the program never reads: the 11th word overruns.
TEST(DspDiagChild, Overrun) {
    DIAG_CHILD_ONLY();
    DiagLink d(0x100);
    d.load(yCounter());
    d.release();
    d.px().write(dsp56k::Shi::M_HCSR, kSpi24);
    d.runTo(0.01);
    // Ten words fill the FIFO exactly. The run after them lets the loop take steps with all ten
    // waiting, which is what the newest ring entries are checked for.
    for (uint32_t i = 0; i < 10; ++i) d.frame({0x120000 + i});
    d.runFor(0.001);
    // Two words too many: $12000A is the first overrun and $12000B the second. The second one is
    // needed to show that the ring is printed for the first only.
    for (uint32_t i = 10; i < 12; ++i) d.frame({0x120000 + i});
    d.runFor(0.001);
    std::printf("ENDRUN\n");
}

// Runs the counter for 10 ms, which is more than the 8192 steps the ring holds, then exhausts the
// process's own stack so that the crash handler has a full ring to print.
TEST(DspDiagChild, StackOverflow) {
    DIAG_CHILD_ONLY();
    TempDir dumps;
    // The handler has to be in place before the recursion starts, and the directory object must
    // outlive it, so both come first.
    CrashHandler::install(dumps.path());
    DiagLink d(0x100);
    d.load(yCounter());
    d.release();
    d.runTo(0.01);
    // The process dies in the recursion without a normal exit, so text still in the stdio buffer
    // would be lost to the parent.
    std::fflush(stdout);
    recurse(0);
}

// ---------------------------------------------------------------------------- parents

std::string result(const std::string& out) {
    // A missing or repeated line is returned as a message with the child's whole output. The
    // caller's comparison then fails and shows the cause, without an assertion being needed here.
    const std::vector<std::string> r = linesStarting(out, "RESULT ");
    return r.size() == 1 ? r[0] : "no single RESULT line in:\n" + out;
}

// Runs the same program under each run loop and requires the same final state as the plain run. A
// diagnostic loop that overshot its budget by one step would change the cycle count.
TEST(DspDiagRunLoops, EveryVariantStopsWhereTheDspsOwnRunStops) {
    // The first run, without switches, is the reference.
    const std::vector<std::string> envs = {"",
                                           "VQ4K_DSPEXECLOOP=1",
                                           "VQ4K_DSPRING=1",
                                           "VQ4K_DSPLOAD=0:0.005",
                                           "VQ4K_DSPYWATCH=10",
                                           "VQ4K_DSPYWATCH=X10 VQ4K_DSPPCWATCH=103"};
    // The outputs are in the order of the switch strings, so index 0 is the plain run and the loop
    // below starts at 1.
    const std::vector<std::string> outputs = diagChildren("DspDiagChild.Counter", envs);
    const std::string& plain = outputs[0];
    const std::string expected = result(plain);
    // Without this check the error text from the helper above could serve as the reference.
    ASSERT_TRUE(has(expected, "RESULT pc=")) << expected;
    const std::vector<std::string> plainCalls = linesStarting(plain, "EXECCALLS ");
    // The prefix "EXECCALLS " is 10 characters long, so substr(10) leaves the number. The plain
    // run needs few calls because one call runs many instructions; the stepping loops make one
    // call per step, hence the two limits, 1000 and 5000.
    ASSERT_EQ(plainCalls.size(), 1u);
    EXPECT_LE(std::stoull(plainCalls[0].substr(10)), 1000u) << "one run per call at most";
    for (size_t i = 1; i < envs.size(); ++i) {
        const std::string& env = envs[i];
        const std::string& out = outputs[i];
        EXPECT_EQ(result(out), expected) << env;
        const std::vector<std::string> calls = linesStarting(out, "EXECCALLS ");
        ASSERT_EQ(calls.size(), 1u) << env;
        EXPECT_GT(std::stoull(calls[0].substr(10)), 5000u) << env << ": one call per step";
    }
}

TEST(DspDiagRunLoops, TheWordWatchReportsEachChangeWithTheStepsBeforeIt) {
    const std::string out = diagChild("DspDiagChild.Counter", "VQ4K_DSPYWATCH=10");
    const std::vector<std::string> changes = linesStarting(out, "[DSP-YWATCH] Y:000010 ");
    // Fatal, because the lines below index the first two reports.
    ASSERT_EQ(changes.size(), 40u) << "40 reports at most";
    // move a1,y:$10 at P:$104 (two words) changes it; x0 holds $010000 (a short immediate
    // goes to the top byte).
    EXPECT_TRUE(std::regex_match(changes[0], std::regex(R"(\[DSP-YWATCH\] Y:000010 000000 -> 010000 at MCU )"
                                                        R"(t=0\.\d{6}, exec from PC=000104 now PC=000106, )"
                                                        R"(SHI words in=0)")))
        << changes[0];
    EXPECT_TRUE(has(changes[1], " 010000 -> 020000 ")) << changes[1];
    const std::vector<std::string> starts = linesStarting(out, "[DSP-YWATCH] last exec() starts:");
    // Three spaces belong to the heading "[DSP-YWATCH] last exec() starts:" and one stands before
    // each PC, so 400 PCs make 403. The second change comes after only two passes of the loop, yet
    // the line must still have its full length.
    ASSERT_EQ(starts.size(), 40u);
    // 400 start PCs, the newest last: the counter's loop, ending with the store.
    EXPECT_EQ(countOf(starts[1], " "), 400u + 3) << starts[1];
    EXPECT_TRUE(has(starts[1], " 101 103 104 106 107 101 103 104")) << starts[1];
    // The last 16 characters are four PCs of a space and three digits each. They tie the order to
    // the end of the line: the store at $104 made the change and is the newest entry.
    EXPECT_EQ(starts[1].substr(starts[1].size() - 16), " 107 101 103 104") << starts[1];
    EXPECT_EQ(linesStarting(out, "[DSP-YWATCH] r0..r7: 000000").size(), 40u);
    EXPECT_TRUE(has(out, "  n4..n6: 000000 000000 000000  SR=")) << out.substr(0, 3000);
    EXPECT_EQ(linesStarting(out, "[DSP-YWATCH] n0..n7:").size(), 40u);
    EXPECT_TRUE(has(out, "  m0..m7: FFFFFF FFFFFF FFFFFF FFFFFF FFFFFF FFFFFF FFFFFF FFFFFF\n"));
    // Y:$00-$5F in six rows of sixteen, the counter in the second row.
    const size_t dump = out.find("[DSP-YWATCH] Y:0000..005F:\n   000000");
    // The first dump belongs to the first change. With sixteen words to a row, Y:$10 opens the
    // second row and already reads 010000; 200 characters reach just into that row.
    ASSERT_NE(dump, std::string::npos);
    EXPECT_TRUE(has(out.substr(dump, 200), "\n   010000 000000")) << out.substr(dump, 200);
    EXPECT_TRUE(linesStarting(out, "[DSP-PCWATCH]").empty());
}

TEST(DspDiagRunLoops, TheWordWatchWaitsForItsTimeAndWatchesXOnRequest) {
    // The counter has gone round many times by 9 ms. The watch must follow the word without
    // reporting until then, or the first line would claim a change from 000000.
    const std::string late = diagChild("DspDiagChild.Counter", "VQ4K_DSPYWATCH=10 VQ4K_DSPYWATCH_T=0.009");
    const std::vector<std::string> changes = linesStarting(late, "[DSP-YWATCH] Y:000010 ");
    ASSERT_FALSE(changes.empty());
    EXPECT_TRUE(has(changes[0], "at MCU t=0.0090")) << changes[0];
    EXPECT_FALSE(has(changes[0], " 000000 -> 010000 ")) << "the value before is the latest, not the first";

    // A small x selects X memory just as the capital in the run-loop test does. VQ4K_DIAG_X is for
    // the child, which must run the program that counts in X.
    const std::string x = diagChild("DspDiagChild.Counter", "VQ4K_DIAG_X=1 VQ4K_DSPYWATCH=x10");
    const std::vector<std::string> xs = linesStarting(x, "[DSP-YWATCH] X:000010 000000 -> 010000 ");
    // The change from 000000 would come back once the top byte wraps after 256 passes, but the
    // watch falls silent after 40 reports, so it appears exactly once.
    EXPECT_EQ(xs.size(), 1u) << x.substr(0, 2000);
}

TEST(DspDiagRunLoops, ThePcWatchWorksOnlyInsideTheWordWatch) {
    // The PC watch is part of the word watch's loop; its switch alone neither selects that loop
    // nor prints anything.
    const std::string alone = diagChild("DspDiagChild.Counter", "VQ4K_DSPPCWATCH=103");
    EXPECT_TRUE(linesStarting(alone, "[DSP-").empty()) << alone;

    // The word watch starts at 5 s, which a 10 ms run never reaches. It still selects the run
    // loop, so the PC lines appear alone, cut off at the 3 that were asked for.
    const std::string out = diagChild("DspDiagChild.Counter",
                                      "VQ4K_DSPYWATCH=10 VQ4K_DSPYWATCH_T=5 VQ4K_DSPPCWATCH=103 VQ4K_DSPPCWATCH_N=3");
    const std::vector<std::string> pcs = linesStarting(out, "[DSP-PCWATCH] ");
    ASSERT_EQ(pcs.size(), 3u) << out;
    // All address registers are 0, so the r7 windows begin at address 0. The sixteen Y words are
    // Y:$0-$F and stop just short of the counter at Y:$10; x0 is the step that is added on each
    // pass.
    EXPECT_TRUE(std::regex_match(
        pcs[0], std::regex(R"(\[DSP-PCWATCH\] t=0\.\d{6} P:000103 r:( 000000){8}  x:\(r7\.\.r7\+5\):( [0-9A-F]{6}){6})"
                           R"(  x0=010000 b0=000000  y:\(r7\.\.r7\+15\): 000000( [0-9A-F]{6}){15}  y:\$91=000000)")))
        << pcs[0];
    EXPECT_TRUE(linesStarting(out, "[DSP-YWATCH]").empty()) << "the word watch waits for 5 s";

    const std::string many = diagChild("DspDiagChild.Counter", "VQ4K_DSPYWATCH=10 VQ4K_DSPPCWATCH=103");
    EXPECT_EQ(linesStarting(many, "[DSP-PCWATCH] ").size(), 24u) << "24 lines by default";
}

TEST(DspDiagRunLoops, TheLoadProfileSharesTheWindowsCyclesOutByStartPc) {
    const std::string out = diagChild("DspDiagChild.Counter", "VQ4K_DSPLOAD=0:0.005");
    const std::vector<std::string> head = linesStarting(out, "[DSP-CYCPROF] 0.000-0.005 s: ");
    ASSERT_EQ(head.size(), 1u) << out.substr(0, 3000);
    // stoull stops at the first character that is not a digit, so whatever follows the number on
    // the heading line is ignored.
    const uint64_t total = std::stoull(head[0].substr(std::string("[DSP-CYCPROF] 0.000-0.005 s: ").size()));
    // The groups are the start PC, the percentage, the cycles, the instructions and the cycles per
    // instruction; the loop below sums groups 2 and 3.
    const std::regex row(
        R"(\[DSP-CYCPROF\] P:([0-9A-F]{6}) +([0-9.]+)% cycles (\d+) instr (\d+) \(([0-9.]+) cyc/instr\))");
    uint64_t cycles = 0;
    double percent = 0;
    std::vector<std::string> pcs;
    for (const std::string& line : linesStarting(out, "[DSP-CYCPROF] P:")) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, row)) << line;
        pcs.push_back(m[1]);
        cycles += std::stoull(m[3]);
        percent += std::stod(m[2]);
    }
    // The loop's five instructions, the move before it and the boot ROM's jump.
    EXPECT_EQ(pcs.size(), 7u);
    // The rows must add up to the heading exactly, so no step's cycles are lost or counted twice.
    // The percentages are rounded for printing and only need to come close to 100.
    EXPECT_EQ(cycles, total);
    EXPECT_NEAR(percent, 100.0, 0.05);
    // 5 ms at 3,072,000 cycles a second is 15,360 cycles; the limit of 13,824 allows for a tenth
    // less.
    EXPECT_GT(total, 0.005 * 3072000 * 0.9);
    // Buckets of 0.25 ms: the counter is all main loop (P:$030-$2FF).
    const std::vector<std::string> load = linesStarting(out, "[DSP-LOAD] t=");
    EXPECT_TRUE(has(load[1], " main loop 100.0% of ")) << load[1];
    // 5 ms in buckets of 0.25 ms gives 20 at most. The first bucket may end anywhere from 0.20 to
    // 0.39 ms, so up to two may be missing from the window.
    EXPECT_GE(load.size(), 18u);
    EXPECT_LE(load.size(), 20u);
    // Only the first bucket stays below 100%: it contains the boot ROM's jump, which lies outside
    // the main loop's range.
    EXPECT_TRUE(
        std::regex_match(load[0], std::regex(R"(\[DSP-LOAD\] t=0\.0000\d-0\.000[23]\d main loop  9\d\.\d% of \d+ )"
                                             R"(cycles, DMA path 0 cycles in 0 entries, SHI words in=0, RX )"
                                             R"(overruns=0, FIFO 0, HRX reads 0)")))
        << load[0];
    const std::string wider = diagChild("DspDiagChild.Counter", "VQ4K_DSPLOAD=0:0.005 VQ4K_DSPLOAD_BUCKET=0.001");
    EXPECT_EQ(linesStarting(wider, "[DSP-LOAD] t=").size(), 4u);
    // The profile is printed when its window closes. The child ends at 10 ms, long before 1 s, so
    // there is no profile.
    const std::string open = diagChild("DspDiagChild.Counter", "VQ4K_DSPLOAD=0:1");
    EXPECT_TRUE(linesStarting(open, "[DSP-CYCPROF]").empty()) << "the window never closed";
}

TEST(DspDiagRunLoops, TheDmaPathIsCountedWithItsEntries) {
    const std::string out = diagChild("DspDiagChild.DmaPath", "VQ4K_DSPLOAD=0:0.005 VQ4K_DSPLOAD_BUCKET=0.001");
    const std::vector<std::string> load = linesStarting(out, "[DSP-LOAD] t=");
    ASSERT_EQ(load.size(), 4u) << out.substr(0, 3000);
    // A bucket: every cycle on the DMA path (P:$3A8-$3B2), one entry per pass through P:$3A8.
    const std::regex line(
        R"(\[DSP-LOAD\] t=[0-9.]+-[0-9.]+ main loop   0\.0% of (\d+) cycles, DMA path (\d+) cycles in )"
        R"((\d+) entries, .*)");
    std::smatch m;
    // The second bucket is used because the first one also holds the jump and the move before the
    // loop. The match refers into load[1], so that string must stay alive while the groups are
    // read.
    ASSERT_TRUE(std::regex_match(load[1], m, line)) << load[1];
    EXPECT_EQ(m[1], m[2]);
    const uint64_t cycles = std::stoull(m[1]), entries = std::stoull(m[3]);
    EXPECT_GT(entries, 0u);
    // One pass: the five instructions of the loop.
    EXPECT_NEAR(static_cast<double>(cycles) / static_cast<double>(entries), 12, 4) << load[1];
    EXPECT_TRUE(has(out, "[DSP-CYCPROF] P:0003A8 ")) << out.substr(0, 3000);
}

TEST(DspDiagRunLoops, TheRingIsAnnouncedOnceAndPrintedAtTheFirstOverrun) {
    const std::string out = diagChild("DspDiagChild.Overrun", "VQ4K_DSPRING=1");
    EXPECT_EQ(countOf(out, "[DSP56362] VQ4K_DSPRING=1: exec() ring printed on a stack overflow\n"), 1u);
    const size_t head = out.find("[DSP-RING] last 8192 exec() starts, oldest first: PC SR SP LC mode cycles\n");
    ASSERT_NE(head, std::string::npos) << out.substr(0, 2000);
    EXPECT_LT(head, out.find("[DSP56362] SHI RX overrun #1: word 12000A discarded")) << "before the overrun line";
    const std::vector<std::string> entries = linesStarting(out, "[DSP-RING] P:");
    // One pass is five steps and the run is far longer than the ring, so all 8192 places are in
    // use.
    ASSERT_EQ(entries.size(), 8192u);
    const std::regex entry(R"(\[DSP-RING\] P:(00010[1-7]) SR=C003[0-9A-F]{2} SP=00 LC=000000 m=0 fifo=10 c=(\d+))");
    uint64_t last = 0;
    // Only the newest 20 entries, four passes of the loop, are matched in full. Older ones may
    // have been recorded before the tenth word arrived and would show a smaller FIFO count.
    for (size_t i = entries.size() - 20; i < entries.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(entries[i], m, entry)) << entries[i];
        const uint64_t c = std::stoull(m[2]);
        EXPECT_GT(c, last) << "oldest first";
        last = c;
    }
    // The totals are those at the moment of the first overrun: ten words taken, one refused and
    // none read, as the counter program never touches the SHI.
    EXPECT_EQ(countOf(out,
                      "[DSP-RING] SHI: words in 10, overruns 1, HRX reads 0, empty-FIFO reads 0, in FIFO 10, "
                      "deepest 10\n"),
              1u);
    EXPECT_EQ(countOf(out, "[DSP-RING] last 8192"), 1u) << "the first overrun only";

    // The overrun message does not depend on the ring: with plain steps it still comes, without
    // any ring lines.
    const std::string off = diagChild("DspDiagChild.Overrun", "VQ4K_DSPEXECLOOP=1");
    EXPECT_FALSE(has(off, "[DSP-RING]"));
    EXPECT_TRUE(has(off, "[DSP56362] SHI RX overrun #1: word 12000A discarded"));
}

TEST(DspDiagRunLoops, AStackOverflowPrintsTheRing) {
#if defined(VQ4K_TEST_ASAN)
    GTEST_SKIP() << "AddressSanitizer handles the fault signals itself";
#endif
    const std::string out = diagChild("DspDiagChild.StackOverflow", "VQ4K_DSPRING=1", true);
    ASSERT_TRUE(has(out, "[CRASH] STACK OVERFLOW")) << out.substr(0, 2000);
    ASSERT_TRUE(has(out, "[DSP-RING] last 8192 exec() starts, oldest first")) << out.substr(0, 2000);
    // Every entry lies in P:$100-$10F, so the boot ROM's jump has already been pushed out of the
    // ring.
    EXPECT_EQ(linesStarting(out, "[DSP-RING] P:00010").size(), 8192u);
    EXPECT_TRUE(has(out, "[DSP-RING] SHI: words in 0, overruns 0"));
    // The window of 5 to 6 s is never reached in a 10 ms run, so the load loop is selected but
    // records nothing.
    for (const char* env : {"VQ4K_DSPLOAD=5:6", "VQ4K_DSPEXECLOOP=1"}) {
        const std::string o = diagChild("DspDiagChild.StackOverflow", env, true);
        ASSERT_TRUE(has(o, "[CRASH] STACK OVERFLOW")) << env;
        // The load profile hooks the (empty) ring in too; the plain steps do not.
        EXPECT_EQ(has(o, "[DSP-RING] last 8192"), std::string(env) == "VQ4K_DSPLOAD=5:6") << env;
        EXPECT_FALSE(has(o, "[DSP-RING] SHI:")) << env << ": the ring was not armed";
    }
}

// ---------------------------------------------------------------------------- probes

TEST(DspDiagProbes, ADumpFiresOnceAtItsTime) {
    // The list is out of time order on purpose. It also holds an unknown area letter, which reads
    // X memory, a count of 0, which prints nothing, and an entry later than the end of the run.
    const std::string out = diagChild("DspDiagChild.Dumps",
                                      "VQ4K_DSPDUMP=0.5:Y:0:A,0.25:P:FF0000:2,0.1:X:20:1,"
                                      "0.2:X:FFFF91:1,0.3:Q:20:1,0.4:Y:0:0,0.7:Y:0:1");
    // The count A is hexadecimal, so ten words are printed, eight on the first line and two on the
    // second.
    const std::vector<std::string> lines = linesStarting(out, "[DSPDUMP] ");
    const std::vector<std::string> end = linesStarting(out, "ENDRUN HCSR=");
    ASSERT_EQ(end.size(), 1u) << out;
    const std::vector<std::string> expected = {
        "[DSPDUMP] t=0.100 X:000020 ABCDEF",
        "[DSPDUMP] t=0.200 X:FFFF91 " + end[0].substr(12),  // read through the peripherals
        "[DSPDUMP] t=0.250 P:FF0000 0AF080 FF0000",
        "[DSPDUMP] t=0.300 Q:000020 ABCDEF",
        "[DSPDUMP] t=0.500 Y:000000 000100 000101 000102 000103 000104 000105 000106 000107",
        "[DSPDUMP] t=0.500 Y:000008 000108 000109",
    };
    // Comparing the whole list also proves what is absent: no second firing, no line for the count
    // of 0 and none for 0.7 s.
    EXPECT_EQ(lines, expected) << out;
    // Each at the first call at or after its time.
    EXPECT_LT(out.find("t=0.500 Y:000008"), out.find("ENDRUN"));
}

TEST(DspDiagProbes, TheCensusCountsNonZeroWordsPerBlock) {
    const std::string out = diagChild("DspDiagChild.Census", "VQ4K_DSPMEMCENSUS=0.01");
    const std::vector<std::string> lines = linesStarting(out, "[DSPMEM] ");
    const std::vector<std::string> expected = {
        "[DSPMEM] X:000000-00FFFF       2 non-zero  first X:001234=000005",
        // The DRAM word appears in all four mirrors.
        "[DSPMEM] Y:410000-41FFFF       1 non-zero  first Y:412345=000007",
        "[DSPMEM] Y:510000-51FFFF       1 non-zero  first Y:512345=000007",
        "[DSPMEM] Y:610000-61FFFF       1 non-zero  first Y:612345=000007",
        "[DSPMEM] Y:710000-71FFFF       1 non-zero  first Y:712345=000007",
        "[DSPMEM] P:000000-00FFFF       1 non-zero  first P:000020=000009",
        "[DSPMEM] P:FF0000-FFFFFF       2 non-zero  first P:FF0000=0AF080",
        "[DSPMEM] AAR0=000000 AAR1=000000 AAR2=000000 AAR3=000000 DCR=000000 BCR=000000",
    };
    // Blocks with only zero words get no line. The two words at P:FF0000 are the boot ROM's jump,
    // the same pair that the dump test reads.
    EXPECT_EQ(lines, expected) << out;
    EXPECT_TRUE(linesStarting(diagChild("DspDiagChild.Census", "VQ4K_DSPMEMCENSUS=1"), "[DSPMEM]").empty())
        << "not before its time";
}

TEST(DspDiagProbes, ThePcHistogramCountsTheWindowAndReportsOnce) {
    // From 0.0050 to 0.0099 in steps of 0.0001 there are 50 samples, so the end of the window is
    // exclusive. The heading shows two decimals, which turns 0.005 into 0.01.
    const std::string out = diagChild("DspDiagChild.Spin", "VQ4K_DSPPCHIST=0.005:0.01");
    // Calls of 0.1 ms ending at 0.0050 .. 0.0099 s.
    EXPECT_EQ(linesStarting(out, "[DSP-PCHIST] "),
              (std::vector<std::string>{"[DSP-PCHIST] 0.01-0.01 s, 50 samples:", "[DSP-PCHIST] P:FF0000 100.00%"}))
        << out;
    // The histogram is printed when its window has passed; a run of 20 ms never gets to 1 s.
    EXPECT_TRUE(linesStarting(diagChild("DspDiagChild.Spin", "VQ4K_DSPPCHIST=0.005:1"), "[DSP-PCHIST]").empty());
}

}  // namespace
