// The self test (program mode 2): the CPU core's TRAPA/RTE round trip (and with
// --selftest-full its stack and interrupt suite) on a booted machine, then a second machine
// that must show one of the firmware's own screens on the LCD within --lcd-timeout.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "apps/emulator/program/program_context.h"
#include "machine/lcd_text_model.h"
#include "machine/vq4k_runner.h"

// The self test's machine: a runner that keeps its log lines instead of printing them.
class TestMachine {
public:
    explicit TestMachine(const ProgramContext& context);
    ~TestMachine();

    VQ4400::Vq4kRunner& runner() { return *m_runner; }
    const std::vector<std::string>& logLines() const { return *m_log; }

private:
    std::unique_ptr<VQ4400::Vq4kRunner> m_runner;
    std::shared_ptr<std::array<std::array<char, 17>, 2>> m_lines;
    std::shared_ptr<std::vector<std::string>> m_log;
};

// Either line holds "VQ4400" (the splash) or "IPL" (the loader banner).
bool containsFirmwareScreen(const LcdSnapshot& snapshot);

int runGoldenMasterSelftest(const ProgramContext& context);
