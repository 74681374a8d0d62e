// The timer's library hook VQ4K_SYXPROGRAM against a scripted machine: a program index past
// the end of a 128-program file is reported with the count and "?", and nothing is sent. The
// switches are read once per engine module (here: per test process), so this file holds one
// test.
#include <string>
#include <vector>

#include "apps/emulator/library/syx_format.h"
#include "tests/apps/plugin_engine/processor_fixture.h"

namespace {

using vq4k_test::ProcessorTest;

TEST_F(ProcessorTest, SyxProgramIndexPastTheEndSendsNothing) {
    std::vector<uint8_t> programs(254 * 128);
    for (size_t i = 0; i < programs.size(); ++i) programs[i] = static_cast<uint8_t>(i % 97 + 32);
    const std::string path = m_dir.file("bank|one.syx");  // the index follows the last "|"
    vq4k_test::writeFile(path, syx::makeDump(0, syx::kAllProgramDump, programs));
    ::setenv("VQ4K_SYXPROGRAM", (path + "|200").c_str(), 1);
    useMachineFolder();
    auto p = scripted();
    p->prepareToPlay(48000.0, 4800);
    juce::AudioBuffer<float> buffer(2, 4800);
    testing::internal::CaptureStdout();
    for (int b = 0; b < 52; ++b) {  // 5.2 s in blocks of 0.1 s, a timer tick after each
        juce::MidiBuffer midi;
        p->processBlock(buffer, midi);
        p->timerCallback();
        if (b == 49) {
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "before 5 s";
            testing::internal::CaptureStdout();
        }
    }
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("[SYX] library: 128 programs, sending #200 '?'\n[SYX] ", 0), 0u) << out;
    EXPECT_TRUE(m_log.midiIn.empty());
    ::unsetenv("VQ4K_SYXPROGRAM");
}

}  // namespace
