// The DSP link's periodic report and end report, each case a child process with its
// switches: the boot ROM left and entered, register changes with their budget, the status
// line once a second on the error stream, the interrupt counts, the ESAI frame count, no
// periodic line while the DSP is held in reset, and the end report with and without the
// end state and disassembly.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "dsp56k/peripherals/esai.h"
#include "tests/machine/dsp_diag_link.h"

namespace {

using namespace vq4k_test;

constexpr uint32_t kPeriod = Dsp56362Wrapper::kPeriodicEvery;

// ---------------------------------------------------------------------------- children

// Spins in the boot ROM, leaves it for P:$100, comes back, leaves again.
TEST(DspDiagReportChild, BootRom) {
    DIAG_CHILD_ONLY();
    DiagLink d;
    d.load(spinAt100());
    d.release();
    // One full period in the boot ROM gives the link a chance to report wrongly before the marker;
    // the parent requires that no "left" line appears here.
    d.calls(kPeriod);
    std::printf("STEP leave\n");
    // The PC is moved by hand, and the jump to itself loaded at P:$100 keeps it there until the
    // periodic check sees it. A PC changed and changed back within one period would not show at
    // the check.
    d.dsp().setPC(0x100);
    d.calls(kPeriod);
    std::printf("STEP enter\n");
    d.dsp().setPC(0xFF0000);
    d.calls(kPeriod);
    // Even i leaves the boot ROM and odd i enters it, adding 20 of each to the one already made,
    // so 21 of each happen. That passes the limit of 16 lines each way, which the parent relies
    // on.
    for (int i = 0; i < 40; ++i) {
        d.dsp().setPC(i % 2 ? 0xFF0000 : 0x100);
        d.calls(kPeriod);
    }
}

// Changes two registers in one period and then a third one 50 times, so that the parent can see
// both the old and new values and the shared limit on lines.
TEST(DspDiagReportChild, Registers) {
    DIAG_CHILD_ONLY();
    DiagLink d;
    d.release();
    // This period passes with the registers untouched, so the changes that follow are compared
    // with the starting values of 000000.
    d.calls(kPeriod);
    std::printf("STEP pctl\n");
    d.px().getSampleClock().setPCTL(0x04001F);
    d.px().write(dsp56k::Esai::M_TCR, 0x000123);
    d.calls(kPeriod);
    std::printf("STEP many\n");
    for (uint32_t i = 0; i < 50; ++i) {
        // Writing i + 1 makes the first value 1 rather than the starting 0, so each of the 50
        // periods sees a real change.
        d.px().write(dsp56k::Esai::M_RCCR, i + 1);
        d.calls(kPeriod);
    }
}

// Three seconds of MCU time (with VQ4K_DIAG_SM: the saturation mode set).
TEST(DspDiagReportChild, Seconds) {
    DIAG_CHILD_ONLY();
    DiagLink d;
    d.release();
    // Bit 20 of SR is the arithmetic saturation mode, the SR.SM of the expected warning; the other
    // bits are kept.
    if (std::getenv("VQ4K_DIAG_SM")) d.dsp().setSR(d.dsp().getSR() | 1u << 20);
    d.runTo(3.0, 1000);
}

// 95 s of MCU time with an SHI receive overrun at 70 s.
TEST(DspDiagReportChild, Minutes) {
    DIAG_CHILD_ONLY();
    DiagLink d;
    d.release();
    d.px().write(dsp56k::Shi::M_HCSR, kSpi24);
    d.runTo(70.0, 1000);
    // The DSP spins in the boot ROM and does not read the receive FIFO, so the words pile up.
    // Eleven one-word frames are enough for exactly one overrun, the count the parent expects.
    for (uint32_t i = 0; i < 11; ++i) d.frame({i});
    d.runTo(95.0, 1000);
}

// A whole run held in reset.
TEST(DspDiagReportChild, HeldInReset) {
    DIAG_CHILD_ONLY();
    DiagLink d;
    // The link is not released, yet MCU time still advances. 1.5 s is long enough for periodic
    // lines to have shown up if reset did not hold them back.
    d.runTo(1.5, 1000);
}

// IRQB at 48 kHz of MCU time, taken by a fast interrupt (two NOPs at P:$12). Calls of 100 MCU
// cycles hold at most one sample boundary, so no edge merges into one still queued.
TEST(DspDiagReportChild, Interrupts) {
    DIAG_CHILD_ONLY();
    DiagLink d(0x200);
    d.load(unmaskedSpin());
    d.release();
    // These bits are the IRQB field of IPRC: edge triggered, at the highest maskable priority. The
    // program at P:$200 clears the interrupt mask, and both are needed for the interrupt to be
    // taken.
    d.dsp().setIPRC(0x38);
    d.runTo(2.5);
    // The DSP's own count for the IRQB vector, printed after the run so that the parent can
    // compare the reported counts with it.
    std::printf("TAKEN %" PRIu64 "\n", d.dsp().vectorCounts[0x12]);
}

// Transmit frames handed to the link as the ESAI would.
TEST(DspDiagReportChild, TxFrames) {
    DIAG_CHILD_ONLY();
    DiagLink d;
    d.release();
    // The first index is the slot and the second the transmit line: TX0 is non-zero in both slots,
    // TX3 in slot 1 alone. This lopsided pattern would show a swap of slots or lines in the
    // report.
    dsp56k::Audio::TxFrame frame;
    frame.count = 2;
    frame.entries[0][0] = 0x123456;
    frame.entries[1][0] = 0x654321;
    frame.entries[1][3] = 1;
    uint64_t counter = 0;
    auto frames = [&](uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) d.px().getEsai().txFrameSink(counter, frame);
    };
    d.calls(kPeriod);
    std::printf("STEP first\n");
    frames(1);
    d.calls(kPeriod);
    std::printf("STEP short\n");
    // With the first frame this makes 48,000, one short of frame #48001, where the next line is
    // due. The single frame after the next marker reaches it.
    frames(47999);
    d.calls(kPeriod);
    std::printf("STEP enough\n");
    frames(1);
    d.calls(kPeriod);
    std::printf("STEP many\n");
    // Twenty more steps of 48,000 bring the total to 1 + 47,999 + 1 + 960,000 = 1,008,001 frames.
    // That passes 22 reporting points, well over the limit of 12 lines.
    for (int i = 0; i < 20; ++i) {
        frames(48000);
        d.calls(kPeriod);
    }
}

// The Y counter for 10 ms; the end report (with VQ4K_DSPDIS=1 the end state).
TEST(DspDiagReportChild, End) {
    DIAG_CHILD_ONLY();
    DiagLink d(0x100);
    d.load(yCounter());
    // Gives each Y word a value that tells its address, so a shifted or reordered dump is noticed.
    // Y:$10 starts at 000310 and is then changed by the running counter.
    for (uint32_t i = 0; i < 0x20; ++i) d.memory().set(dsp56k::MemArea_Y, i, 0x300 + i);
    d.load({0x12, {0x000000, 0x000000}});
    d.release();
    d.runTo(0.01);
    // VQ4K_DIAG_LATE holds the name of another switch, which is set here, after the run and before
    // the link is destroyed. The end report can then see a switch that was off while the DSP ran.
    if (const char* late = std::getenv("VQ4K_DIAG_LATE")) ::setenv(late, "1", 1);
    if (std::getenv("VQ4K_DIAG_LOWPC")) d.dsp().setPC(0x10);
    // Printed after the last change of the PC, so it is the value the end state must show; it also
    // marks where the end report begins.
    std::printf("ENDRUN PC=%06X\n", d.dsp().getPC());
}

// ---------------------------------------------------------------------------- parents

std::vector<std::string> after(const std::string& out, const std::string& marker, const std::string& prefix) {
    // Searches from the marker to the end of the output, not just to the next marker. A missing
    // marker gives an empty list, so callers that index the result check its size first.
    const size_t at = out.find(marker);
    return at == std::string::npos ? std::vector<std::string>{} : linesStarting(out.substr(at), prefix);
}

// Of 21 departures and 21 entries, the first 16 each way must be printed. The first entry must
// also come after its marker, which ties the line to the step that caused it.
TEST(DspDiagPeriodic, TheBootRomIsReportedWhenLeftAndEntered) {
    const std::string out = diagChild("DspDiagReportChild.BootRom", "");
    EXPECT_TRUE(linesStarting(out.substr(0, out.find("STEP leave")), "[DSP56362] left").empty());
    const std::vector<std::string> left = linesStarting(out, "[DSP56362] left the boot ROM");
    ASSERT_EQ(left.size(), 16u) << "16 per process; " << out;
    EXPECT_EQ(left[0], "[DSP56362] left the boot ROM for PC=000100 (OMR=000005) after 0 words");
    const std::vector<std::string> entered = linesStarting(out, "[DSP56362] entered the boot ROM");
    ASSERT_EQ(entered.size(), 16u) << "16 per link; " << out;
    EXPECT_EQ(entered[0], "[DSP56362] entered the boot ROM (#1) from PC=000100, OMR=000005, words received so far 0");
    EXPECT_TRUE(has(entered[15], "(#16)"));
    EXPECT_LT(out.find("STEP enter"), out.find(entered[0]));
}

TEST(DspDiagPeriodic, RegisterChangesArePrintedFortyTimesAtMost) {
    const std::string out = diagChild("DspDiagReportChild.Registers", "");
    const std::vector<std::string> first = after(out, "STEP pctl", "[DSP56362] ");
    ASSERT_GE(first.size(), 2u) << out;
    // The time is two periods of 256 calls of 100 cycles: 51,200 cycles at 10 MHz, or 0.0051 s.
    // The speed follows from PCTL 04001F, which turns the PLL on with a factor of 0x1F + 1 = 32:
    // 3,072,000 Hz x 32 = 98,304,000 Hz.
    EXPECT_TRUE(std::regex_match(first[0], std::regex(R"(\[DSP56362\] PCTL 000000 -> 04001F at MCU t=0\.0051 s, DSP )"
                                                      R"(PC=FF0000, instr=\d+ cycles=\d+, ESAI clock: \d+ )"
                                                      R"(cycles/sample, speed 98304000 Hz)")))
        << first[0];
    EXPECT_TRUE(has(first[1], "[DSP56362] TCR 000000 -> 000123 at MCU t=0.0051 s")) << first[1];
    const std::vector<std::string> rccr = linesStarting(out, "[DSP56362] RCCR ");
    // The PCTL and TCR lines already took two of the 40, so 38 of the 50 RCCR changes are printed.
    EXPECT_EQ(rccr.size(), 38u) << "40 lines for all five registers together";
    EXPECT_TRUE(has(rccr[0], "RCCR 000000 -> 000001 ")) << rccr[0];
    EXPECT_TRUE(has(rccr[1], "RCCR 000001 -> 000002 ")) << "the shadow follows";
    EXPECT_TRUE(linesStarting(out.substr(0, out.find("STEP pctl")), "[DSP56362] PCTL").empty());
}

TEST(DspDiagPeriodic, TheStatusLineGoesToTheErrorStreamOnceASecond) {
    const std::string withErr = diagChild("DspDiagReportChild.Seconds", "", true);
    const std::vector<std::string> status = linesStarting(withErr, "[DSP56362] t=");
    // The periodic work runs every 256 calls of 0.1 ms (25.6 ms); a second is due 1 s after
    // the check before: at 0.0256, 1.0496 and 2.0736 s.
    ASSERT_EQ(status.size(), 3u) << withErr;
    // The digits left open depend on the host or the engine's progress. The fixed ones hold
    // because this DSP spins in the boot ROM with no ESAI or SHI traffic, on the interpreter, so
    // the JIT figures stay 0.
    const std::regex line(
        R"(\[DSP56362\] t=(\d+\.\d\d) s: PC=FF0000 SR=C00300 core=3072000 Hz instr=\d+ cycles=\d+ TX frames=0 )"
        R"(IRQB edges=0 IRQD\(PB0\) edges=0 \(0\.000 s in DMA\) exec\(\)=\d+ SHI words in=0 \(RX overruns 0\) )"
        R"(wall=\d+\.\d\d s sync calls 1 runs 0 fs runs 0 JIT chains=0 blocks=0 codeMB=0\.00 recreates=0)");  // the release syncs
    std::smatch m;
    ASSERT_TRUE(std::regex_match(status[0], m, line)) << status[0];
    EXPECT_EQ(m[1], "0.03");
    ASSERT_TRUE(std::regex_match(status[1], m, line)) << status[1];
    EXPECT_EQ(m[1], "1.05");
    ASSERT_TRUE(std::regex_match(status[2], m, line)) << status[2];
    EXPECT_EQ(m[1], "2.07");
    EXPECT_TRUE(has(status[0], " wall=0.00 s ")) << "wall time from the first check";
    const std::string withoutErr = diagChild("DspDiagReportChild.Seconds", "");
    EXPECT_TRUE(linesStarting(withoutErr, "[DSP56362] t=").empty()) << "not on standard output";
}

TEST(DspDiagPeriodic, AfterAMinuteTheStatusLineComesEvery30SecondsAndAfterOverruns) {
    const std::vector<std::string> status =
        linesStarting(diagChild("DspDiagReportChild.Minutes", "", true), "[DSP56362] t=");
    // Checks every 1.024 s (40 periodic runs of 25.6 ms) from 0.0256 s: the first 60 (to
    // 60.44 s), the 70th (70.68 s, the first after the overrun) and the 90th (91.16 s).
    ASSERT_EQ(status.size(), 62u);
    // The 60th line still shows no overrun, so the extra line that follows can be put down to the
    // overrun at 70 s.
    EXPECT_TRUE(has(status[59], "(RX overruns 0)")) << status[59];
    EXPECT_TRUE(has(status[60], "[DSP56362] t=70.68 s: ")) << status[60];
    EXPECT_TRUE(has(status[60], "(RX overruns 1)")) << status[60];
    // This comes 20.48 s after the overrun line, so that extra line does not restart the 30-second
    // spacing.
    EXPECT_TRUE(has(status[61], "[DSP56362] t=91.16 s: ")) << status[61];
}

TEST(DspDiagPeriodic, TheSaturationWarningIsPrintedOnce) {
    const std::string out = diagChild("DspDiagReportChild.Seconds", "VQ4K_DIAG_SM=1");
    EXPECT_EQ(linesStarting(out, "[DSP56362] WARNING: "),
              std::vector<std::string>{"[DSP56362] WARNING: SR.SM (arithmetic saturation) is set at PC=FF0000 - the "
                                       "JIT does not model it"});
    EXPECT_FALSE(has(diagChild("DspDiagReportChild.Seconds", ""), "WARNING"));
}

// The figures come from the recompilerStats hook, not from real compiled code, so they are known
// exactly. 1,572,864 bytes divided by 1,048,576 gives the 1.50 of codeMB. One period of calls is
// enough, as the first periodic run already prints a status line.
TEST(DspDiagPeriodic, TheStatusLineShowsTheRecompilersStatistics) {
    StandInRecompiler* made = nullptr;
    Dsp56362Wrapper::Options o = standInRecompiler(StandInRecompiler::Mode::Interpret, &made);
    o.recompilerStats = [](const dsp56k::IRecompiler&) { return RecompilerStats{3, 7, 1572864, 2}; };
    BuiltLink b({kJmp, 0xFF0000}, o);
    b.release();
    testing::internal::CaptureStderr();
    b.output += b.captured([&] {
        for (uint32_t i = 0; i < kPeriod; ++i) b.link->submit(100, kMcuClock);
    });
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(err, " JIT chains=3 blocks=7 codeMB=1.50 recreates=2\n")) << err;
}

TEST(DspDiagEndReport, AnEngineErrorIsNamedAfterTheFirstLine) {
    StandInRecompiler* made = nullptr;
    auto link = std::make_unique<BuiltLink>(std::vector<uint32_t>{kJmp, 0xFF0000},
                                            standInRecompiler(StandInRecompiler::Mode::Throw, &made));
    link->release();
    // Standard error is captured and dropped here, since this case checks only what destruction
    // prints to standard output.
    testing::internal::CaptureStderr();
    link->output += link->captured([&] { link->link->submit(100, kMcuClock); });
    testing::internal::GetCapturedStderr();
    const std::string end = link->captured([&] { link->link.reset(); });
    EXPECT_EQ(linesStarting(end, "[DSP56362] end"),
              (std::vector<std::string>{
                  "[DSP56362] end: 0 ESAI TX frames over 0.000 s of MCU time, SHI words in 0, RX overruns 0",
                  "[DSP56362] end: the DSP was stopped by an error of the recompiler: DSP JIT: no more temporary "
                  "registers left"}))
        << end;
}

TEST(DspDiagPeriodic, AResetHeldDspPrintsNoPeriodicLineButTheEndReport) {
    const std::string out = diagChild("DspDiagReportChild.HeldInReset", "VQ4K_INTCOUNT=1", true);
    EXPECT_TRUE(linesStarting(out, "[DSP56362] t=").empty()) << out;
    EXPECT_TRUE(linesStarting(out, "[INTCOUNT]").empty()) << out;
    // The exact end line also proves that the child ran to its end; the two checks for missing
    // lines would pass on empty output too.
    EXPECT_EQ(linesStarting(out, "[DSP56362] end: "),
              std::vector<std::string>{
                  "[DSP56362] end: 0 ESAI TX frames over 1.500 s of MCU time, SHI words in 0, RX overruns 0"});
}

TEST(DspDiagPeriodic, InterruptCountsOnceASecond) {
    const std::string out = diagChild("DspDiagReportChild.Interrupts", "VQ4K_INTCOUNT=1");
    const std::vector<std::string> lines = linesStarting(out, "[INTCOUNT] t=");
    ASSERT_EQ(lines.size(), 3u) << out;
    const std::regex counted(R"(\[INTCOUNT\] t=(\d\.\d\d) \$12:(\d+))");
    uint64_t sum = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, counted)) << lines[i];
        sum += std::stoull(m[2]);
        // The first line covers only the short time before the first periodic run, so its count is
        // not near 48,000. Later intervals end on a periodic run, 2.56 ms apart with these calls;
        // the first such multiple past a second is 1.00096 s, about 48,046 interrupts, hence the
        // tolerance.
        if (i > 0) {
            EXPECT_NEAR(std::stod(m[2]), 48000, 100) << lines[i];
        }
    }
    const std::vector<std::string> taken = linesStarting(out, "TAKEN ");
    ASSERT_EQ(taken.size(), 1u);
    // Interrupts taken after the last line are in no reported count, so the sum may be below the
    // DSP's total but not above it.
    EXPECT_LE(sum, std::stoull(taken[0].substr(6)));
    EXPECT_GT(sum, 2 * 48000u);
    EXPECT_TRUE(linesStarting(diagChild("DspDiagReportChild.Interrupts", ""), "[INTCOUNT]").empty());
}

TEST(DspDiagPeriodic, TheFrameCountIsReportedEvery48000FramesTwelveTimesAtMost) {
    const std::string out = diagChild("DspDiagReportChild.TxFrames", "");
    const std::vector<std::string> lines = linesStarting(out, "[DSP56362] ESAI TX frame #");
    ASSERT_EQ(lines.size(), 12u) << out;
    EXPECT_TRUE(after(out, "STEP first", "[DSP56362] ESAI TX frame #").size() == 12u);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\[DSP56362\] ESAI TX frame #1 at MCU t=0\.0051 s)")))
        << lines[0];
    EXPECT_TRUE(has(lines[1], "#48001 at")) << lines[1];
    EXPECT_LT(out.find("STEP enough"), out.find(lines[1])) << "not after 47,999 more";
    EXPECT_TRUE(has(lines[2], "#96001 at")) << lines[2];
    // These totals cover the whole run of 1,008,001 frames, although the frame lines stopped after
    // twelve. TX3 counts in slot 1 alone, as the child filled it.
    EXPECT_TRUE(has(out,
                    "[DSP56362] non-zero TX words per line, slot0/slot1: TX0 1008001/1008001 TX1 0/0 TX2 0/0 "
                    "TX3 0/1008001 TX4 0/0 TX5 0/0\n"))
        << out.substr(out.size() > 2000 ? out.size() - 2000 : 0);
}

TEST(DspDiagEndReport, FramesTimeWordsAndTransmitWords) {
    const std::string out = diagChild("DspDiagReportChild.End", "");
    const size_t end = out.find("ENDRUN");
    ASSERT_NE(end, std::string::npos) << out;
    // Cutting at ENDRUN drops the lines printed during the run, such as the one for leaving the
    // boot ROM. The short prefix also catches the [DSP-DIS], [DSP-Y] and [DSP-VEC] lines, so the
    // comparison fails if one appears without its switch.
    const std::vector<std::string> report = linesStarting(out.substr(end), "[D");
    const std::vector<std::string> expected = {
        "[DSP56362] end: 0 ESAI TX frames over 0.010 s of MCU time, SHI words in 0, RX overruns 0",
        "[DSP56362] non-zero TX words per line, slot0/slot1: TX0 0/0 TX1 0/0 TX2 0/0 TX3 0/0 TX4 0/0 TX5 0/0"};
    EXPECT_EQ(report, expected) << out;
}

TEST(DspDiagEndReport, ThePhaseHistogramSwitchIsReadAgainAtTheEnd) {
    const std::string out = diagChild("DspDiagReportChild.End", "VQ4K_DIAG_LATE=VQ4K_FSPHASELOG");
    EXPECT_EQ(linesStarting(out, "[DSP56362] IRQB edge position"),
              std::vector<std::string>{"[DSP56362] IRQB edge position in the ESAI frame (DSP cycles after the TX "
                                       "frame, 64-cycle buckets):"})
        << "set only after the first read: the line, with nothing counted";
}

TEST(DspDiagEndReport, TheEndStateWithDisassembly) {
    // The list holds hexadecimal addresses with optional counts. The empty item between the two
    // commas must be skipped, and the last item has no count so that the default is used.
    const std::string out = diagChild("DspDiagReportChild.End", "VQ4K_DSPDIS=1 VQ4K_DSPDISAT=100:3,FF0000:1,,12");
    const std::vector<std::string> pcLine = linesStarting(out, "ENDRUN PC=");
    ASSERT_EQ(pcLine.size(), 1u) << out;
    const uint32_t pc = static_cast<uint32_t>(std::stoul(pcLine[0].substr(10), nullptr, 16));
    const std::vector<std::string> state = linesStarting(out, "[DSP56362] end state: ");
    ASSERT_EQ(state.size(), 1u) << out;
    char expected[96];
    // Just the upper digits of SR are compared, because the condition codes in its low byte change
    // as the counter adds.
    std::snprintf(expected, sizeof expected, "[DSP56362] end state: PC=%06X SR=C003", pc);
    EXPECT_TRUE(has(state[0], expected)) << state[0];
    EXPECT_TRUE(has(state[0], " OMR=000005 IPRC=000000 IPRP=000000")) << state[0];

    const std::vector<std::string> dis = linesStarting(out, "[DSP-DIS] P:");
    // The 40 lines around the PC come first, then the listed addresses in order: indices 40 to 42
    // for P:$100, 43 for P:$FF0000 and 44 to 75 for P:$12.
    ASSERT_EQ(dis.size(), 40u + 3 + 1 + 32) << out;
    // Forty instructions from 48 words before the PC (NOPs below the program at P:$100).
    for (uint32_t i = 0; i < 40; ++i) {
        // The counter loop's highest instruction address is P:$107, which gives lines from P:$0D7
        // to P:$0FE, still below the program. Each NOP is one word, so the address rises by one
        // per line.
        std::snprintf(expected, sizeof expected, "[DSP-DIS] P:%06X 000000 nop", pc - 48 + i);
        EXPECT_EQ(dis[i].substr(0, dis[i].find_last_not_of(' ') + 1), expected);
    }
    // From P:$100 three instructions: the two-word move advances the address by two.
    EXPECT_EQ(dis[40].substr(0, 31), "[DSP-DIS] P:000100 240100 move ");
    EXPECT_EQ(dis[41].substr(0, 25), "[DSP-DIS] P:000101 5EF000");
    EXPECT_EQ(dis[42].substr(0, 25), "[DSP-DIS] P:000103 200040");
    EXPECT_TRUE(has(dis[43], "[DSP-DIS] P:FF0000 0AF080 jmp")) << dis[43];
    EXPECT_EQ(dis[44].substr(0, 25), "[DSP-DIS] P:000012 000000") << "32 by default";
    EXPECT_EQ(dis[75].substr(0, 25), "[DSP-DIS] P:000031 000000");

    const std::vector<std::string> y = linesStarting(out, "[DSP-Y] ");
    ASSERT_EQ(y.size(), 1u);
    std::string words;
    for (uint32_t i = 0; i < 0x20; ++i) {
        char w[8];
        std::snprintf(w, sizeof w, " %06X", i == 0x10 ? 0 : 0x300 + i);
        words += w;
    }
    // Y:$10 is the counter's.
    EXPECT_EQ(y[0].substr(0, 18 + 7 * 16), ("[DSP-Y] Y:$00-$1F:" + words).substr(0, 18 + 7 * 16));
    EXPECT_EQ(y[0].substr(18 + 7 * 17), words.substr(7 * 17));
    const std::vector<std::string> vec = linesStarting(out, "[DSP-VEC] P:");
    // 32 vectors of two words each cover P:$00 to P:$3E, so the entry at index 9 is P:$12 and the
    // one at index 31 is P:$3E.
    ASSERT_EQ(vec.size(), 32u);
    EXPECT_TRUE(has(vec[9], "[DSP-VEC] P:000012 000000 000000 nop")) << vec[9];
    EXPECT_TRUE(has(vec[31], "[DSP-VEC] P:00003E ")) << vec[31];
    EXPECT_LT(out.find("[DSP-Y]"), out.find("[DSP-VEC]"));

    // With the PC at $10, going back 48 words would pass below address 0, so the listing has to
    // start at 0 and still give its 40 lines, up to P:$27.
    const std::string low = diagChild("DspDiagReportChild.End", "VQ4K_DSPDIS=1 VQ4K_DIAG_LOWPC=1");
    const std::vector<std::string> fromZero = linesStarting(low, "[DSP-DIS] P:");
    ASSERT_EQ(fromZero.size(), 40u) << low;
    EXPECT_EQ(fromZero[0].substr(0, 29), "[DSP-DIS] P:000000 000000 nop") << "from 0 when the PC is below 49";
    EXPECT_EQ(fromZero[39].substr(0, 29), "[DSP-DIS] P:000027 000000 nop");

    // A value of 0 counts as off, and the address list on its own does not turn the disassembly
    // on.
    const std::string plain = diagChild("DspDiagReportChild.End", "VQ4K_DSPDIS=0 VQ4K_DSPDISAT=100:3");
    EXPECT_FALSE(has(plain, "[DSP-DIS]") || has(plain, "end state") || has(plain, "[DSP-VEC]"));
}

}  // namespace
