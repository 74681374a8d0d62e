// Runs an assembled fixture with the diagnostics in place: the test's own step driver calls
// the probes and forensic steps where the slow path and the step loop call them (PC ring and
// trace probes before the instruction; first-fault record and boot-phase step after it; boot
// probes after it). Switch-reading code runs in a child process of the test executable.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "core/h8s/cpu_diagnostic_switches.h"
#include "core/h8s/execution_probes.h"
#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/trace_settings.h"
#include "tests/support/h8s_fixture.h"

namespace diag_test {

inline std::unique_ptr<H8S2350Emulator> boot(const std::string& fixture) {
    h8s_trace::setQuiet(true);
    auto m = H8S2350Emulator::create();
    std::ifstream in(vq4k_test::h8sFixturePath(fixture, ".bin"), std::ios::binary);
    std::vector<uint8_t> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (image.size() == m->flashChip.image.size()) m->flashChip.image = image;
    m->reset();
    return m;
}

// One instruction with the diagnostics of the checked path around it.
inline void step(H8S2350Emulator& m, uint64_t& executed, uint32_t& bootNumber) {
    const uint32_t at = m.pc;
    m.instructionStartPC = at;
    if (cpu_switches::settings().pcRing) m.recordPcRing();
    h8s_probes::runTraceProbes(m, at, executed);
    const uint32_t spBefore = m.getSP24(), er7Before = m.er[7];
    m.spWrittenFlags[0] = m.spWrittenFlags[1] = false;
    const DecodedInstruction d = m.decodeInstruction(at);
    m.pc = (at + d.size) & 0xFFFFFF;
    const uint64_t before = m.getCycles();
    const ExecResult r = m.runDecoded(d, at);
    m.m_cycles = before + r.cycles;
    ++executed;
    if (H8S2350Emulator::firstFaultEnabled())
        m.recordFirstFault(m.makeFirstFaultRecord(at, spBefore, er7Before, d.opcode, d.size));
    if (H8S2350Emulator::bootDebugEnabled()) m.updateBootPhase();
    m.tickPeripherals(r.cycles);
    ++bootNumber;
    h8s_probes::runBootProbes(m, bootNumber);
}

inline void run(H8S2350Emulator& m, uint64_t steps) {
    uint64_t executed = 0;
    uint32_t bootNumber = 0;
    for (uint64_t i = 0; i < steps && !m.halted; ++i) step(m, executed, bootNumber);
}

inline std::string selfPath() {
    char buf[4096];
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    buf[n] = '\0';
    return buf;
}

// Runs one test of this executable in a child with the given environment assignments;
// returns its standard output (with the standard error when asked).
inline std::string runChild(const std::string& env, const std::string& test, bool withStderr = false) {
    const std::string cmd = "env " + env + " '" + selfPath() + "' --gtest_filter=" + test +
                            (withStderr ? " 2>&1" : " 2>/dev/null");
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    return out;
}

inline size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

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
