// The decode cache and the fast execution path.
//
// A direct-mapped cache of 65,536 decoded instructions (slot = PC bits 16-1). An entry is
// valid while its generation equals codeGeneration (bumped by every write that can change
// flash code, by reset and by the boot's image loads) and, for DRAM code, while its page
// stamp equals the stamp of its 256-byte page (bumped by writes into pages that held code).
// The entry keeps the instruction's bytes (served to the handlers through the fetch
// window) and the handler chosen at fill time; NOP and both Bcc forms run inline.
#include <cstdio>
#include <cstring>

#include "core/board/peripheral_timing.h"
#include "core/h8s/cpu_diagnostic_switches.h"
#include "core/h8s/exec_common.h"
#include "core/h8s/execution_counters.h"
#include "core/h8s/h8s2350_emulator.h"

namespace {

constexpr uint32_t kRegionBase = DecodeCacheState::kCodeRegionBase;
constexpr uint32_t kRegionSize = DecodeCacheState::kCodeRegionEnd - DecodeCacheState::kCodeRegionBase;

inline bool inCodeRegion(uint32_t pc) { return pc - kRegionBase < kRegionSize; }

inline bool fastPathPc(uint32_t pc) { return (pc & 1) == 0 && ((pc >= 0x400 && pc <= 0x0EFFFF) || inCodeRegion(pc)); }

}  // namespace

const DecodedInstruction& H8S2350Emulator::lookupDecodeCache(uint32_t pc24) {
    const cpu_switches::Settings& s = cpu_switches::settings();
    const bool cacheable = !s.decodeCacheDisabled && !read8Hook &&
                           ((pc24 < 0x100000 && flashChip.mode == FlashMode::ReadArray) || inCodeRegion(pc24));
    if (!cacheable) {
        scratchDecoded = decodeInstruction(pc24);
        currentFirstByte = fetchByte(pc24);
        currentBytes = nullptr;
        currentKind = DecodeCacheEntry::kGeneral;
        currentHandler = nullptr;
        return scratchDecoded;
    }
    if (!decodeCache) {
        decodeCache = std::make_unique<DecodeCacheEntry[]>(kDecodeCacheSlots);
        pageStamps = std::make_unique<uint32_t[]>(kCodePageCount);
        pageHasCode = std::make_unique<uint8_t[]>(kCodePageCount);
    }
    DecodeCacheEntry& e = decodeCache[(pc24 >> 1) & 0xFFFF];
    const uint32_t stamp = inCodeRegion(pc24) ? pageStamps[(pc24 - kRegionBase) >> 8] : 0;
    if (!(e.pc == pc24 && e.generation == codeGeneration && e.pageStamp == stamp)) {
        e.decoded = decodeInstruction(pc24);
        const DecodedInstruction& d = e.decoded;
        e.firstByte = fetchByte(pc24);
        for (uint32_t i = 0; i < 10; ++i) e.bytes[i] = i < d.size ? fetchByte((pc24 + i) & 0xFFFFFF) : 0;
        e.handler = nullptr;
        const char* m = d.mnemonic ? d.mnemonic : "";
        if (!std::strcmp(m, "DAA.B") || !std::strcmp(m, "DAS.B") || !std::strcmp(m, "ADDX_RR") ||
            !std::strcmp(m, "ADDX_IMM8")) {
            e.kind = DecodeCacheEntry::kGeneral;
        } else if (d.size == 2 && e.bytes[0] == 0 && e.bytes[1] == 0 && d.opcode == 0) {
            e.kind = DecodeCacheEntry::kNop;
        } else if (d.size == 2 && e.bytes[0] >= 0x40 && e.bytes[0] <= 0x4F && e.bytes[0] == d.opcode) {
            e.kind = DecodeCacheEntry::kBcc8;
        } else if (d.size == 4 && e.bytes[0] == 0x58 && d.opcode == 0x58) {
            e.kind = DecodeCacheEntry::kBcc16;
        } else if (InstructionHandler h = handlerForOpcode(d.opcode)) {
            e.kind = DecodeCacheEntry::kHandler;
            e.handler = h;
        } else if (InstructionHandler g = s.fetchWindowOff ? nullptr : generalHandlerFor(d, e.firstByte)) {
            // The fetch window holds the second byte, so the general route's bus read of it
            // is not made and the handler it would reach runs directly.
            e.kind = DecodeCacheEntry::kHandler;
            e.handler = g;
        } else {
            e.kind = DecodeCacheEntry::kGeneral;
        }
        e.pc = pc24;
        e.generation = codeGeneration;
        e.pageStamp = stamp;
        if (inCodeRegion(pc24)) {
            pageHasCode[(pc24 - kRegionBase) >> 8] = 1;
            if (inCodeRegion(pc24 + 9)) pageHasCode[(pc24 + 9 - kRegionBase) >> 8] = 1;
        }
    }
    currentFirstByte = e.firstByte;
    currentBytes = e.bytes;
    currentKind = e.kind;
    currentHandler = e.handler;
    return e.decoded;
}

void H8S2350Emulator::executeInstruction() {
    const cpu_switches::Settings& s = cpu_switches::settings();
    const uint32_t ipc = pc;
    if (!s.fastPathEnabled || traceCpuAlways || !quietBoot || !fastPathPc(ipc)) {
        executeInstructionChecked();
        return;
    }

    // Hit test inline; a miss, an uncacheable PC or missing arrays take the full lookup.
    const DecodedInstruction* dp = nullptr;
    if (decodeCache && !s.decodeCacheDisabled && !read8Hook &&
        (inCodeRegion(ipc) || flashChip.mode == FlashMode::ReadArray)) {
        DecodeCacheEntry& e = decodeCache[(ipc >> 1) & 0xFFFF];
        const uint32_t stamp = inCodeRegion(ipc) ? pageStamps[(ipc - kRegionBase) >> 8] : 0;
        if (e.pc == ipc && e.generation == codeGeneration && e.pageStamp == stamp) {
            currentFirstByte = e.firstByte;
            currentBytes = e.bytes;
            currentKind = e.kind;
            currentHandler = e.handler;
            dp = &e.decoded;
        }
    }
    if (!dp) dp = &lookupDecodeCache(ipc);
    const DecodedInstruction& d = *dp;
    if (!d.hasValidSize()) {
        executeInstructionChecked();
        return;
    }

    const uint32_t sp24 = er[7] & 0xFFFFFF;
    if (sp24 >= 0xFFFC01 && sp24 <= 0xFFFE3F && !spUnderflowReported) {
        spUnderflowReported = true;
        std::printf("[SP-UNDERFLOW] SP=0x%06X is %u bytes ABOVE the firmware's own stack base 0xFFFC00, at PC=0x%06X. "
                    "The stack has been popped more than it was pushed.\n",
                    sp24, sp24 - 0xFFFC00, ipc);
        dumpPcRing("SP-UNDERFLOW");
    }

    cpu_exec::Counters& counters = cpu_exec::counters();
    ++counters.instructionsExecuted;
    ++realInstructions;
    ++totalInstructions;
    spWrittenFlags[0] = spWrittenFlags[1] = false;
    RecentInstruction& recent = recentInstructions[recentIndex];
    recent = RecentInstruction{ipc, 0, 0};
    recentIndex = recentIndex == 9 ? 0 : recentIndex + 1;
    if (s.opHist) {
        countOpHistogram(currentFirstByte);
        if (currentBytes) ++cpu_exec::pairHistogram()[currentFirstByte * 256u + currentBytes[1]];
    }
    if (s.opCoverage) recordOpCoverage(ipc, currentBytes, d.size);

    const uint64_t start = m_cycles;
    pc = (ipc + d.size) & 0xFFFFFF;
    openInstructionWindow(ipc, d.size, currentBytes, s.busDataMode != BusDataMode::Off, s.fetchWindowOff);

    uint32_t base;
    if (!s.fusedDisabled && currentKind == DecodeCacheEntry::kHandler) {
        (void)invokeHandler(currentHandler, d);
        base = static_cast<uint32_t>(d.cycles);
    } else if (!s.fusedDisabled && currentKind != DecodeCacheEntry::kGeneral) {
        if (currentKind == DecodeCacheEntry::kBcc8) {
            if (h8s_exec::conditionHolds(flags, d.operandA))
                pc = (ipc + 2 + static_cast<uint32_t>(static_cast<int8_t>(currentBytes[1]))) & 0xFFFFFF;
        } else if (currentKind == DecodeCacheEntry::kBcc16) {
            if (h8s_exec::conditionHolds(flags, currentBytes[1] >> 4)) {
                const int16_t disp = static_cast<int16_t>((currentBytes[2] << 8) | currentBytes[3]);
                pc = (ipc + 4 + static_cast<uint32_t>(static_cast<int32_t>(disp))) & 0xFFFFFF;
            }
        }
        lastInstrPc = d.pc & 0xFFFFFF;
        lastInstrNextPc = pc;
        lastInstrSize = d.size;
        lastInstrOpcode = d.opcode;
        base = static_cast<uint32_t>(d.cycles);
    } else {
        const ExecResult r = runDecoded(d, ipc);
        base = r.cycles ? r.cycles : static_cast<uint32_t>(d.cycles);
    }

    busTimingRecording = false;
    fetchWindowValid = false;
    timingInsnLength = 0;
    recent.opcode = d.opcode;
    recent.size = d.size;

    if (d.opcode >= 0x10 && d.opcode <= 0x13) {
        pc = (ipc + d.size) & 0xFFFFFF;
        base = static_cast<uint32_t>(m_cycles - start);
    }
    lastWrite.valid = false;

    int extra;
    if (s.busDataMode == BusDataMode::Off)
        extra = legacyFetchCost(ipc, d.size, currentFirstByte);
    else if (plainSequentialFetch(ipc))
        extra = sequentialFetchCost(d.size, currentFirstByte, base);
    else
        extra = instructionBusCost(ipc, d.size, currentFirstByte, base);
    const uint32_t cost = base + static_cast<uint32_t>(extra);

    m_cycles = start;
    static const bool batching = peripheralBatchingEnabled();
    if (batching && !s.opHist && cost < peripheralHorizon && !legacyPeripheralAttached() &&
        !mustTickPeripheralsNow()) {
        batchedCycles += cost;
        peripheralHorizon -= cost;
        if (dmacIdleAtLastTick) {
            dmacPaceCycles += cost;
            if (dmacPaceCycles > 63) dmacPaceCycles = 0;
        }
    } else {
        tickPeripherals(cost);
    }
    m_cycles += cost;
}
