// The DSP link's diagnostics on the whole machine with our test images, each run a child
// process with its switches: traces, counts and the step-by-step run loops, inline and on
// the DSP thread, leave the audio, the MIDI and the time exactly as without them; the lines
// they print follow the firmware's boot of the DSP.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "tests/firmware/test_images.h"
#include "tests/machine/diag_child.h"
#include "tests/support/whole_machine.h"

namespace {

using namespace vq4k_test;

uint64_t fnv(uint64_t h, uint64_t v) {
    for (int i = 0; i < 8; ++i) h = (h ^ ((v >> (8 * i)) & 0xFF)) * 1099511628211ull;
    return h;
}

// Boot, two notes and a knob over 0.8 s of MCU time; then the end report, and a digest of
// everything the machine produced.
TEST(WholeMachineDiagChild, Run) {
    DIAG_CHILD_ONLY();
    WholeMachine::Setup s;
    s.firmware = testImagePath("flash.bin");
    s.bootRomDir = std::string(VQ4K_FIXTURE_DIR) + "/firmware";
    s.dspThread = std::getenv("VQ4K_DIAG_THREAD") != nullptr;
    WholeMachine w(s);
    ASSERT_NE(w.dsp(), nullptr);
    w.run(2000000);
    w.pushMidi({0x90, 0x45, 0x64});
    w.run(3000000);
    w.pushMidi({0x90, 0x51, 0x40, 0xB0, 0x1C, 0x10});
    w.m->setKnobInput(3, 4, 300);
    w.run(3000000);
    w.syncFrames();
    Dsp56362Wrapper& d = *w.dsp();
    uint64_t h = 14695981039346656037ull;
    for (const WholeMachine::Frame& f : w.frames) h = fnv(h, (uint64_t(uint32_t(f.left)) << 32) | uint32_t(f.right));
    for (const WholeMachine::MidiByte& b : w.midiOut) h = fnv(fnv(h, b.value), b.cycle);
    std::printf("DIGEST %016" PRIX64 " frames %zu midi %zu mcu %" PRIu64 " dsp %" PRIu64 " pc %06X\n", h,
                w.frames.size(), w.midiOut.size(), w.m->getCycles(), d.dsp()->cycles, d.dsp()->getPC());
    testing::internal::CaptureStdout();
    w.machine.reset();
    const std::string end = testing::internal::GetCapturedStdout();
    std::fputs(w.output.c_str(), stdout);
    std::fputs(end.c_str(), stdout);
}

std::string digest(const std::string& out) {
    const std::vector<std::string> d = linesStarting(out, "DIGEST ");
    return d.size() == 1 ? d[0] : "no digest in:\n" + out.substr(0, 3000);
}

TEST(WholeMachineDiag, DiagnosticsLeaveTheMachinesOutputExactlyAsItIs) {
    // The first run, without switches, is the reference. (Inline against the DSP thread
    // without switches: WholeMachineAudio.)
    const std::vector<std::string> envs = {
        "", "VQ4K_DSPEXECLOOP=1", "VQ4K_DSPRING=1 VQ4K_DIAG_THREAD=1",
        "VQ4K_SHITRACE=0 VQ4K_INTCOUNT=1 VQ4K_ISRBUSY=1 VQ4K_FSPHASELOG=1 VQ4K_D0LAT=1 "
        "VQ4K_IRQDLOG=5 VQ4K_IRQDTIME=1 VQ4K_DSPPCHIST=0.1:0.5 VQ4K_DSPDUMP=0.3:X:10:8 VQ4K_DSPDIS=1"};
    const std::vector<std::string> outputs = diagChildren("WholeMachineDiagChild.Run", envs);
    const std::string expected = digest(outputs[0]);
    ASSERT_TRUE(has(expected, "DIGEST ")) << expected;
    for (size_t i = 1; i < envs.size(); ++i) EXPECT_EQ(digest(outputs[i]), expected) << envs[i];
}

TEST(WholeMachineDiag, TheLinesFollowTheFirmwaresBootOfTheDsp) {
    const std::string out = diagChild("WholeMachineDiagChild.Run", "VQ4K_SHITRACE=0 VQ4K_SHITRACE_N=2");
    // The bootstrap stream in one frame: the frame log keeps its first 64 words.
    const std::vector<std::string> frames = linesStarting(out, "[SHI-FRAME] ");
    ASSERT_EQ(frames.size(), 2u) << out.substr(0, 4000);
    std::smatch m;
    ASSERT_TRUE(std::regex_match(frames[0], m,
                                 std::regex(R"(\[SHI-FRAME\] t=\d\.\d{4} DSP PC=[0-9A-F]{6} (\d+) B  )"
                                            R"(MOSI:(( [0-9A-F]{6}){64})  MISO:( [0-9A-F]{6}!?){64})")))
        << frames[0];
    const uint64_t bytes = std::stoull(m[1]);
    const uint32_t words = static_cast<uint32_t>(std::stoul(m[2].str().substr(1, 6), nullptr, 16));
    EXPECT_EQ(bytes, 3u * (words + 2)) << "count, address and the program's words";
    const std::vector<std::string> leftLines = linesStarting(out, "[DSP56362] left the boot ROM");
    ASSERT_EQ(leftLines.size(), 1u) << out.substr(0, 4000);
    ASSERT_TRUE(std::regex_match(leftLines[0], m,
                                 std::regex(R"(\[DSP56362\] left the boot ROM for PC=00[0-9A-F]{4} )"
                                            R"(\(OMR=[0-9A-F]{6}\) after (\d+) words)")))
        << leftLines[0];
    EXPECT_GE(std::stoul(m[1]), words + 2u) << "after the whole program";
    EXPECT_TRUE(has(out, "[DSP56362] PCTL 000000 -> 04001F at MCU t=")) << "the boot ROM's PLL";
    // At the first periodic check after the first frame (fewer than 48,000 frames follow).
    EXPECT_EQ(linesStarting(out, "[DSP56362] ESAI TX frame #").size(), 1u) << out.substr(0, 4000);
    const std::vector<std::string> end = linesStarting(out, "[DSP56362] end: ");
    ASSERT_EQ(end.size(), 1u);
    EXPECT_TRUE(std::regex_match(end[0], std::regex(R"(\[DSP56362\] end: \d{5} ESAI TX frames over 0\.80\d s of MCU )"
                                                    R"(time, SHI words in \d+, RX overruns 0)")))
        << end[0];
    EXPECT_TRUE(
        std::regex_search(out, std::regex(R"(non-zero TX words per line, slot0/slot1: TX0 [1-9]\d+/[1-9]\d+ )")));
}

}  // namespace
