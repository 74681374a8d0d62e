// The block test hooks by machine time, against a scripted machine: the demo keys, a key
// pressed repeatedly, and RAM dumps. The switches are read once per engine module (here: per
// test process), so this file holds one test.
#include <filesystem>
#include <tuple>
#include <vector>

#include "tests/apps/plugin_engine/processor_fixture.h"

namespace {

using vq4k_test::ProcessorTest;

TEST_F(ProcessorTest, DemoKeysAndRamDumpsFollowMachineTime) {
    const std::string prefix = m_dir.file("dumps/ram");
    std::filesystem::create_directories(m_dir.file("dumps"));
    ::setenv("VQ4K_DEMOAT", "0.03", 1);
    ::setenv("VQ4K_DEMOYES", "0.01:3", 1);
    ::setenv("VQ4K_RAMDUMPAT", ("0.005,0.02|" + prefix).c_str(), 1);
    m_log.ram.resize(0x80000);
    for (size_t i = 0; i < m_log.ram.size(); ++i) m_log.ram[i] = static_cast<uint8_t>(i * 7 + 3);
    useMachineFolder();
    auto p = scripted();
    p->prepareToPlay(48000.0, 48);
    juce::AudioBuffer<float> buffer(2, 48);
    for (int b = 0; b < 1600; ++b) {  // 1.6 s in blocks of 1 ms
        juce::MidiBuffer midi;
        p->processBlock(buffer, midi);
    }
    using E = vq4k_test::MachineLog::SwitchEvent;
    const std::vector<std::tuple<int, int, bool>> want = {
        {4, 4, true},  {4, 0, true},  {3, 6, true},  {4, 4, false}, {4, 4, true},
        {4, 4, false}, {4, 4, true},  {4, 0, false}, {3, 6, false}, {4, 4, false}};
    std::vector<std::tuple<int, int, bool>> got;
    for (const E& e : m_log.switchEvents) got.emplace_back(e.row, e.column, e.down);
    EXPECT_EQ(got, want);
    for (const char* name : {"_0.bin", "_1.bin"})
        EXPECT_EQ(vq4k_test::readFile(prefix + name), m_log.ram) << name;
    EXPECT_FALSE(std::filesystem::exists(prefix + "_2.bin"));
    ::unsetenv("VQ4K_DEMOAT");
    ::unsetenv("VQ4K_DEMOYES");
    ::unsetenv("VQ4K_RAMDUMPAT");
}

}  // namespace
