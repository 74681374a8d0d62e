// Branch-decision log, machine-state hash and the exit-time census report.
#include "core/h8s/diag/branch_forensics.h"

#include <cstdio>
#include <cstdlib>

#include "core/board/io_instruments.h"
#include "core/h8s/h8s2350_emulator.h"

namespace mcu {

namespace {

std::vector<BranchForensics::Decision>& log() {
    static std::vector<BranchForensics::Decision> d;
    return d;
}

void mix(uint64_t& h, uint32_t v) {
    h ^= static_cast<uint64_t>(static_cast<uint32_t>(v + 0x9E3779B9u)) + (h << 6) + (h >> 2);
}

}  // namespace

void BranchForensics::record(uint32_t pc, bool taken, int16_t displacement, uint32_t target) {
    auto& d = log();
    d.push_back(Decision{pc, taken, displacement, target, 0});
    if (d.size() > kMaxDecisions) d.erase(d.begin());
}

uint64_t BranchForensics::stateHash(const H8S2350Emulator& c) {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    mix(h, c.er[0]);
    for (int i = 0; i < 7; ++i) {
        mix(h, c.r[i]);
        mix(h, c.rl[i]);
        mix(h, c.er[i + 1]);
    }
    mix(h, c.r[7]);
    mix(h, c.rl[7]);
    mix(h, c.ccr);
    mix(h, c.exr);
    mix(h, c.sp);
    return h;
}

void BranchForensics::dump() {
    const auto& d = log();
    std::printf("\n===== BRANCH FORENSICS DUMP (%zu decisions) =====\n", d.size());
    for (const Decision& e : d)
        std::printf("PC=0x%06X | TAKEN=%d | DISP=%+d | TARGET=0x%06X | HASH=%016llx\n", e.pc, e.taken ? 1 : 0,
                    e.displacement, e.target, static_cast<unsigned long long>(e.stateHash));
    std::printf("========================================\n\n");
}

const std::vector<BranchForensics::Decision>& BranchForensics::decisions() { return log(); }

void reportLegacyIoCensus() {
    auto& census = io_instruments::instruments().legacyCensus;
    std::printf("[LEGACY-IO] %zu addresses reached the legacy switch\n", census.size());
    for (const auto& [address, e] : census)  // the map keeps them in ascending order
        std::printf("[LEGACY-IO] %06X R=%u W=%u lastPC=%06X\n", address, e.reads, e.writes, e.lastPc);
    std::fflush(stdout);
    census.clear();
}

void registerCpuExitReports() {
    static const bool registered = [] {
        // The census lives in a function-local static: construct it first, so that it is
        // destroyed only after this handler has run.
        (void)io_instruments::instruments();
        std::atexit([] {
            if (io_instruments::legacyIoCensusOn()) reportLegacyIoCensus();
        });
        return true;
    }();
    (void)registered;
}

}  // namespace mcu
