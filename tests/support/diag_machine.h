// Runs an assembled fixture with the diagnostics in place: the test's own step driver calls
// the probes and forensic steps where the slow path and the step loop call them (PC ring and
// trace probes before the instruction; first-fault record and boot-phase step after it; boot
// probes after it). Switch-reading code runs in a child process of the test executable.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/h8s/diag/cpu_diagnostic_switches.h"
#include "core/h8s/diag/execution_probes.h"
#include "core/h8s/diag/forensics_state.h"
#include "core/h8s/h8s2350_emulator.h"
#include "tests/support/child_process.h"
#include "core/h8s/diag/trace_settings.h"
#include "tests/support/h8s_fixture.h"
#include "tests/support/temp_dir.h"

namespace diag_test {

inline std::unique_ptr<H8S2350Emulator> boot(const std::string& fixture) {
    mcu::h8s_trace::setQuiet(true);
    auto m = H8S2350Emulator::create();
    const std::vector<uint8_t> image = vq4k_test::readFile(vq4k_test::h8sFixturePath(fixture, ".bin"));
    if (image.size() == m->flashChip.image.size()) m->flashChip.image = image;
    m->reset();
    return m;
}

// One instruction with the diagnostics of the checked path around it.
inline void step(H8S2350Emulator& m, uint64_t& executed, uint32_t& bootNumber) {
    const uint32_t at = m.pc;
    m.instructionStartPC = at;
    if (mcu::cpu_switches::settings().pcRing) m.recordPcRing();
    mcu::h8s_probes::runTraceProbes(m, at, executed);
    const uint32_t spBefore = m.getSP24(), er7Before = m.er[7];
    m.spWrittenFlags[0] = m.spWrittenFlags[1] = false;
    const mcu::DecodedInstruction d = m.decodeInstruction(at);
    m.pc = (at + d.size) & 0xFFFFFF;
    const uint64_t before = m.getCycles();
    const mcu::ExecResult r = m.runDecoded(d, at);
    m.m_cycles = before + r.cycles;
    ++executed;
    if (H8S2350Emulator::firstFaultEnabled())
        m.recordFirstFault(m.makeFirstFaultRecord(at, spBefore, er7Before, d.opcode, d.size));
    if (H8S2350Emulator::bootDebugEnabled()) m.updateBootPhase();
    m.tickPeripherals(r.cycles);
    ++bootNumber;
    mcu::h8s_probes::runBootProbes(m, bootNumber);
}

inline void run(H8S2350Emulator& m, uint64_t steps) {
    uint64_t executed = 0;
    uint32_t bootNumber = 0;
    for (uint64_t i = 0; i < steps && !m.halted; ++i) step(m, executed, bootNumber);
}

using vq4k_test::countOf;
using vq4k_test::runChild;
using vq4k_test::selfPath;

inline std::vector<std::string> linesWith(const std::string& text, const std::string& part) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.find(part) != std::string::npos) out.push_back(line);
        at = end + 1;
    }
    return out;
}

}  // namespace diag_test
