// The DSP link's line diagnostics, each case a child process with its switches: the SPI
// frame trace with its quiet mode, count and start time; the program-ID reply's latency
// trace and the two fault injections that change it; IRQB edges against the DSP program's
// jobs and the job lengths; the IRQD log with the DMA channels and its timing; the IRQB
// phase histogram of the end report.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "dsp56k/peripherals/hdi08.h"
#include "tests/machine/dsp_diag_link.h"

namespace {

using namespace vq4k_test;
using dsp56k::HDI08;
using dsp56k::Shi;

// The children send this word as the request. With VQ4K_D0FORCE=1 the parent also expects it in
// place of a stale reply.
constexpr uint32_t kProgramIdRequest = 0xD01064;

// ---------------------------------------------------------------------------- children

TEST(DspDiagLinesChild, Frames) {
    DIAG_CHILD_ONLY();
    DiagLink d;
    d.release();
    d.px().write(Shi::M_HCSR, kSpi24);
    const std::vector<std::vector<uint32_t>> frames = {
        {0xFFFFFF}, {0xD01234}, {0xD10000}, {0xFFFFFF, 0xFFFFFF}, {0x123456, 0x654321}};
    for (const std::vector<uint32_t>& f : frames) {
        d.px().write(Shi::M_HTX, 0xA5FF00);  // fresh for the first word only
        d.frame(f);
        // The program takes the words.
        for (size_t i = 0; i < f.size(); ++i) d.px().read(Shi::M_HRX, dsp56k::Instruction{});
    }
    d.runTo(1.2, 1000);
    d.px().write(Shi::M_HTX, 0x000001);
    d.frame({0xABCDEF});
}

// Program-ID requests at 10 ms and at 2.5 s: one answered with a fresh word, one with a
// stale one at each time.
TEST(DspDiagLinesChild, ProgramId) {
    DIAG_CHILD_ONLY();
    DiagLink d;
    d.release();
    d.px().write(Shi::M_HCSR, kSpi24);
    // One request and the frame that fetches its answer. The reply travels in the next frame, so
    // the program has to write it before that frame starts. Without a new write the register still
    // holds 123456 from the request before, and the same value goes out as a stale reply.
    auto request = [&](bool fresh) {
        d.frame({kProgramIdRequest});
        d.px().read(Shi::M_HRX, dsp56k::Instruction{});
        if (fresh) d.px().write(Shi::M_HTX, 0x123456);
        const uint32_t reply = d.frame({0x000000})[0];
        d.px().read(Shi::M_HRX, dsp56k::Instruction{});
        std::printf("REPLY %06X\n", reply);
    };
    d.runTo(0.01);
    request(true);
    request(false);
    // The second pair lies beyond 2.0 s, the start time that one of the fault injection cases
    // uses.
    d.runTo(2.5, 1000);
    request(true);
    request(false);
    d.frame({0x000000});  // not after a request: nothing
    std::printf("ENDRUN\n");
}

// IRQB at 48 kHz while the program's job flag (HDR bit 5) is up and the IRQB is masked.
TEST(DspDiagLinesChild, IsrBusy) {
    DIAG_CHILD_ONLY();
    DiagLink d;
    d.release();
    d.dsp().setIPRC(0x38);
    d.px().write(HDI08::M_HDR, 0x20);
    // 25 ms hold two complete windows of 10 ms, for which the parent expects two lines; the
    // unfinished third prints none.
    d.runTo(0.025);
}

// One job of 10 ms after 3 s, then 47,999 short ones.
TEST(DspDiagLinesChild, Jobs) {
    DIAG_CHILD_ONLY();
    DiagLink d;
    d.release();
    d.dsp().setIPRC(0x38);
    d.runTo(3.001, 1000);
    d.px().write(HDI08::M_HDR, 0x20);
    // The cycle counter is printed at both changes of the flag, so the parent can work out the
    // job's exact length and start and compare them with the diagnostic's own figures.
    std::printf("JOB START %" PRIu64 "\n", d.dsp().cycles);
    d.runFor(0.01);
    d.px().write(HDI08::M_HDR, 0x00);
    std::printf("JOB END %" PRIu64 "\n", d.dsp().cycles);
    // With the long job before them these make 48,000 jobs, the number at which the statistics
    // line appears.
    for (int i = 0; i < 47999; ++i) {
        d.px().write(HDI08::M_HDR, 0x20);
        d.calls(1, 10);
        d.px().write(HDI08::M_HDR, 0x00);
    }
    std::printf("ENDRUN\n");
}

// IRQD edges from PB0 as an output: one before 4 s, three after; DMA registers to show.
TEST(DspDiagLinesChild, Irqd) {
    DIAG_CHILD_ONLY();
    DiagLink d;
    d.release();
    d.memory().set(dsp56k::MemArea_Y, 0x91, 0x000777);
    d.px().write(0xFFFFEF, 0x000123);  // DSR0
    d.px().write(0xFFFFD9, 0x000042);  // DCO5
    d.px().write(HDI08::M_HDDR, 0x01);
    // Raising and lowering the pin gives one IRQD edge, not two; four calls make the count of 4
    // that the parent checks.
    auto edge = [&] {
        d.px().write(HDI08::M_HDR, 0x01);
        d.px().write(HDI08::M_HDR, 0x00);
    };
    edge();
    d.runTo(4.01, 1000);
    for (int i = 0; i < 3; ++i) edge();
    const Dsp56362Wrapper::Counters c = d.link->counters();
    std::printf("IRQD %" PRIu64 " DMA_NS %" PRIu64 "\n", c.irqdEdges, c.irqdDmaNanoseconds);
}

// A transmit frame, then 10 ms of IRQB at 48 kHz of MCU time.
TEST(DspDiagLinesChild, Phase) {
    DIAG_CHILD_ONLY();
    DiagLink d;
    d.release();
    d.dsp().setIPRC(0x38);
    // Lets some IRQB edges pass before the first transmit frame. They have no frame to be measured
    // from, and the parent checks that the histogram leaves them out.
    d.runTo(0.001);
    std::printf("EDGES BEFORE %" PRIu64 "\n", d.link->counters().irqbEdges);
    dsp56k::Audio::TxFrame frame;
    frame.count = 2;
    uint64_t counter = 0;
    // A single frame and no second one, so the distance of the later edges from it keeps growing
    // and they collect in the last bucket.
    d.px().getEsai().txFrameSink(counter, frame);
    d.runFor(0.01);
    std::printf("EDGES AFTER %" PRIu64 "\n", d.link->counters().irqbEdges);
}

// ---------------------------------------------------------------------------- parents

uint64_t number(const std::string& line, const std::string& prefix) {
    const size_t at = line.find(prefix);
    return at == std::string::npos ? ~0ull : std::stoull(line.substr(at + prefix.size()));
}

TEST(DspDiagSpi, TheFrameTraceWithItsQuietModeCountAndStart) {
    struct Case {
        const char* env;
        std::vector<std::string> mosi;  // the frames printed, by their MOSI words
    };
    // The value of VQ4K_SHITRACE is a start time in seconds, so 1 leaves just the frame at 1.2 s.
    // Quiet mode drops the single words FFFFFF and D01234 but keeps two words of FFFFFF. The limit
    // counts printed frames, not sent ones: with quiet mode on, N=2 gives the third and fourth
    // frames.
    const Case cases[] = {
        {"", {}},
        {"VQ4K_SHITRACE=0", {"FFFFFF", "D01234", "D10000", "FFFFFF FFFFFF", "123456 654321", "ABCDEF"}},
        {"VQ4K_SHITRACE=0 VQ4K_SHITRACE_QUIET=1", {"D10000", "FFFFFF FFFFFF", "123456 654321", "ABCDEF"}},
        {"VQ4K_SHITRACE=0 VQ4K_SHITRACE_N=2", {"FFFFFF", "D01234"}},
        {"VQ4K_SHITRACE=0 VQ4K_SHITRACE_N=2 VQ4K_SHITRACE_QUIET=1", {"D10000", "FFFFFF FFFFFF"}},
        {"VQ4K_SHITRACE=1", {"ABCDEF"}},
    };
    const std::regex line(R"(\[SHI-FRAME\] t=(\d\.\d{4}) DSP PC=FF0000 (\d+) B  MOSI: ([0-9A-F ]+)  MISO: (.*))");
    std::vector<std::string> envs;
    for (const Case& c : cases) envs.push_back(c.env);
    // The outputs come back in the order of the cases, which is what lets the loop pair them by
    // index.
    const std::vector<std::string> outputs = diagChildren("DspDiagLinesChild.Frames", envs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string& out = outputs[i];
        const std::vector<std::string> lines = linesStarting(out, "[SHI-FRAME]");
        ASSERT_EQ(lines.size(), c.mosi.size()) << c.env << "\n" << out;
        for (size_t i = 0; i < lines.size(); ++i) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(lines[i], m, line)) << lines[i];
            EXPECT_EQ(m[3], c.mosi[i]) << c.env;
            // Works out the byte count from the text: n words of six digits with spaces between
            // them are 7n - 1 characters. "FFFFFF FFFFFF" has 13, so 3 * 14 / 7 = 6 bytes.
            EXPECT_EQ(std::stoul(m[2]), 3 * (c.mosi[i].size() + 1) / 7) << lines[i];
            if (c.mosi[i] == "ABCDEF") {
                EXPECT_EQ(m[1], "1.2000");
                EXPECT_EQ(m[4], "000001");
            } else if (c.mosi[i].size() > 6) {
                EXPECT_EQ(m[4], "A5FF00 A5FF00!") << "the second word's reply was not fresh";
            } else {
                EXPECT_EQ(m[4], "A5FF00");
            }
        }
    }
}

// The child runs no time between a request and its reply, so the distances in the trace are zero
// and the lines can be compared as whole text. The four lines belong to the four requests: fresh
// and stale at 10 ms, then fresh and stale at 2.5 s.
TEST(DspDiagSpi, TheProgramIdLatencyTrace) {
    const std::string out = diagChild("DspDiagLinesChild.ProgramId", "VQ4K_D0LAT=1");
    const std::vector<std::string> lat = linesStarting(out, "[D0LAT] t=");
    ASSERT_EQ(lat.size(), 4u) << out;
    const std::regex fresh(R"(\[D0LAT\] t=0\.010000 latch \+0 MCU \+0 DSPcyc, HRX read \+0, HTX write \+0, )"
                           R"(reply 123456 fresh PC=FF0000)");
    EXPECT_TRUE(std::regex_match(lat[0], fresh)) << lat[0];
    // The second: HTX written before the request (a distance back in DSP cycles), stale.
    EXPECT_TRUE(std::regex_match(lat[1], std::regex(R"(\[D0LAT\] t=0\.010000 latch \+0 MCU \+0 DSPcyc, HRX read )"
                                                    R"(\+0, HTX write \+0, reply 123456 STALE PC=FF0000)")))
        << lat[1];
    EXPECT_TRUE(has(lat[2], "[D0LAT] t=2.500000 latch +0 MCU +0 DSPcyc,")) << lat[2];
    EXPECT_TRUE(has(lat[3], " STALE ")) << lat[3];
    // Slave-select edges while armed: released after the request, asserted at the next word.
    EXPECT_EQ(linesStarting(out, "[D0LAT] SS released at +0 MCU").size(), 4u) << out;
    EXPECT_EQ(linesStarting(out, "[D0LAT] SS asserted at +0 MCU").size(), 4u) << out;
    // Four releases and four assertions make up all the slave-select lines, so tracing stops once
    // a reply has been fetched.
    EXPECT_EQ(linesStarting(out, "[D0LAT] SS ").size(), 8u) << "the word after the reply is not traced";
    for (const std::string& r : linesStarting(out, "REPLY ")) EXPECT_EQ(r, "REPLY 123456") << "nothing changed";

    const std::string plain = diagChild("DspDiagLinesChild.ProgramId", "");
    EXPECT_FALSE(has(plain, "[D0"));
}

TEST(DspDiagSpi, TheProgramIdFaultInjections) {
    struct Case {
        const char* env;
        std::vector<std::string> replies;
        std::vector<std::string> lines;
    };
    // Replies are listed as fresh and stale at 10 ms, then fresh and stale at 2.5 s. VQ4K_D0FAIL
    // takes a time in seconds and withholds one reply, the first from that time on: 0 hits the
    // first request, 2.0 the third. VQ4K_D0FORCE leaves fresh replies alone and replaces both
    // stale ones.
    const Case cases[] = {
        {"", {"123456", "123456", "123456", "123456"}, {}},
        {"VQ4K_D0FAIL=0",
         {"000000", "123456", "123456", "123456"},
         {"[D0FAIL] injected: program-ID reply withheld at MCU t=0.010000"}},
        {"VQ4K_D0FAIL=2.0",
         {"123456", "123456", "000000", "123456"},
         {"[D0FAIL] injected: program-ID reply withheld at MCU t=2.500000"}},
        {"VQ4K_D0FORCE=1",
         {"123456", "D01064", "123456", "D01064"},
         {"[D0FORCE] stale program-ID reply replaced at MCU t=0.010000",
          "[D0FORCE] stale program-ID reply replaced at MCU t=2.500000"}},
    };
    std::vector<std::string> envs;
    for (const Case& c : cases) envs.push_back(c.env);
    const std::vector<std::string> outputs = diagChildren("DspDiagLinesChild.ProgramId", envs);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const std::string& out = outputs[i];
        std::vector<std::string> replies;
        for (const std::string& r : linesStarting(out, "REPLY ")) replies.push_back(r.substr(6));
        EXPECT_EQ(replies, c.replies) << c.env;
        // The short prefix catches lines of each [D0...] kind, so an unexpected extra message
        // fails the comparison as well.
        std::vector<std::string> lines = linesStarting(out, "[D0");
        EXPECT_EQ(lines, c.lines) << c.env;
    }
}

TEST(DspDiagIrq, IsrBusyCountsEdgesPerTenMilliseconds) {
    const std::string out = diagChild("DspDiagLinesChild.IsrBusy", "VQ4K_ISRBUSY=1");
    const std::vector<std::string> lines = linesStarting(out, "[ISRBUSY] ");
    ASSERT_EQ(lines.size(), 2u) << out;
    const std::regex line(
        R"(\[ISRBUSY\] t=(\d\.\d\d) edges (\d+), job still running at (\d+), still pending at (\d+))");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, line)) << lines[0];
    EXPECT_EQ(m[1], "0.00");
    const uint64_t edges = std::stoull(m[2]);
    // 48,000 edges a second over 10 ms are 480, with one either way for where the window's borders
    // fall.
    EXPECT_NEAR(static_cast<double>(edges), 480, 1);
    EXPECT_EQ(std::stoull(m[3]), edges) << "the job flag is up throughout";
    EXPECT_EQ(std::stoull(m[4]), edges - 1) << "masked: every edge after the first finds it queued";
    ASSERT_TRUE(std::regex_match(lines[1], m, line)) << lines[1];
    EXPECT_EQ(m[1], "0.01");
    // The edge queued in the first window is never serviced, so in the second one even the first
    // edge finds an interrupt pending.
    EXPECT_EQ(std::stoull(m[4]), std::stoull(m[2]));
    EXPECT_TRUE(linesStarting(diagChild("DspDiagLinesChild.IsrBusy", ""), "[ISRBUSY]").empty());
}

// The child prints the job's start and end cycles itself, and the expected heading is built from
// them. The long-job line needs both switches, because it is followed by a dump of the execution
// ring; the statistics line needs only VQ4K_ISRBUSY.
TEST(DspDiagIrq, JobLengthsAndTheLongJobWithTheRing) {
    const std::string out = diagChild("DspDiagLinesChild.Jobs", "VQ4K_ISRBUSY=1 VQ4K_DSPRING=1");
    const uint64_t start = number(out, "JOB START ");
    const uint64_t end = number(out, "JOB END ");
    ASSERT_LT(start, end) << out.substr(0, 2000);
    const std::vector<std::string> longJob = linesStarting(out, "[JOBLEN] long job ");
    ASSERT_EQ(longJob.size(), 1u) << out.substr(0, 2000);
    char head[96];
    std::snprintf(
        head, sizeof head,
        "[JOBLEN] long job %" PRIu64 " cycles, start cycle %" PRIu64 "; IRQB injected at (rel.):", end - start, start);
    ASSERT_EQ(longJob[0].substr(0, std::string(head).size()), head) << longJob[0];
    // The last eight IRQB edges inside the job, oldest first: about 64 DSP cycles apart (an
    // edge carries the DSP's counter at the start of the run of its call).
    const std::string rel = longJob[0].substr(std::string(head).size());
    const std::regex eight(R"(( -?\d+){8} - exec ring:)");
    ASSERT_TRUE(std::regex_match(rel, eight)) << rel;
    std::vector<int64_t> at;
    // stoll skips the leading space and reports how many characters it used, which moves `p` to
    // the next number. The loop must stop at eight, since the text after them is not a number and
    // stoll would throw.
    for (size_t p = 0; p < rel.size() && at.size() < 8;) {
        size_t used = 0;
        at.push_back(std::stoll(rel.substr(p), &used));
        p += used;
    }
    for (size_t i = 1; i < at.size(); ++i) EXPECT_NEAR(static_cast<double>(at[i] - at[i - 1]), 64, 32);
    // The positions are relative to the job's start, so edges inside the job lie between 0 and its
    // length.
    EXPECT_GT(at[0], 0);
    EXPECT_LT(at[7], static_cast<int64_t>(end - start));
    const size_t ring = out.find(longJob[0]);
    EXPECT_EQ(out.substr(out.find('\n', ring) + 1, 25), "[DSP-RING] last 8192 exec") << "the ring follows";
    EXPECT_TRUE(has(out, "[DSP-RING] SHI: words in 0"));

    // The 48,000th job: the long one among them.
    const std::vector<std::string> stats = linesStarting(out, "[JOBLEN] t=");
    ASSERT_EQ(stats.size(), 1u) << out.substr(out.size() - 2000);
    // The sixteen figures after the bar hold a single 1, in the last place, for the long job; the
    // 47,999 short ones appear in none of them.
    const std::regex stat(R"(\[JOBLEN\] t=3\.\d\d avg (\d+) max (\d+) cycles, >2083: 1 \|( 0){15} 1)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(stats[0], m, stat)) << stats[0];
    EXPECT_EQ(std::stoull(m[2]), end - start);
    // The statistics must come out while the child is still running, as soon as the last job ends,
    // and not in a report at exit.
    EXPECT_LT(out.find(stats[0]), out.find("ENDRUN"));

    const std::string noRing = diagChild("DspDiagLinesChild.Jobs", "VQ4K_ISRBUSY=1");
    EXPECT_TRUE(linesStarting(noRing, "[JOBLEN] long job").empty()) << "the ring was not armed";
    EXPECT_EQ(linesStarting(noRing, "[JOBLEN] t=").size(), 1u);
    EXPECT_TRUE(linesStarting(diagChild("DspDiagLinesChild.Jobs", "VQ4K_DSPRING=1"), "[JOBLEN]").empty());
}

TEST(DspDiagIrq, TheIrqdLogAfterFourSecondsWithTheDmaChannels) {
    const std::string out = diagChild("DspDiagLinesChild.Irqd", "VQ4K_IRQDLOG=2");
    const std::vector<std::string> lines = linesStarting(out, "[IRQD] ");
    // Three edges follow the 4 s mark, but the switch's value of 2 limits the log to two lines.
    ASSERT_EQ(lines.size(), 2u) << out;
    // The third group is the repeated part for channels 1 to 4, so the DCO of channel 5 is group
    // 4. The zeros are registers the child never wrote.
    const std::regex line(R"(\[IRQD\] #(\d) DSP PC=FF0000 Y:91=000777 \| ch0 DSR=([0-9A-F]{6}) DDR=000000 DCO=000000 )"
                          R"(DCR=000000( \| ch[1-4] DSR=[0-9A-F]{6} DDR=000000 DCO=000000 DCR=000000){4} \| ch5 )"
                          R"(DSR=[0-9A-F]{6} DDR=000000 DCO=([0-9A-F]{6}) DCR=000000)");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, line)) << lines[0];
    EXPECT_EQ(m[1], "2") << "the edge before 4 s is counted, not logged";
    EXPECT_EQ(m[2], "000123");
    EXPECT_EQ(m[4], "000042");
    ASSERT_TRUE(std::regex_match(lines[1], m, line)) << lines[1];
    EXPECT_EQ(m[1], "3");
    EXPECT_TRUE(has(out, "IRQD 4 DMA_NS 0\n")) << out;
    EXPECT_TRUE(linesStarting(diagChild("DspDiagLinesChild.Irqd", ""), "[IRQD]").empty());
    // Timing has its own switch: the run with only the log reported 0 nanoseconds. The bound of
    // one second also rejects a missing figure, which number() returns as a huge value.
    const std::string timed = diagChild("DspDiagLinesChild.Irqd", "VQ4K_IRQDTIME=1");
    const uint64_t ns = number(timed, "DMA_NS ");
    EXPECT_GT(ns, 0u) << timed;
    EXPECT_LT(ns, 1000000000u);
}

TEST(DspDiagIrq, ThePhaseHistogramCountsTheEdgesAfterTheFirstFrame) {
    const std::string out = diagChild("DspDiagLinesChild.Phase", "VQ4K_FSPHASELOG=1");
    const std::vector<std::string> lines =
        linesStarting(out,
                      "[DSP56362] IRQB edge position in the ESAI frame (DSP cycles after the TX frame, "
                      "64-cycle buckets):");
    ASSERT_EQ(lines.size(), 1u) << out;
    const uint64_t before = number(out, "EDGES BEFORE "), after = number(out, "EDGES AFTER ");
    // Each bucket is printed as its first cycle and its count. The counts must add up to the edges
    // since the frame, so none may be lost or counted twice.
    const std::regex bucket(R"( (\d+):(\d+))");
    uint64_t sum = 0;
    std::vector<uint64_t> starts;
    for (auto it = std::sregex_iterator(lines[0].begin(), lines[0].end(), bucket); it != std::sregex_iterator(); ++it) {
        starts.push_back(std::stoull((*it)[1]));
        sum += std::stoull((*it)[2]);
    }
    EXPECT_EQ(sum, after - before) << lines[0];
    // About one edge per 64 DSP cycles after the frame: the first buckets one or two each,
    // everything from 4032 cycles on in the last.
    ASSERT_GE(starts.size(), 40u) << lines[0];
    EXPECT_LE(starts[0], 64u);
    // The last bucket starts at 63 * 64 = 4032 and has no upper end. At 48 kHz 10 ms bring about
    // 480 edges; roughly 63 fall into the earlier buckets and some 417 into this one, well above
    // three quarters.
    EXPECT_EQ(starts.back(), 4032u);
    EXPECT_GT(number(lines[0], " 4032:"), (after - before) * 3 / 4) << lines[0];
    EXPECT_TRUE(linesStarting(diagChild("DspDiagLinesChild.Phase", ""), "[DSP56362] IRQB edge position").empty());
}

}  // namespace
