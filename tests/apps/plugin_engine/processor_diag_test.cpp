// The engine's diagnostics against a scripted machine: the host-diagnostics report of the
// timer (machine readings, real-time totals, held keys and LCD, the MIDI OUT records, with the
// records' 256-entry window) and the render timing log. The switches are read once per engine
// module (here: per test process), so this file holds one test.
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/apps/plugin_engine/processor_fixture.h"

namespace {

using vq4k_test::ProcessorTest;

// The log's lines without their time stamp (the text after the first space).
std::vector<std::string> logLines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) out.push_back(l.substr(l.find(' ') + 1));
    return out;
}

TEST_F(ProcessorTest, HostDiagnosticsReportAndRenderTiming) {
    ::setenv("TMPDIR", m_dir.file("").c_str(), 1);
    ::setenv("TEMP", m_dir.file("").c_str(), 1);
    ::setenv("VQ4K_HOSTDIAG", "1", 1);
    ::setenv("VQ4K_NOMIDIOUT", "1", 1);  // recorded all the same
    ::setenv("VQ4K_RENDERLOG", "", 1);   // set, though empty: on
    m_log.readings = {0x12345, 999, 7};
    std::strcpy(m_log.lcd.line1.data(), "HELLO");
    std::strcpy(m_log.lcd.line2.data(), "WORLD");
    useMachineFolder();
    auto p = scripted();
    p->prepareToPlay(48000.0, 48);
    juce::AudioBuffer<float> buffer(2, 48);
    auto block = [&] {
        juce::MidiBuffer midi;
        p->processBlock(buffer, midi);
        EXPECT_TRUE(midi.isEmpty());
    };
    auto ticks = [&] {
        for (int i = 0; i < 10; ++i) p->timerCallback();
    };
    block();
    for (uint8_t b : {0xF8, 0xF8, 0x90, 0x40, 0xFA, 0x7F, 0xF0, 1, 2, 3, 4, 5, 6, 7, 0xF7, 0xF6})
        m_log.midiOutScript.push_back({0, b});
    block();
    p->setKeyRaw(4, 0, true);
    p->setKeyRaw(6, 7, true);
    const std::string log = m_dir.file("vq4k_hostdiag.log");
    for (int i = 0; i < 9; ++i) p->timerCallback();
    EXPECT_TRUE(logLines(log).empty());  // the report comes every 10th tick
    p->timerCallback();
    const std::vector<std::string> want = {
        "[VQ4K-HOSTDIAG] blocks=2 frames=96 silence=7 h8pc=012345 h8cyc=999",
        "[VQ4K-MIDIOUT] realtime totals: F8x2 FAx1 ",
        "[VQ4K-PANEL] held=4,0 6,7  lcd=\"HELLO|WORLD\"",
        "[VQ4K-MIDIOUT] blk=2 len=3 90 40 7F ",
        "[VQ4K-MIDIOUT] blk=2 len=9 F0 01 02 03 04 05 06 ",
        "[VQ4K-MIDIOUT] blk=2 len=1 F6 ",
    };
    EXPECT_EQ(logLines(log), want);

    // 300 messages waiting: the oldest 44 are passed over, then 40 a report.
    std::filesystem::remove(log);
    for (int i = 0; i < 300; ++i)
        for (uint8_t b : {uint8_t{0xB0}, uint8_t{1}, static_cast<uint8_t>(i & 0x7F)}) m_log.midiOutScript.push_back({0, b});
    block();
    ticks();
    std::vector<std::string> lines = logLines(log);
    ASSERT_EQ(lines.size(), 3u + 40u);
    EXPECT_EQ(lines[3], "[VQ4K-MIDIOUT] blk=3 len=3 B0 01 2C ");  // message 44
    std::filesystem::remove(log);
    for (int i = 0; i < 6; ++i) ticks();
    lines = logLines(log);
    EXPECT_EQ(lines.size(), 6u * 3u + 256u - 40u);
    EXPECT_EQ(lines.back(), "[VQ4K-MIDIOUT] blk=3 len=3 B0 01 2B ");  // message 299

    // Render timing: a line for each 0.05 s window of machine time, at its start.
    for (int i = 0; i < 200; ++i) block();
    std::ifstream in(m_dir.file("vq4k_render.log"));
    std::vector<double> starts;
    for (std::string l; std::getline(in, l);) {
        EXPECT_EQ(l.size(), 22u) << l;
        starts.push_back(std::atof(l.c_str()));
    }
    ASSERT_GE(starts.size(), 3u);
    for (size_t i = 0; i < starts.size(); ++i) EXPECT_NEAR(starts[i], 0.05 * static_cast<double>(i), 0.0011);
    for (const char* v : {"TMPDIR", "TEMP", "VQ4K_HOSTDIAG", "VQ4K_NOMIDIOUT", "VQ4K_RENDERLOG"}) ::unsetenv(v);
}

}  // namespace
