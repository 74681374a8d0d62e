// The CPU's reports: the PC ring dump once per title (at most eight), the frame ring's SP-gap
// check, op coverage keeping the first instruction of a PC, the capped [OPHIST] report of
// the destructor, the canary check of the step loop and the derived switch settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "core/h8s/diag/cpu_diagnostic_switches.h"
#include "core/h8s/execution_counters.h"
#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/diag/trace_settings.h"

using namespace mcu;

namespace {

// The search resumes one character after each match, so overlapping matches count too. The part
// must not be empty, as an empty one would match at every position.
size_t count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// The reset matters for the canary test, as the canary addresses are zero until then and the check
// is off. Quiet mode is set through a free function and not on the machine, and it is not switched
// back here.
std::unique_ptr<H8S2350Emulator> quietResetMachine() {
    h8s_trace::setQuiet(true);
    testing::internal::CaptureStdout();
    auto m = H8S2350Emulator::create();
    m->reset();
    m->setRunnerTraceFlags(false, true);
    testing::internal::GetCapturedStdout();
    return m;
}

// Takes the pointer by reference and leaves it null, with anything the destructor prints captured
// and dropped.
void destroyQuietly(std::unique_ptr<H8S2350Emulator>& m) {
    testing::internal::CaptureStdout();
    m.reset();
    testing::internal::GetCapturedStdout();
}

TEST(CpuDiagnostics, PcRingDumpsOncePerTitleAndAtMostEightTitles) {
    auto m = quietResetMachine();
    for (int i = 0; i < 3; ++i) m->recordPcRing();
    testing::internal::CaptureStdout();
    m->dumpPcRing("FIRST");
    m->dumpPcRing("FIRST");
    // With FIRST, the titles T2 to T8 make eight, so NINTH is the one refused. The eight end
    // markers counted below also show that the second FIRST printed nothing.
    const char* more[] = {"T2", "T3", "T4", "T5", "T6", "T7", "T8", "NINTH"};
    for (const char* t : more) m->dumpPcRing(t);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(out, "===== PC RING (FIRST) - last 3 instruction boundaries, oldest first ====="), 1u) << out;
    EXPECT_EQ(count(out, "===== PC RING (T8)"), 1u);
    EXPECT_EQ(count(out, "NINTH"), 0u);
    EXPECT_EQ(count(out, "===== END PC RING ====="), 8u);
    destroyQuietly(m);
}

TEST(CpuDiagnostics, FrameOpThatFindsAMovedSpReportsTheGapOnce) {
    auto m = quietResetMachine();
    testing::internal::CaptureStdout();
    // The arguments are push (1) or pop (0), the PC, and the SP before and after. Each operation
    // should find the SP where the last one left it. The third call finds 0x17FE00 instead of
    // 0x17FF00, a gap of -256.
    m->recordFrameOp(1, 0x1234, 0x17FF00, 0x17FEFC);
    m->recordFrameOp(0, 0x1234, 0x17FEFC, 0x17FF00);  // balanced: no gap
    m->recordFrameOp(1, 0x2000, 0x17FE00, 0x17FDFC);  // SP moved elsewhere
    // This call has a gap too, as it finds 0x17FD00 where the last push left 0x17FDFC, but only
    // the first gap is reported.
    m->recordFrameOp(1, 0x2000, 0x17FD00, 0x17FCFC);  // reported once only
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(count(out, "[SP-GAP] a frame PUSH at PC 0x"), 1u) << out;
    EXPECT_NE(out.find("found SP=0x17FE00, but the previous frame op left it at 0x17FF00 (delta -256)"),
              std::string::npos)
        << out;
    EXPECT_EQ(count(out, "call-frame pushes/pops, oldest first ====="), 1u);
    destroyQuietly(m);
}

TEST(CpuDiagnostics, OpCoverageKeepsTheFirstInstructionOfAPc) {
    auto m = quietResetMachine();
    // The coverage map is reached through a free function and is not part of the machine, so it is
    // cleared before the test and again at the end to keep entries from leaking between tests.
    auto& map = cpu_exec::opCoverage();
    map.clear();
    const uint8_t first[2] = {0xF8, 0x01};
    const uint8_t second[4] = {0x7A, 0x00, 0x00, 0x00};
    m->recordOpCoverage(0x1000, first, 2);
    m->recordOpCoverage(0x1000, second, 4);
    m->recordOpCoverage(0x2000, nullptr, 2);  // not cached: not recorded
    // The length is refused before it can matter that the array holds only 4 bytes.
    m->recordOpCoverage(0x3000, second, 11);  // impossible length
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at(0x1000).length, 2);
    EXPECT_EQ(map.at(0x1000).bytes[0], 0xF8);
    map.clear();
    destroyQuietly(m);
}

TEST(CpuDiagnostics, OpHistogramReportIsCapped) {
    auto m = quietResetMachine();
    // The counts run from 1 to 256 and add up to 256 * 257 / 2 = 32896, the total in the report.
    // Opcode FF has 256 of them, which is 0.78 percent and the top row.
    for (uint32_t b = 0; b < 256; ++b) m->opHistogram[b] = b + 1;
    uint64_t* pairs = cpu_exec::pairHistogram();
    // A hundred pairs get a count, more than the 60 the report shows. The table is not owned by
    // the machine and outlives it, so the same entries are set back to zero after the report.
    for (uint32_t p = 0; p < 100; ++p) pairs[p * 7] = p + 1;
    ::setenv("VQ4K_OPHIST", "1", 1);  // the destructor reads the switch again
    testing::internal::CaptureStdout();
    m.reset();
    const std::string out = testing::internal::GetCapturedStdout();
    ::unsetenv("VQ4K_OPHIST");
    for (uint32_t p = 0; p < 100; ++p) pairs[p * 7] = 0;
    EXPECT_EQ(count(out, " %\n"), 40u) << out;
    EXPECT_NE(out.find("[OPHIST] FF   0.78 %\n"), std::string::npos) << "highest count first: " << out;
    const size_t pairLine = out.find("[OPHIST2]");
    ASSERT_NE(pairLine, std::string::npos);
    // The pairs share one line of output, so the text is cut at the next newline before the
    // colons, one for each pair, are counted.
    const std::string pairText = out.substr(pairLine, out.find('\n', pairLine) - pairLine);
    EXPECT_EQ(count(pairText, ":"), 60u) << pairText;
    EXPECT_NE(out.find("[OPHIST] 32896 instructions, tickPeripheralsNow"), std::string::npos);
    EXPECT_NE(out.find("[OPHIST] budget set by (1 sci1rx 2 sci1tx"), std::string::npos);
}

TEST(CpuDiagnostics, CanaryOverwriteIsReportedOnlyForTheFirstBadWord) {
    auto m = quietResetMachine();
    // Two canary words are damaged, one near each end, but the check stops at the first bad one it
    // meets, so only the low address may appear in the output.
    m->writeLong(m->stackCanaryLow + 4, 0x12345678);
    m->writeLong(m->stackCanaryHigh - 4, 0x0BADBEEF);
    testing::internal::CaptureStdout();
    m->checkStackCanaries();
    const std::string out = testing::internal::GetCapturedStdout();
    char line[160];
    std::snprintf(line, sizeof line, "CORRUPTION at 0x%06X: got 0x12345678, expected 0xAA55AA55",
                  m->stackCanaryLow + 4);
    EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(count(out, "CORRUPTION"), 1u);
    EXPECT_NE(out.find("Stack canary mismatch (warn-only; continuing)"), std::string::npos);
    // The mismatch is only a warning: the machine must stay able to run.
    EXPECT_FALSE(m->halted);
    m->stackCanaryLow = 0;  // no reset yet: the check is off
    testing::internal::CaptureStdout();
    m->checkStackCanaries();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    destroyQuietly(m);
}

// The derived settings, from a given environment.
TEST(CpuDiagnostics, DerivedSwitchSettings) {
    // A null name stands for an environment with no switch set. The four flags are the complete
    // expected result, so each row also shows which settings its switch leaves alone.
    struct Case {
        const char* name;
        const char* value;
        bool fastPath, stepFast, dcacheOff, fusedOff;
    };
    // The rows pair values that take effect with ones that do not: VQ4K_SLOWEXEC=1 turns off both
    // fast modes while 0 changes nothing, and VQ4K_DCACHE is disabled by 0x but not by on.
    const Case cases[] = {
        {nullptr, nullptr, true, true, false, false},          {"VQ4K_SLOWEXEC", "1", false, false, false, false},
        {"VQ4K_SLOWEXEC", "0", true, true, false, false},      {"VQ4K_DCACHE", "0x", true, true, true, false},
        {"VQ4K_DCACHE", "on", true, true, false, false},       {"VQ4K_FUSED", "off", true, true, false, true},
        {"VQ4K_PCTRACE", "/tmp/x", false, true, false, false}, {"VQ4K_BUSDATA", "count", false, true, false, false},
        {"VQ4K_BUSDATA", "off", true, true, false, false},     {"VQ4K_CYCLEGACY", "1", false, true, false, false},
        {"VQ4K_BOOTDIAG", "1", true, false, false, false},     {"VQ4K_IRQ_HACK", "on", true, false, false, false},
        {"VQ4K_KICKSTART", "yes", true, false, false, false},  {"VQ4K_PANELRELEASE", "1", false, true, false, false},
    };
    for (const Case& c : cases) {
        // The lambda captures nothing, which lets it convert to a plain function pointer. The
        // static pointer is how it still reaches the current case, so it must be set before
        // readSettings is called.
        static const Case* current;
        current = &c;
        const cpu_switches::Settings s = cpu_switches::readSettings([](const char* n) -> const char* {
            // Any other name gets a null pointer, just as getenv answers for an unset variable, so
            // one switch is tested at a time.
            return current->name && std::string(n) == current->name ? current->value : nullptr;
        });
        const std::string what = c.name ? std::string(c.name) + "=" + c.value : "unset";
        EXPECT_EQ(s.fastPathEnabled, c.fastPath) << what;
        EXPECT_EQ(s.stepFastMode, c.stepFast) << what;
        EXPECT_EQ(s.decodeCacheDisabled, c.dcacheOff) << what;
        EXPECT_EQ(s.fusedDisabled, c.fusedOff) << what;
    }
}

}  // namespace
