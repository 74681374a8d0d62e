// The CPU's own reports: the PC ring and the frame ring with its SP-gap check, the op
// histogram and pair histogram, op coverage, the cycle audit, and the reports the machine
// prints when it is destroyed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "core/board/peripheral_timing.h"
#include "core/h8s/diag/cpu_diagnostic_switches.h"
#include "core/h8s/execution_counters.h"
#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/switches.h"

using namespace mcu;

namespace mcu::cpu_exec {

Counters g_counters;

uint64_t* pairHistogram() {
    static const std::unique_ptr<uint64_t[]> table = std::make_unique<uint64_t[]>(65536);
    return table.get();
}

std::map<uint32_t, CoverageSite>& opCoverage() {
    static std::map<uint32_t, CoverageSite> map;
    return map;
}

std::array<CycleAuditRow, 512>& cycleAudit() {
    static std::array<CycleAuditRow, 512> rows{};
    return rows;
}

void writeOpCoverageReport() {
    const std::string& path = cpu_switches::settings().opCoveragePath;
    if (path.empty()) return;
    std::map<uint32_t, CoverageSite>& map = opCoverage();
    if (std::FILE* f = std::fopen(path.c_str(), "a")) {
        for (const auto& [site, entry] : map) {
            std::fprintf(f, "%06X %u", site, entry.length);
            for (unsigned i = 0; i < entry.length; ++i) std::fprintf(f, " %02X", entry.bytes[i]);
            std::fprintf(f, "\n");
        }
        std::fclose(f);
    }
    std::printf("[OPCOV] %zu instruction sites appended to %s\n", map.size(), path.c_str());
    map.clear();
}

}  // namespace mcu::cpu_exec

namespace {

// Sorts (index, count) pairs by count, highest first; equal counts: higher index first.
std::vector<std::pair<uint32_t, uint64_t>> ranked(const uint64_t* counts, uint32_t n) {
    std::vector<std::pair<uint32_t, uint64_t>> v;
    for (uint32_t i = 0; i < n; ++i)
        if (counts[i]) v.emplace_back(i, counts[i]);
    std::sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first > b.first;
    });
    return v;
}

bool notMemoryForRing(uint32_t pc) {
    if (pc >= 0xFFF80000 && pc <= 0xFFF81FFF) return false;
    return (pc >= 0x0F0000 && pc <= 0x0FFFFF) || (pc >= 0xFF0000 && pc <= 0xFFFFFF) || pc > 0xFFFFFF;
}

}  // namespace

void H8S2350Emulator::recordOpCoverage(uint32_t pc24, const uint8_t* bytes, uint8_t length) {
    if (!bytes || length < 1 || length > 10) return;
    auto& map = cpu_exec::opCoverage();
    if (map.count(pc24)) return;
    static const bool registered = [] { return std::atexit(cpu_exec::writeOpCoverageReport) == 0; }();
    (void)registered;
    cpu_exec::CoverageSite site;
    site.length = length;
    std::memcpy(site.bytes, bytes, length);
    map.emplace(pc24, site);
}

void H8S2350Emulator::recordPcRing() {
    PcRingEntry& e = pcRing[pcRingCounter % kRingEntries];
    e.pc = pc;
    e.er7 = er[7];
    std::copy(std::begin(er), std::end(er), e.er);
    e.ccr = ccr;
    e.exr = exr;
    e.sequence = pcRingCounter++;
}

void H8S2350Emulator::dumpPcRing(const char* title) {
    const char* t = title ? title : "";
    for (uint32_t i = 0; i < pcRingTitleCount; ++i)
        if (!std::strcmp(pcRingTitles[i], t)) return;
    if (pcRingTitleCount >= kMaxPcRingTitles) return;
    pcRingTitles[pcRingTitleCount++] = t;

    const uint32_t shown = static_cast<uint32_t>(std::min<uint64_t>(pcRingCounter, kRingEntries));
    std::printf("\n===== PC RING (%s) - last %u instruction boundaries, oldest first =====\n", t, shown);
    std::printf(
        "   seq        PC      opcode bytes        SP      CCR  EXR   ER0      ER1      ER2      ER3      ER4      "
        "ER5      ER6\n");
    for (uint64_t k = pcRingCounter - shown; k < pcRingCounter; ++k) {
        const PcRingEntry& e = pcRing[k % kRingEntries];
        char bytes[32];
        if (notMemoryForRing(e.pc)) {
            std::snprintf(bytes, sizeof bytes, "   (not memory)    ");
        } else {
            uint8_t b[6];
            for (uint32_t i = 0; i < 6; ++i) b[i] = fetchByte(e.pc + i);
            std::snprintf(bytes, sizeof bytes, "%02X %02X %02X %02X %02X %02X", b[0], b[1], b[2], b[3], b[4], b[5]);
        }
        std::printf("%6llu  0x%06X  %s  0x%06X  %02X   %04X  %08X %08X %08X %08X %08X %08X %08X\n",
                    static_cast<unsigned long long>(e.sequence), e.pc, bytes, e.er7, e.ccr, e.exr, e.er[0], e.er[1],
                    e.er[2], e.er[3], e.er[4], e.er[5], e.er[6]);
    }
    const uint32_t s = er[7] & 0xFFFFFF;
    std::printf("----- raw stack around SP=0x%06X (longwords) -----\n", s);
    for (int i = -24; i <= 24; i += 2) {
        const uint32_t a = (s + static_cast<uint32_t>(i)) & 0xFFFFFF;
        if (a >= 0xFFFC00) continue;
        uint8_t b[4];
        for (uint32_t j = 0; j < 4; ++j) b[j] = fetchByte(a + j);
        const uint32_t word = (static_cast<uint32_t>(b[0]) << 24) | (b[1] << 16) | (b[2] << 8) | b[3];
        std::printf("  SP%+4d  @0x%06X = %02X %02X %02X %02X   (long 0x%08X)%s\n", i, a, b[0], b[1], b[2], b[3], word,
                    i == 0 ? "   <-- SP" : "");
    }
    std::printf("===== END PC RING =====\n\n");
    std::fflush(stdout);
}

void H8S2350Emulator::recordFrameOp(uint8_t kind, uint32_t value, uint32_t spBefore, uint32_t spAfter) {
    const uint32_t before = spBefore & 0xFFFFFF;
    if (!spGapReported && lastFrameSp != 0xFFFFFFFF && lastFrameSp != before) {
        spGapReported = true;
        std::printf(
            "[SP-GAP] a frame %s at PC 0x%06X found SP=0x%06X, but the previous frame op left it at 0x%06X "
            "(delta %+d). Something moved SP outside push24/pop24.\n[SP-GAP] fields at this moment: "
            "er[7]=0x%08X  sp=0x%08X  %s\n",
            kind ? "PUSH" : "POP", pc, before, lastFrameSp, static_cast<int>(before) - static_cast<int>(lastFrameSp),
            er[7], sp, sp == (er[7] & 0xFFFFFF) ? "(they AGREE)" : "<<< THE TWO FIELDS DISAGREE");
        dumpFrameRing();
        dumpPcRing("SP-GAP");
    }
    lastFrameSp = spAfter & 0xFFFFFF;
    FrameRingEntry& e = frameRing[frameRingCounter % kRingEntries];
    e = FrameRingEntry{pc, before, spAfter & 0xFFFFFF, value, frameRingCounter, kind};
    ++frameRingCounter;
}

void H8S2350Emulator::dumpFrameRing() {
    const uint32_t shown = static_cast<uint32_t>(std::min<uint64_t>(frameRingCounter, kRingEntries));
    std::printf("\n===== FRAME RING - last %u call-frame pushes/pops, oldest first =====\n", shown);
    std::printf(
        "  The stack base this firmware sets for itself is 0xFFFC00 (0x000810:\n  MOV.L #0x00FFFC00,ER7). A "
        "balanced call leaves SP where it found it.\n");
    std::printf("   seq  kind  PC        SP before -> after   value      depth\n");
    for (uint64_t k = frameRingCounter - shown; k < frameRingCounter; ++k) {
        const FrameRingEntry& e = frameRing[k % kRingEntries];
        std::printf("%6llu  %-4s  0x%06X  0x%06X -> 0x%06X  0x%06X  %+d\n", static_cast<unsigned long long>(e.sequence),
                    e.kind ? "PUSH" : "POP ", e.pc & 0xFFFFFF, e.spBefore, e.spAfter, e.value & 0xFFFFFF,
                    0xFFFC00 - static_cast<int>(e.spAfter));
    }
    std::printf("===== END FRAME RING =====\n\n");
    std::fflush(stdout);
}

void H8S2350Emulator::printDestructionReports() {
    if (EnvSwitch("VQ4K_OPHIST").nonEmpty() && opHistogram) {
        uint64_t total = 0;
        for (uint32_t i = 0; i < 256; ++i) total += opHistogram[i];
        const double n = total ? static_cast<double>(total) : 1.0;
        const auto bytes = ranked(opHistogram.get(), 256);
        for (size_t i = 0; i < bytes.size() && i < 40; ++i)
            std::printf("[OPHIST] %02X %6.2f %%\n", bytes[i].first, 100.0 * static_cast<double>(bytes[i].second) / n);
        const periph_timing::Statistics& st = periph_timing::statistics();
        std::printf("[OPHIST] %llu instructions, tickPeripheralsNow %llu calls (%.2f per 100 instructions)\n",
                    static_cast<unsigned long long>(total), static_cast<unsigned long long>(st.tickCalls),
                    total ? 100.0 * static_cast<double>(st.tickCalls) / static_cast<double>(total) : 0.0);
        std::printf("[OPHIST] batch ends: budget %llu, irq pending %llu, other event %llu; new budget log2:",
                    static_cast<unsigned long long>(st.endBudget), static_cast<unsigned long long>(st.endIrqPending),
                    static_cast<unsigned long long>(st.endOtherEvent));
        for (int b = 0; b < 32; ++b)
            if (st.horizonLog2[b]) std::printf(" %d:%llu", b, static_cast<unsigned long long>(st.horizonLog2[b]));
        std::printf("\n[OPHIST2]");
        const auto pairs = ranked(cpu_exec::pairHistogram(), 65536);
        for (size_t i = 0; i < pairs.size() && i < 60; ++i)
            std::printf(" %04X:%.2f", pairs[i].first, 100.0 * static_cast<double>(pairs[i].second) / n);
        std::printf("\n[OPHIST] budget set by (%s):", periph_timing::kReasonNames);
        for (int r = 0; r < 32; ++r)
            if (st.horizonReasons[r]) std::printf(" %d:%llu", r, static_cast<unsigned long long>(st.horizonReasons[r]));
        std::printf("\n");
    }
    if (EnvSwitch("VQ4K_CYCAUDIT").nonEmpty()) {
        const auto& rows = cpu_exec::cycleAudit();
        uint64_t insns = 0, direct = 0, ticked = 0;
        for (const auto& r : rows) {
            insns += r.instructions;
            direct += r.handlerStates;
            ticked += r.chargedStates;
        }
        std::printf(
            "[CYC-AUDIT] %llu instructions: ticked %llu states, executor-direct %llu (%.2f %% of ticked); "
            "m_cycles %llu, m_tickedCycles %llu\n",
            static_cast<unsigned long long>(insns), static_cast<unsigned long long>(ticked),
            static_cast<unsigned long long>(direct),
            ticked ? 100.0 * static_cast<double>(direct) / static_cast<double>(ticked) : 0.0,
            static_cast<unsigned long long>(m_cycles), static_cast<unsigned long long>(m_tickedCycles));
        for (uint32_t i = 0; i < rows.size(); ++i) {
            const auto& r = rows[i];
            if (!r.instructions) continue;
            if (!(r.handlerStates * 1000 > direct || r.instructions * 100 > insns)) continue;
            const double n = static_cast<double>(r.instructions);
            std::printf("[CYC-AUDIT] op %03X: n=%llu (%.1f %%) direct/insn=%.2f ticked/insn=%.2f\n", i,
                        static_cast<unsigned long long>(r.instructions),
                        insns ? 100.0 * n / static_cast<double>(insns) : 0.0, static_cast<double>(r.handlerStates) / n,
                        static_cast<double>(r.chargedStates) / n);
        }
    }
}
