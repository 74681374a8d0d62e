// The fast execution path of one instruction, shared by executeInstruction (one step at a
// time, every setting read as it comes) and by the run loop of execute, which checks once
// per run that the settings are the plain ones (fused execution, the full bus model, the
// fetch window, batching on, no op histogram or coverage, no attached peripheral model, no
// byte-read hook) and then runs this with those tests folded away. Both forms do the same work in the same
// order; only where the answer is known does the plain form skip the question.
// Internal to decode_cache.cpp, step.cpp and quiet_run.cpp.
#pragma once

#include <cstdio>

#include "core/h8s/diag/cpu_diagnostic_switches.h"
#include "core/h8s/exec_common.h"
#include "core/h8s/execution_counters.h"
#include "core/h8s/h8s2350_emulator.h"

namespace mcu::fast_path {

// Even and in 0x000400-0x0EFFFF or in the DRAM code region.
inline bool fastPathPc(uint32_t pc) {
    return (pc & 1) == 0 && (pc - 0x400 <= 0x0EFFFF - 0x400 || DecodeCacheState::inCodeRegion(pc));
}

}  // namespace mcu::fast_path

template <bool Plain>
[[gnu::always_inline]] inline void H8S2350Emulator::runFastInstruction() {
    const mcu::cpu_switches::Settings& s = mcu::cpu_switches::settings();
    const uint32_t ipc = pc;
    if (!Plain && (!s.fastPathEnabled || traceCpuAlways || !quietBoot)) {
        executeInstructionChecked();
        return;
    }
    // A hit is a fast-path PC with a valid length (the cache keeps no other) and needs no
    // current-instruction members (only the slow path reads them, after its own lookup). A
    // miss takes the PC test and the full lookup.
    const mcu::DecodedInstruction* dp;
    uint8_t kind, firstByte, traits;
    const uint8_t* bytes;
    mcu::InstructionHandler handler;
    const mcu::DecodeCacheEntry* e = nullptr;
    if (decodeCache && (Plain ? cacheablePlainPc(ipc) : cacheablePc(ipc, !s.decodeCacheDisabled))) e = cacheHit(ipc);
    if (e) {
        firstByte = e->bytes[0];
        bytes = e->bytes;
        kind = e->kind;
        handler = e->handler;
        traits = e->traits;
        dp = &e->decoded;
    } else {
        if (!mcu::fast_path::fastPathPc(ipc)) {
            executeInstructionChecked();
            return;
        }
        dp = &lookupDecodeCache(ipc);
        if (!dp->hasValidSize()) {
            executeInstructionChecked();
            return;
        }
        kind = currentKind;
        bytes = currentBytes;
        firstByte = currentFirstByte;
        handler = currentHandler;
        traits = entryTraits(*dp, firstByte);
    }
    const mcu::DecodedInstruction& d = *dp;
    {
        const uint32_t sp24 = er[7] & 0xFFFFFF;
        if (sp24 - 0xFFFC01 <= 0xFFFE3F - 0xFFFC01 && !spUnderflowReported) {
            spUnderflowReported = true;
            std::printf(
                "[SP-UNDERFLOW] SP=0x%06X is %u bytes ABOVE the firmware's own stack base 0xFFFC00, at "
                "PC=0x%06X. The stack has been popped more than it was pushed.\n",
                sp24, sp24 - 0xFFFC00, ipc);
            dumpPcRing("SP-UNDERFLOW");
        }
    }

    ++mcu::cpu_exec::g_counters.instructionsExecuted;
    ++realInstructions;
    ++totalInstructions;
    spWrittenFlags[0] = spWrittenFlags[1] = false;
    // Only the slow path reads the ring, never during an instruction, so the slot is written
    // complete at once.
    const uint32_t recentSlot = recentIndex;
    recentIndex = (recentSlot + 1) & (kRecentSlots - 1);
    recentInstructions[recentSlot] = mcu::RecentInstruction{ipc, d.opcode, d.size};
    if (!Plain) {
        if (s.opHist) {
            countOpHistogram(firstByte);
            if (bytes) ++mcu::cpu_exec::pairHistogram()[firstByte * 256u + bytes[1]];
        }
        if (s.opCoverage) recordOpCoverage(ipc, bytes, d.size);
    }

    const uint64_t start = m_cycles;
    pc = (ipc + d.size) & 0xFFFFFF;
    openInstructionWindow(ipc, d.size, bytes, Plain || s.busDataMode != mcu::BusDataMode::Off,
                          !Plain && s.fetchWindowOff);

    uint32_t base;
    const bool fused = Plain || !s.fusedDisabled;
    if (fused && kind == mcu::DecodeCacheEntry::kHandler) {
        (void)invokeHandler(handler, d, traits & mcu::DecodeCacheEntry::kPcFixed);
        base = static_cast<uint32_t>(d.cycles);
    } else if (fused && kind != mcu::DecodeCacheEntry::kGeneral) {
        if (kind == mcu::DecodeCacheEntry::kBcc8) {
            if (mcu::h8s_exec::conditionHolds(flags, d.operandA))
                pc = (ipc + 2 + static_cast<uint32_t>(static_cast<int8_t>(bytes[1]))) & 0xFFFFFF;
        } else if (kind == mcu::DecodeCacheEntry::kBcc16) {
            if (mcu::h8s_exec::conditionHolds(flags, bytes[1] >> 4)) {
                const int16_t disp = static_cast<int16_t>((bytes[2] << 8) | bytes[3]);
                pc = (ipc + 4 + static_cast<uint32_t>(static_cast<int32_t>(disp))) & 0xFFFFFF;
            }
        }
        recordLastInstruction(ipc, d.size, d.opcode);
        base = static_cast<uint32_t>(d.cycles);
    } else {
        const mcu::ExecResult r = runDecoded(d, ipc);
        base = r.cycles ? r.cycles : static_cast<uint32_t>(d.cycles);
    }

    closeInstructionWindow();

    // From here on the instruction's address, size and first byte are read again from its
    // record (d.pc is the 24-bit PC it was decoded at) rather than kept across the call.
    const uint32_t at = d.pc;
    const uint32_t size = d.size;
    if (traits & mcu::DecodeCacheEntry::kShiftGroup) {
        pc = (at + size) & 0xFFFFFF;
        base = static_cast<uint32_t>(m_cycles - start);
    }
    lastWrite.valid = false;

    int extra;
    if (!Plain && s.busDataMode == mcu::BusDataMode::Off)
        extra = legacyFetchCost(at, size, firstByte);
    else if (plainSequentialFetch(at))
        extra = sequentialFetchCostOf(traits & mcu::DecodeCacheEntry::kFetchCountMask, base);
    else
        extra = instructionBusCost(at, size, firstByte, base);
    const uint32_t cost = base + static_cast<uint32_t>(extra);

    m_cycles = start;
    // The inline batching (tickInstructionCycles would decide the same, a call later).
    bool mayBatch = true;
    if (!Plain) {
        static const bool batching = peripheralBatchingEnabled();
        mayBatch = batching && !s.opHist && !legacyPeripheralAttached();
    }
    if (mayBatch && cost < peripheralHorizon && !mustTickPeripheralsNow())
        batchPeripheralCycles(cost);
    else
        tickInstructionCycles(cost);
    m_cycles += cost;
}

// The instruction of a step in step-fast mode with what belongs to it: the legacy latch
// before it, the instruction count and the stub peripherals after it.
template <bool Plain>
[[gnu::always_inline]] inline void H8S2350Emulator::runStepInstruction() {
    if (legacyInterruptLatched()) acceptLegacyLatch();
    instructionStartPC = pc;
    runFastInstruction<Plain>();
    ++instructionCount;
    if (cyclesPerStubStep > 1) tickStubPeripherals();
}
