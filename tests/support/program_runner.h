// Runs a compiled H8S test program on a machine booted the way the runner boots it: the
// image in the flash array, the decode cache invalidated after the load, the runner's
// quiet-boot flag handed to the machine and to the process-wide quiet-trace setting.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/diag/trace_settings.h"

namespace vq4k_test {

struct ProgramRun {
    std::unique_ptr<H8S2350Emulator> machine;
    uint64_t steps = 0;
    bool reachedEnd = false;
};

// Boots the image file. Reset prints its report; the caller decides whether to show it.
inline std::unique_ptr<H8S2350Emulator> bootProgram(const std::string& binPath, bool quietBoot = true,
                                                    bool traceCpuAlways = false) {
    auto m = H8S2350Emulator::create();
    if (!m->flashChip.loadImage(binPath)) return nullptr;
    m->invalidateDecodeCache();
    mcu::h8s_trace::setQuiet(quietBoot);
    m->setRunnerTraceFlags(traceCpuAlways, quietBoot);
    m->reset();
    return m;
}

// Steps until PC reaches endPc (the program's end loop), the CPU halts or maxSteps pass.
inline void runToEnd(ProgramRun& run, uint32_t endPc, uint64_t maxSteps) {
    H8S2350Emulator& m = *run.machine;
    while (run.steps < maxSteps && !m.halted) {
        if (m.pc == endPc) {
            run.reachedEnd = true;
            return;
        }
        m.step();
        ++run.steps;
    }
    run.reachedEnd = !m.halted && m.pc == endPc;
}

// Big-endian 32-bit word through the bus.
inline uint32_t busLong(H8S2350Emulator& m, uint32_t address) { return m.readLong(address); }

// FNV-1a over a byte store. (Over the bytes by a plain pointer: the stores are megabytes, and
// an iterator's calls in the unoptimised test builds made a digest take a large part of a test.)
template <typename Store>
uint64_t storeHash(const Store& s) {
    uint64_t h = 1469598103934665603ull;
    const uint8_t* p = s.data();
    for (const uint8_t* const end = p + s.size(); p != end; ++p) h = (h ^ *p) * 1099511628211ull;
    return h;
}

// One line with everything two equivalent runs must agree on.
inline std::string machineDigest(const H8S2350Emulator& m) {
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "pc=%06X ccr=%02X flags=%02X exr=%02X er=%08X,%08X,%08X,%08X,%08X,%08X,%08X,%08X cycles=%llu "
                  "insns=%u ram=%016llX onchip=%016llX ext=%016llX",
                  m.pc, m.ccr, m.flags, m.exr, m.er[0], m.er[1], m.er[2], m.er[3], m.er[4], m.er[5], m.er[6], m.er[7],
                  static_cast<unsigned long long>(m.m_cycles), m.instructionCount,
                  static_cast<unsigned long long>(storeHash(m.cpu_ram)),
                  static_cast<unsigned long long>(storeHash(m.onchip_ram)),
                  static_cast<unsigned long long>(storeHash(m.external)));
    return buf;
}

}  // namespace vq4k_test
