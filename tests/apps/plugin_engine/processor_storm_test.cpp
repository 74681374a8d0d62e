// The pad stress sequences against a scripted machine: the bank sweep (VQ4K_BANKSTORM mode 1)
// by its key presses and its log, and the random pads (VQ4K_PADSTORM) by their log, checked
// against the generator worked out here. The switches are read once per engine module (here:
// per test process), so this file holds one test.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/apps/plugin_engine/processor_fixture.h"

namespace {

using vq4k_test::ProcessorTest;

std::vector<std::string> lines(const std::string& path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

TEST_F(ProcessorTest, PadStormsSweepAndLogPads) {
    ::setenv("TEMP", m_dir.file("").c_str(), 1);
    ::setenv("VQ4K_BANKSTORM", "0.01,10,4,1,1", 1);  // mode 1: a sweep every 10 ms, held 4 ms
    ::setenv("VQ4K_PADSTORM", "1.3,20,5,7", 1);
    std::strcpy(m_log.lcd.line1.data(), "BANK\x01 A");
    std::strcpy(m_log.lcd.line2.data(), "PAD");
    m_log.readings.pc = 0xABCDE;
    useMachineFolder();
    auto p = scripted();
    p->prepareToPlay(48000.0, 48);
    juce::AudioBuffer<float> buffer(2, 48);
    auto run = [&](int blocks) {
        for (int b = 0; b < blocks; ++b) {  // blocks of 1 ms
            juce::MidiBuffer midi;
            p->processBlock(buffer, midi);
        }
    };
    run(1200);
    // Bank/Octave Down for 0.3 s, then from 1.01 s pads 8..16, 15..9 (1-based), each released.
    using E = vq4k_test::MachineLog::SwitchEvent;
    std::vector<std::tuple<int, int, bool>> want = {{2, 7, true}, {2, 7, false}};
    std::vector<int> sweep;
    for (int k = 0; k < 19; ++k) {
        const int r = k % 16;
        sweep.push_back(r <= 8 ? r + 7 : 23 - r);
    }
    for (int pad : sweep) {
        want.emplace_back(pad < 8 ? 6 : 5, 7 - pad % 8, true);
        want.emplace_back(pad < 8 ? 6 : 5, 7 - pad % 8, false);
    }
    std::vector<std::tuple<int, int, bool>> got;
    for (const E& e : m_log.switchEvents) got.emplace_back(e.row, e.column, e.down);
    ASSERT_GE(got.size(), want.size());
    got.resize(want.size());
    EXPECT_EQ(got, want);
    const std::vector<std::string> bank = lines(m_dir.file("vq4k_bankstorm.log"));
    ASSERT_GE(bank.size(), 17u);
    const int logged[] = {8, 9, 10, 11, 12, 13, 14, 15, 16, 15, 14, 13, 12, 11, 10, 9, 8};
    for (size_t i = 0; i < 17; ++i) {
        char pad[8];
        std::snprintf(pad, sizeof pad, "%2d", logged[i]);
        EXPECT_NE(bank[i].find(std::string("pad ") + pad + " | BANK  A | PAD"), std::string::npos) << bank[i];
    }

    run(200);  // to 1.4 s: PADSTORM's pads at 1.30, 1.32, ... from the generator seeded with 7
    const std::vector<std::string> pads = lines(m_dir.file("vq4k_padstorm.log"));
    ASSERT_GE(pads.size(), 4u);
    uint32_t seed = 7;
    for (size_t i = 0; i < 4; ++i) {
        seed = seed * 1103515245u + 12345u;
        char head[64];
        std::snprintf(head, sizeof head, "pad %2u | BANK. A | PAD | pc 0ABCDE | wall ", ((seed >> 16) & 15) + 1);
        EXPECT_NE(pads[i].find(head), std::string::npos) << pads[i];
        EXPECT_NE(pads[i].find(" ms"), std::string::npos);
    }
    EXPECT_NE(pads[0].find("wall     0.0 ms"), std::string::npos) << pads[0];
    ::unsetenv("VQ4K_BANKSTORM");
    ::unsetenv("VQ4K_PADSTORM");
    ::unsetenv("TEMP");
}

}  // namespace
