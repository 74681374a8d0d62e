// Bus timing: the extra states an instruction's bus accesses cost beyond its base states,
// from the bus-controller registers (ABWCR, ASTCR, WCRH/WCRL, BCRH, MCR, DRAMCR, RTCOR).
//
// Two models: the full model costs every fetch and every recorded data access, with DRAM
// fast-page hits, idle cycles and refresh; the fetch-only model costs fetches alone from the
// same registers. VQ4K_BUSDATA picks one ("off" = fetch-only, "count" = fetch-only charged
// while the full model runs for the census, anything else = full).
#include <cstdio>

#include "core/h8s/diag/cpu_diagnostic_switches.h"
#include "core/h8s/h8s2350_emulator.h"

using namespace mcu;

namespace {

enum BusReg : int { kAbwcr = 0, kAstcr, kWcrh, kWcrl, kBcrh, kBcrl, kMcr, kDramcr, kRtcnt, kRtcor };

constexpr uint32_t kRefreshDividers[8] = {0, 2, 8, 32, 128, 512, 2048, 4096};

}  // namespace

void H8S2350Emulator::rebuildBusTiming() {
    const uint8_t abwcr = busControl[kAbwcr];
    const uint8_t astcr = busControl[kAstcr];
    const uint8_t rmts = busControl[kBcrh] & 0x07;
    for (uint32_t i = 0; i < 8; ++i) {
        AreaTiming& t = areaTiming[i];
        const bool threeState = (astcr >> i) & 1;
        const uint8_t wcr = i < 4 ? busControl[kWcrl] : busControl[kWcrh];
        t.waitStates = threeState ? static_cast<uint8_t>((wcr >> (2 * (i & 3))) & 3) : 0;
        t.byteStates = threeState ? static_cast<uint8_t>(t.waitStates + 3) : 2;
        if ((abwcr >> i) & 1)
            t.wordStates = threeState ? static_cast<uint8_t>(2 * t.waitStates + 6) : 4;
        else
            t.wordStates = t.byteStates;
        t.isDram = (rmts == 1 && i == 2) || (rmts == 2 && (i == 2 || i == 3)) || (rmts == 3 && i >= 2 && i <= 5);
    }
    const uint8_t mcr = busControl[kMcr];
    const uint8_t dramcr = busControl[kDramcr];
    dramRowShift = 8 + ((mcr >> 2) & 3) + ((mcr & 0x10) ? 0 : 1);
    refreshInterval = 0;
    refreshCost = 0;
    const uint32_t cks = dramcr & 7;
    if ((dramcr & 0x80) && !(dramcr & 0x20) && cks != 0) {
        const uint32_t period = (static_cast<uint32_t>(busControl[kRtcor]) + 1) * kRefreshDividers[cks];
        const uint32_t cost = (mcr & 3) + 4 + ((dramcr >> 6) & 1);
        if (period > cost) {
            refreshCost = cost;
            refreshInterval = period - cost;
        }
    }
    updateSequentialFetchArea();
}

namespace {

// Extra states of one access; updates the previous-access state, counts an idle cycle.
// The recorded data accesses are never on-chip (the record leaves those out), so their
// costing skips that test.
template <bool kMayBeOnChip = true>
[[gnu::always_inline]] inline int costOne(H8S2350Emulator& m, uint32_t address, bool isWrite, bool isWord,
                                          int& idleCount) {
    const uint32_t a = address & 0xFFFFFF;
    if (kMayBeOnChip && busTimingOnChip(a)) return 0;
    const uint32_t area = a >> 21;
    const AreaTiming& t = m.areaTiming[area];
    const uint8_t mcr = m.busControl[kMcr];
    int result;
    if (t.isDram) {
        const uint32_t row = a >> m.dramRowShift;
        int cost = ((mcr & 0x40) && m.dramPageOpen && row == m.lastDramRow) ? 2 : 4 + ((mcr >> 7) & 1);
        cost += t.waitStates;
        if (isWord && (mcr & 0x10)) cost += t.waitStates + 2;
        m.prevAccessDram = true;
        m.dramPageOpen = true;
        m.lastDramRow = row;
        result = cost - 1;
    } else {
        const int states = isWord ? t.wordStates : t.byteStates;
        if (m.prevAccessExists && !m.prevAccessDram && m.prevAccessRead) {
            const uint8_t bcrh = m.busControl[kBcrh];
            if ((isWrite && (bcrh & 0x40)) || (!isWrite && area != m.lastArea && (bcrh & 0x80))) ++idleCount;
        }
        if (!(mcr & 0x20)) m.dramPageOpen = false;
        m.prevAccessDram = false;
        result = states - 1;
    }
    m.lastArea = area;
    m.prevAccessExists = true;
    m.prevAccessRead = !isWrite;
    // What updateSequentialFetchArea computes, from the values just set.
    m.sequentialFetchArea = (!isWrite && !t.isDram) ? area : BusTimingState::kNoSequentialArea;
    m.sequentialWordExtra = t.wordStates - 1u;
    return result;
}

}  // namespace

int H8S2350Emulator::accessCost(uint32_t address, bool isWrite, bool isWord, int& idleCount) {
    return costOne(*this, address, isWrite, isWord, idleCount);
}

// The common case in one pass: the fetches from a non-DRAM area outside the on-chip ranges
// and data accesses none of which is to DRAM. Every access then leaves the same
// previous-access state behind (an existing non-DRAM access of its area and direction), so
// the pass keeps only the direction and area of the last one and writes the state once;
// a DRAM access on the way hands the whole instruction to the general costing, which starts
// from the state as it was (as does the census, which wants the parts apart).
int H8S2350Emulator::recordedInstructionBusCost(uint32_t pc24, uint32_t length, uint8_t firstByte,
                                                uint32_t baseStates) {
    const uint32_t p = pc24 & 0xFFFFFF;
    const uint32_t fetchArea = p >> 21;
    if (p >= 0xF80000 || areaTiming[fetchArea].isDram || cpu_switches::busDataMode() == BusDataMode::Count) [[unlikely]]
        return generalInstructionBusCost(pc24, length, firstByte, baseStates);
    const uint32_t bcrh = busControl[kBcrh];
    const uint32_t readIdle = bcrh >> 7;         // ICIS1: a read from another area after a read
    const uint32_t writeIdle = (bcrh >> 6) & 1;  // ICIS0: a write after a read
    // The fetches, with an idle cycle before them when the previous access was a read outside
    // DRAM from another area.
    uint32_t extra = (prevAccessExists & !prevAccessDram & prevAccessRead & (fetchArea != lastArea)) & readIdle;
    extra += busFetchCount(length, firstByte) * (areaTiming[fetchArea].wordStates - 1u);
    uint32_t area = fetchArea;
    uint32_t lastRead = 1;
    // An access of the area and kind of the one before it costs what that one cost, with no
    // idle cycle (a read after a read of its area, or a write after a write): the runs of a
    // split word or longword are charged without costing each byte again.
    constexpr uint32_t kSameCostKey = (7u << 23) | kRecordWrite | kRecordWord;  // area and kind
    const uint32_t count = recordedCount;
    const uint32_t keysAnd = recordedKeysAnd;
    const bool oneRun = ((recordedKeysOr ^ keysAnd) & kSameCostKey) == 0;
    recordedKeysOr = 0;
    recordedKeysAnd = ~0u;
    if (oneRun && count != 0) {
        // Every record of one area and kind: one access costed, charged per record.
        const uint32_t key = keysAnd & kSameCostKey;
        const uint32_t a = key >> 23;
        const AreaTiming& t = areaTiming[a];
        if (t.isDram) [[unlikely]]
            return generalInstructionBusCost(pc24, length, firstByte, baseStates);
        const uint32_t write = key & kRecordWrite;
        extra += count * (((key & kRecordWord) ? t.wordStates : t.byteStates) - 1u) +
                 (write ? writeIdle : (a != area) & readIdle);
        area = a;
        lastRead = write ^ 1;
    } else {
        uint32_t runKey = ~0u;
        uint32_t runCost = 0;
        for (const uint32_t *r = recordedAccesses, *end = r + count; r != end; ++r) {
            const uint32_t key = *r & kSameCostKey;
            if (key == runKey) {
                extra += runCost;
                continue;
            }
            const uint32_t a = key >> 23;
            const AreaTiming& t = areaTiming[a];
            if (t.isDram) [[unlikely]]
                return generalInstructionBusCost(pc24, length, firstByte, baseStates);
            const uint32_t write = key & kRecordWrite;
            runKey = key;
            runCost = ((key & kRecordWord) ? t.wordStates : t.byteStates) - 1u;
            extra += runCost + (lastRead & (write ? writeIdle : (a != area) & readIdle));
            area = a;
            lastRead = write ^ 1;
        }
    }
    if (!(busControl[kMcr] & 0x20)) dramPageOpen = false;
    prevAccessDram = false;
    prevAccessExists = true;
    prevAccessRead = lastRead;
    lastArea = area;
    sequentialFetchArea = lastRead ? area : BusTimingState::kNoSequentialArea;
    sequentialWordExtra = areaTiming[area].wordStates - 1u;
    recordedCount = 0;
    if (refreshInterval != 0) extra += static_cast<uint32_t>(refreshAfter(extra + baseStates));
    return static_cast<int>(extra);
}

int H8S2350Emulator::generalInstructionBusCost(uint32_t pc24, uint32_t length, uint8_t firstByte, uint32_t baseStates) {
    const uint32_t p = pc24 & 0xFFFFFF;
    const uint32_t n = busFetchCount(length, firstByte);
    int idle = 0;
    int fetch = 0;
    if (p < 0xF80000 && !areaTiming[p >> 21].isDram) {
        fetch = costOne(*this, p, false, true, idle) * static_cast<int>(n);
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t a = (p + 2 * (i < length / 2 ? i : 0)) & 0xFFFFFF;
            if (busTimingOnChip(a)) continue;
            int ignoredIdle = 0;
            fetch += costOne(*this, a, false, true, ignoredIdle);
        }
    }
    // An access to a non-DRAM area right after one of the same kind to the same area costs
    // what that one cost and changes nothing (no idle cycle, the same previous-access state):
    // the runs of a split word or longword are charged without costing each byte again.
    constexpr uint32_t kSameCostKey = (7u << 23) | kRecordWrite | kRecordWord;  // area and kind
    constexpr uint32_t kNoRun = ~0u;
    uint32_t runKey = kNoRun;
    int runCost = 0;
    int data = 0;
    const uint32_t count = recordedCount;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t r = recordedAccesses[i];
        const uint32_t key = r & kSameCostKey;
        if (key == runKey) {
            data += runCost;
            continue;
        }
        runCost = costOne<false>(*this, r >> 2, (r & kRecordWrite) != 0, (r & kRecordWord) != 0, idle);
        data += runCost;
        runKey = areaTiming[(r >> 23) & 7].isDram ? kNoRun : key;
    }
    recordedCount = 0;
    recordedKeysOr = 0;
    recordedKeysAnd = ~0u;
    int refresh = 0;
    if (refreshInterval != 0) {
        refreshAccumulator += static_cast<uint32_t>(idle + data + fetch) + baseStates;
        bool any = false;
        while (refreshAccumulator >= refreshInterval) {
            refreshAccumulator -= refreshInterval;
            refresh += static_cast<int>(refreshCost);
            any = true;
        }
        if (any) dramPageOpen = false;
    }
    if (cpu_switches::busDataMode() == BusDataMode::Count) {
        censusFetchExtra += static_cast<uint64_t>(fetch);
        censusDataExtra += static_cast<uint64_t>(data);
        censusIdleExtra += static_cast<uint64_t>(idle);
        censusRefreshExtra += static_cast<uint64_t>(refresh);
    }
    return idle + refresh + data + fetch;
}

int H8S2350Emulator::legacyFetchCost(uint32_t pc24, uint32_t length, uint8_t firstByte) const {
    if (cpu_switches::busTimingOff()) return 0;
    const uint32_t p = pc24 & 0xFFFFFF;
    if (p > 0xFFF3FF) return 0;
    const uint32_t area = p >> 21;  // the 0xF80000 window falls in area 7
    const bool threeState = (busControl[kAstcr] >> area) & 1;
    const uint8_t wcr = area < 4 ? busControl[kWcrl] : busControl[kWcrh];
    const int waits = threeState ? (wcr >> (2 * (area & 3))) & 3 : 0;
    const int byteStates = threeState ? waits + 3 : 2;
    const int wordStates = ((busControl[kAbwcr] >> area) & 1) ? (threeState ? 2 * waits + 6 : 4) : byteStates;
    return static_cast<int>(busFetchCount(length, firstByte)) * (wordStates - 1);
}

int H8S2350Emulator::refreshAfter(uint32_t states) {
    int refresh = 0;
    refreshAccumulator += states;
    while (refreshAccumulator >= refreshInterval) {
        refreshAccumulator -= refreshInterval;
        refresh += static_cast<int>(refreshCost);
        dramPageOpen = false;
    }
    return refresh;
}

void H8S2350Emulator::busCensusStep(uint32_t baseStates, int chargedExtra) {
    censusBaseStates += baseStates;
    censusLegacyExtra += static_cast<uint64_t>(chargedExtra);
    if (m_cycles < censusNextAt) return;
    while (censusNextAt <= m_cycles) censusNextAt += kMcuClockHz;
    const double base = censusBaseStates ? static_cast<double>(censusBaseStates) : 1.0;
    const auto pct = [base](uint64_t v) { return 100.0 * static_cast<double>(v) / base; };
    std::printf(
        "[BUS-DATA] t=%.2f of the Table A.1 states: BUG105 fetch +%.2f %% | model: fetch +%.2f %% data +%.2f %% "
        "idle +%.2f %% refresh +%.2f %% = +%.2f %% (lost recs %llu)\n",
        static_cast<double>(m_cycles) / kMcuClockHz, pct(censusLegacyExtra), pct(censusFetchExtra),
        pct(censusDataExtra), pct(censusIdleExtra), pct(censusRefreshExtra),
        pct(censusFetchExtra + censusDataExtra + censusIdleExtra + censusRefreshExtra),
        static_cast<unsigned long long>(droppedAccesses));
}
