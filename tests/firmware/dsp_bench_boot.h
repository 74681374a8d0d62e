// Our boot ROM and a DSP program of our test images on a DspBench, driven as the firmware
// drives them: the word exchange after the host request, and the boot (reset, the boot ROM
// enabling the SHI, the program's bootstrap stream in one slave-select frame).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "tests/firmware/test_images.h"
#include "tests/support/dsp_bench.h"

namespace vq4k_test {

constexpr uint64_t kCyclesPerFrame = 2048;  // 98.304 MHz / 48 kHz
constexpr uint64_t kWordGap = 944;          // DSP cycles between words: 96 MCU cycles at 10 MHz

// Waits for the host request as the firmware does, then exchanges the word; the reply.
inline uint32_t sendWord(DspBench& bench, uint32_t word) {
    for (int i = 0; i < 1000 && !bench.hostRequest(); ++i) bench.runCycles(64);
    EXPECT_TRUE(bench.hostRequest()) << "the DSP never asked for the word " << std::hex << word;
    const uint32_t reply = bench.spiWord(word);
    bench.runCycles(kWordGap);
    return reply;
}

// The reset with our boot ROM, then the program's bootstrap stream in one frame; the program
// has not answered yet.
inline void sendProgram(DspBench& bench, const ProgramBlock& program) {
    ASSERT_TRUE(bench.loadBootRom(testImagePath("boot-362.bin")));
    bench.releaseReset();
    for (int i = 0; i < 1000 && !bench.hostRequest(); ++i) bench.runCycles(32);
    ASSERT_TRUE(bench.hostRequest()) << "the boot ROM never enabled the SHI";
    bench.select(true);
    for (uint8_t b : bootstrapStream(program)) {
        bench.spiByte(b);
        bench.runCycles(kWordGap / 3);
    }
    bench.select(false);
}

}  // namespace vq4k_test
