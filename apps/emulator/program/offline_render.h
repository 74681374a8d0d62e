// The offline render (--render-test): the machine driven through the runner's host-driven
// render in blocks of pseudo-random sizes, every frame the DSP produced written to a WAV
// file, and a summary of what was rendered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "apps/emulator/program/program_context.h"
#include "machine/vq4k_runner.h"

// The block sizes: a 32-bit linear congruential generator from 12345; each block has
// ((x >> 8) mod 1009) + 16 frames (16 to 1024).
class RenderBlockSizes {
public:
    uint32_t next() {
        m_x = m_x * 1664525u + 1013904223u;
        return ((m_x >> 8) % 1009) + 16;
    }

private:
    uint32_t m_x = 12345;
};

struct TimedMidi {
    uint64_t frame = 0;
    std::vector<uint8_t> bytes;  // 1 to 3
};

// "seconds:hex bytes;seconds:hex bytes;..." into events at frame = seconds x 48,000, sorted
// by frame; false with the reason in error for an entry that is not of that form or has
// other than 1 to 3 bytes.
bool parseRenderMidi(const std::string& text, std::vector<TimedMidi>& out, std::string& error);

// Checks what --render-test asks for before a machine is made; false with the reason.
bool checkRenderRequest(const CommandLineOptions& options, std::vector<TimedMidi>& events, std::string& error);

// Runs the render on a booted runner that has not been started; the exit code.
int runOfflineRender(VQ4400::Vq4kRunner& runner, const ProgramContext& context, const std::vector<TimedMidi>& events);
