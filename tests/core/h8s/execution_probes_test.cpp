// The execution probes on fixture firmware: each switch, set in a child process, produces its
// lines, and the probes stop at their limits. The child is this executable's ProbesChild.Run test,
// which does nothing unless the parent has set VQ4K_TEST_FIXTURE.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/diag_machine.h"
#include "tests/support/temp_dir.h"

using namespace mcu;

namespace {

using namespace diag_test;

TEST(ProbesChild, Run) {
    const char* fixture = std::getenv("VQ4K_TEST_FIXTURE");
    if (!fixture) GTEST_SKIP() << "run by the probe tests";
    auto m = boot(fixture);
    // VQ4K_TEST_STEPS must be set whenever the fixture is, because its value goes to strtoull
    // without a null check. Base 0 accepts both decimal and 0x numbers.
    const uint64_t steps = std::strtoull(std::getenv("VQ4K_TEST_STEPS"), nullptr, 0);
    if (std::getenv("VQ4K_TEST_STEP_LOOP")) {
        for (uint64_t i = 0; i < steps && !m->halted; ++i) m->step();  // the machine's own step loop
    } else {
        run(*m, steps);
    }
    // The probe lines sit in stdio's buffer when stdout is not a terminal, so they are pushed out
    // before the test framework goes on.
    std::fflush(stdout);
}

// Resolves a label through the fixture's listing, so the switches follow the code if the fixture
// is rebuilt. A missing label fails the test but does not stop it: the caller goes on with address
// 0.
uint32_t sym(const char* fixture, const char* name) {
    const auto a = vq4k_test::symbolFromListing(fixture, name);
    EXPECT_TRUE(a.has_value()) << name;
    return a.value_or(0);
}

// Upper-case digits with no 0x and no padding, so 0x40A becomes "40A". Callers put 0x in front
// where they want that form of the switch.
std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%X", v);
    return b;
}

// Runs diag_probe_walk in a child for the given number of steps and returns its output. The env
// text is appended as it is, so it may hold several NAME=value switches separated by spaces.
std::string walk(const std::string& env, uint64_t steps) {
    return runChild("VQ4K_TEST_FIXTURE=diag_probe_walk VQ4K_TEST_STEPS=" + std::to_string(steps) + " " + env,
                    "ProbesChild.Run");
}

// Instructions of one pass of the loop: inc, add, two stores, bsr, push, pop, rts, bra.
constexpr uint64_t kPass = 9;

TEST(ExecutionProbes, SpTraceOverTheSubroutineStopsAtItsLimit) {
    const uint32_t sub = sym("diag_probe_walk", "_sub");
    // The range covers the three instructions of the subroutine, at 0x41E, 0x422 and 0x426. A line
    // shows SP before its instruction runs: the push at 0x41E shows up as a lower SP at 0x422.
    const std::string out = walk("VQ4K_SPTRACE=" + hex(sub) + "-" + hex(sub + 8), kPass * 3000);
    EXPECT_EQ(countOf(out, "[SPTRACE] armed over PC 0x00041E-0x000426 (prints only when SP moves)\n"), 1u);
    const auto lines = linesWith(out, "[SPTRACE] pc=");
    ASSERT_GT(lines.size(), 2500u);
    EXPECT_EQ(lines[0], "[SPTRACE] pc=0x00041E sp=0xFFFBFC  <-- SP MOVED");
    EXPECT_EQ(lines[1], "[SPTRACE] pc=0x000422 sp=0xFFFBF8  <-- SP MOVED");
    EXPECT_EQ(lines[2], "[SPTRACE] pc=0x000426 sp=0xFFFBFC  <-- SP MOVED");
    // SP is compared with the previous traced line, not with the instruction before it. The second
    // pass enters with the same SP that the first pass had at 0x426, so from here on two of the
    // three lines in a pass are marked.
    EXPECT_EQ(lines[3], "[SPTRACE] pc=0x00041E sp=0xFFFBFC");
    // Every line up to 2,500; past that only lines where SP moved, up to 4,000 of those.
    EXPECT_EQ(countOf(out, "<-- SP MOVED"), 4000u);
    for (size_t i = 2500; i < lines.size(); ++i) ASSERT_NE(lines[i].find("<-- SP MOVED"), std::string::npos) << i;
    // The first 2,500 lines cover 833 passes and one more entry, with 3 + 2 * 832 = 1,667 marked
    // lines. Another 2,333 marked lines reach the limit of 4,000, for about 4,833 lines in all,
    // well below the 9,000 of an unlimited trace.
    EXPECT_LT(lines.size(), 3 * 3000u);
}

TEST(ExecutionProbes, SpTraceRangeEndBelowStartTracesTheStartAlone) {
    const uint32_t sub = sym("diag_probe_walk", "_sub");
    const std::string out = walk("VQ4K_SPTRACE=" + hex(sub + 4) + "-" + hex(sub), kPass * 10);
    EXPECT_NE(out.find("armed over PC 0x000422-0x000422"), std::string::npos) << out;
    const auto lines = linesWith(out, "[SPTRACE] pc=");
    ASSERT_FALSE(lines.empty());
    // rfind with position 0 can match only at the start of the string, so this is a starts-with
    // check. The other tests use it the same way.
    for (const auto& l : lines) EXPECT_EQ(l.rfind("[SPTRACE] pc=0x000422 ", 0), 0u) << l;
    // The same SP each visit: only the first line says it moved.
    EXPECT_EQ(countOf(out, "<-- SP MOVED"), 1u);
}

TEST(ExecutionProbes, RamWatchReportsChangesAtMostOncePer1000Cycles) {
    // Five entries, of which "bad" and "q100000" are dropped without spoiling the rest. In the
    // first line the b and x entries show one byte and the w entry shows two.
    const std::string out = walk("VQ4K_RAMWATCH=b:100000,w:100002,x:100001,bad,q100000", kPass * 400);
    EXPECT_NE(out.find("[RAMWATCH] 3 addresses\n"), std::string::npos) << out.substr(0, 500);
    const auto lines = linesWith(out, "[RAMWATCH] t=");
    ASSERT_GT(lines.size(), 3u);
    // The first scan sees every value for the first time (cpu_ram is filled with 0x55).
    EXPECT_EQ(lines[0], "[RAMWATCH] t=0.0000 100000=55 100002=5555 100001=55");
    // After the time comes one or more address=value pairs, so a later line may list fewer
    // addresses than the first one does.
    const std::regex form(R"(\[RAMWATCH\] t=(\d+\.\d{4})( [0-9A-F]{6}=[0-9A-F]+)+)");
    double last = -1;
    for (const auto& l : lines) {
        std::smatch mt;
        ASSERT_TRUE(std::regex_match(l, mt, form)) << l;
        const double t = std::stod(mt[1].str());
        if (last >= 0) {
            // 0.0001 is the printed time that matches the 1,000-cycle spacing. The 1e-9 absorbs
            // rounding from parsing decimals, and the first line has no predecessor to compare
            // with.
            EXPECT_GE(t - last, 0.0001 - 1e-9) << l;
        }
        last = t;
    }
}

TEST(ExecutionProbes, PcCycleAndRegisterWatchStopAtTheirCounts) {
    const uint32_t loop = sym("diag_probe_walk", "_loop");
    // The two switches run together, each with its own count after the colon. The count of
    // REGWATCH is shared by its two addresses: 50 passes visit both many times, yet only three
    // lines may appear.
    const std::string out =
        walk("VQ4K_PCCYC=" + hex(loop) + ":5 VQ4K_REGWATCH=0x" + hex(loop) + ",0x" + hex(loop + 2) + ":3", kPass * 50);
    const auto cyc = linesWith(out, "[PCCYC]");
    ASSERT_EQ(cyc.size(), 5u);
    EXPECT_NE(cyc[0].find(" (+0)"), std::string::npos) << cyc[0];
    const std::regex cycForm(R"(\[PCCYC\] 00040A cycle (\d+) \(\+(\d+)\))");
    uint64_t prev = 0;
    for (size_t i = 0; i < cyc.size(); ++i) {
        std::smatch mt;
        ASSERT_TRUE(std::regex_match(cyc[i], mt, cycForm)) << cyc[i];
        const uint64_t c = std::stoull(mt[1].str());
        if (i > 0) {
            // The figure in brackets is the distance from the previous printed line, so it must
            // equal the difference of the two absolute cycle counts.
            EXPECT_EQ(std::stoull(mt[2].str()), c - prev);
        }
        prev = c;
    }
    const auto reg = linesWith(out, "[REGWATCH]");
    ASSERT_EQ(reg.size(), 3u);
    EXPECT_NE(reg[0].find(" pc=0x00040A ER0=00000000 ER1=00000000 "), std::string::npos) << reg[0];
    // At 0x40C the upper half of ER0 already holds the result of the instruction at 0x40A, so the
    // line shows the registers before the instruction at its own PC runs.
    EXPECT_NE(reg[1].find(" pc=0x00040C ER0=00010000 "), std::string::npos) << reg[1];
    EXPECT_NE(reg[0].find(" SP=00FFFC00 CCR="), std::string::npos) << reg[0];
}

TEST(ExecutionProbes, EProbeStopsAfter60Lines) {
    const std::string out = walk("VQ4K_EPROBE=1", kPass * 100);
    const auto lines = linesWith(out, "[EPROBE]");
    ASSERT_EQ(lines.size(), 60u);
    EXPECT_EQ(lines[0], "[EPROBE] #0 pc=000400 E0=0000 E3=0000 E4=0000");
    EXPECT_EQ(lines[1], "[EPROBE] #1 pc=00040C E0=0001 E3=0000 E4=0000");
    EXPECT_EQ(lines[59], "[EPROBE] #59 pc=00040C E0=003B E3=0000 E4=0000");
}

TEST(ExecutionProbes, LoopWatchDumpsTheRingAndPrintsTheFirst24HitsThenEvery200000) {
    const uint32_t loop = sym("diag_probe_walk", "_loop");
    // Hits are numbered from 0, and hit 200,000 comes after 3 + 9 * 200,000 = 1,800,003
    // instructions. The run of 1,800,010 steps just includes it, which gives 24 + 1 lines.
    const std::string out = walk("VQ4K_LOOPWATCH=0x" + hex(loop), kPass * 200001 + 1);
    EXPECT_EQ(countOf(out, "[LOOPWATCH] armed at PC 0x00040A (first 24 visits, then every 200000)\n"), 1u);
    EXPECT_EQ(countOf(out, "===== PC RING (LOOPWATCH sample)"), 1u);
    EXPECT_EQ(countOf(out, "===== END PC RING ====="), 1u);
    const auto lines = linesWith(out, "[LOOPWATCH] #");
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[23].rfind("[LOOPWATCH] #23 pc=0x00040A ER0=", 0), 0u);
    EXPECT_EQ(lines[24].rfind("[LOOPWATCH] #200000 pc=0x00040A ER0=", 0), 0u);
}

TEST(ExecutionProbes, LoopWatchConditionAndStartCount) {
    const uint32_t loop = sym("diag_probe_walk", "_loop");
    // Visit 5 also has R0 equal to 5, but it comes after only 48 instructions, before the start
    // count of 1,000, so it must not be reported.
    const std::string out =
        walk("VQ4K_LOOPWATCH=0x" + hex(loop) + " VQ4K_LOOPWATCH_IF=r0=0x5 VQ4K_LOOPWATCH_FROM=1000", kPass * 1000);
    EXPECT_NE(out.find("[LOOPWATCH] only when R0 == 0x5\n"), std::string::npos);
    EXPECT_EQ(countOf(out, "===== PC RING (LOOPWATCH sample)"), 1u);
    EXPECT_EQ(countOf(out, "===== PC RING (LOOPWATCH conditional)"), 1u);
    const auto lines = linesWith(out, "[LOOPWATCH] #");
    ASSERT_GE(lines.size(), 2u);
    for (const auto& l : lines) EXPECT_NE(l.find(" ER0="), std::string::npos);
    // The condition looks at the low 16 bits only. E0 in the upper half grows with the passes, so
    // the check matches just the last four digits of ER0.
    for (const auto& l : lines) EXPECT_NE(l.find("0005 ER1="), std::string::npos) << l;
    // Visit v of the loop has R0 = v mod 256 and follows 3 + 9v instructions: from instruction
    // 1,000 on, visits 261, 517 and 773 of the 1,000 are hits.
    EXPECT_EQ(lines.size(), 3u);

    // A register digit outside 0-7 imposes nothing: every visit is a hit.
    const std::string any = walk("VQ4K_LOOPWATCH=0x" + hex(loop) + " VQ4K_LOOPWATCH_IF=ER9=1", kPass * 30);
    EXPECT_EQ(any.find("only when"), std::string::npos);
    // The loop is visited 30 times, so 24 lines show that the ordinary limit still applies when
    // the condition is ignored.
    EXPECT_EQ(linesWith(any, "[LOOPWATCH] #").size(), 24u);
}

TEST(ExecutionProbes, PcTraceFileHoldsExactlyTheLimit) {
    vq4k_test::TempDir dir;
    const std::string path = dir.file("pcs.bin");
    const std::string out = walk("VQ4K_PCTRACE=" + path + " VQ4K_PCTRACE_N=20", kPass * 10);
    EXPECT_NE(out.find("[PCTRACE] writing PCs to " + path + "\n"), std::string::npos);
    EXPECT_EQ(countOf(out, "[PCTRACE] reached limit 20\n"), 1u);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Twenty PCs at four bytes each, stored with the low byte first and no header.
    ASSERT_EQ(bytes.size(), 80u);
    // Three setup instructions run once, then one pass of nine. The bsr at 0x41A goes to the
    // subroutine at 0x41E, and the return lands on 0x41C, which is why the last address is lower
    // than the ones before it.
    const uint32_t expect[] = {0x400, 0x406, 0x408, 0x40A, 0x40C, 0x40E, 0x414, 0x41A, 0x41E, 0x422, 0x426, 0x41C};
    for (size_t i = 0; i < std::size(expect); ++i) {
        const uint32_t pc =
            bytes[4 * i] | (bytes[4 * i + 1] << 8) | (bytes[4 * i + 2] << 16) | (bytes[4 * i + 3] << 24);
        EXPECT_EQ(pc, expect[i]) << i;
    }

    // A folder at the path is not replaced, and the probe says it could not open it.
    const std::string folder = dir.file("taken");
    ::mkdir(folder.c_str(), 0755);
    const std::string refused = walk("VQ4K_PCTRACE=" + folder, 20);
    EXPECT_NE(refused.find("[PCTRACE] could NOT open " + folder + "\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST(ExecutionProbes, TheMachinesStepLoopRunsTheProbes) {
    const uint32_t loop = sym("diag_probe_walk", "_loop");
    // Stepping the machine directly must reach the same probes with the same limits as the run
    // helper used by the other tests: 60 lines here and the 4 asked for.
    const std::string out = walk("VQ4K_TEST_STEP_LOOP=1 VQ4K_EPROBE=1 VQ4K_PCCYC=" + hex(loop) + ":4", kPass * 100);
    EXPECT_EQ(linesWith(out, "[EPROBE]").size(), 60u);
    EXPECT_EQ(linesWith(out, "[PCCYC] 00040A cycle ").size(), 4u);
    const std::string boot =
        runChild("VQ4K_TEST_FIXTURE=diag_boot_probes VQ4K_TEST_STEPS=40 VQ4K_TEST_STEP_LOOP=1 VQ4K_BOOTDIAG=1",
                 "ProbesChild.Run");
    EXPECT_EQ(linesWith(boot, "[MILESTONE]").size(), 16u) << boot;
    EXPECT_EQ(countOf(boot, "[AF82-ENTRY] #1 caller=0x002086"), 1u);
}

TEST(ExecutionProbes, BootProbesReportTheMilestones) {
    const std::string out =
        runChild("VQ4K_TEST_FIXTURE=diag_boot_probes VQ4K_TEST_STEPS=40 VQ4K_BOOTDIAG=1", "ProbesChild.Run");
    EXPECT_EQ(countOf(out, "[POST-INIT#1] SP=0xFFFC00 opcode#5\n"), 1u) << out;
    const auto milestones = linesWith(out, "[MILESTONE]");
    ASSERT_EQ(milestones.size(), 16u);
    EXPECT_EQ(milestones[0], "[MILESTONE] PC=0x0203A reached at opcode#7");
    EXPECT_EQ(milestones[14], "[MILESTONE] PC=0x02072 reached at opcode#21");
    EXPECT_EQ(milestones[15], "[MILESTONE] PC=0x0207A reached at opcode#24");
    EXPECT_EQ(countOf(out, "[FFF404-BCLR1] PC=0x00207A FFF404="), 1u);
    // SP is four bytes below the 0xFFFC00 of the POST-INIT line, the space taken by the pushed
    // return address.
    EXPECT_EQ(countOf(out, "[AF82-ENTRY] #1 caller=0x002086 SP=0xFFFBFC C="), 1u) << out;
    EXPECT_EQ(countOf(out, "[AF82-ERROR]"), 0u);
    EXPECT_NE(out.find("[ISR-BTST4270] #1 SP=0xFFFBFC ret=0x00208A FFF6C9=0x01 FFF9E8=0x55 SKIP(bit0=1)"),
              std::string::npos)
        << out;
}

}  // namespace
