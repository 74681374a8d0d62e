// The slow execution path: the instruction of the fast path, with the probes of the
// diagnostic switches, halts on PCs that cannot hold code, the legacy cycle accounting,
// the bus census, and always through the general executor.
#include <cstdio>

#include "core/board/peripheral_timing.h"
#include "core/h8s/diag/cpu_diagnostic_switches.h"
#include "core/h8s/execution_counters.h"
#include "core/h8s/diag/forensics_state.h"
#include "core/h8s/h8s2350_emulator.h"

using namespace mcu;

// Runs the instruction at pc in a fixed order: reports and halts, decode, handler, then cost. ipc
// keeps the instruction's own address throughout, because pc is moved on before the handler runs.
// What the handler adds to m_cycles is measured on its own and, outside legacy accounting,
// replaced by the computed cost.
void H8S2350Emulator::executeInstructionChecked() {
    const cpu_switches::Settings& s = cpu_switches::settings();
    cpu_exec::Counters& counters = cpu_exec::counters();
    const uint32_t ipc = pc;
    const uint32_t p24 = ipc & 0xFFFFFF;

    if (s.pcRing) recordPcRing();

    // Only reports, once per emulator; the halts further down decide whether execution stops. The
    // test uses the low 24 bits, so a PC of 0xFFF80000 is judged as 0xF80000.
    if (!pcOffMapReported && ((p24 >= 0x100000 && p24 <= 0x3FFFFF) || (p24 >= 0x480000 && p24 <= 0xFFF3FF))) {
        pcOffMapReported = true;
        std::fprintf(stderr,
                     "[PC-OFFMAP] FIRST instruction fetch from an address this board does not decode: PC=0x%06X "
                     "SP=0x%06X CCR=0x%02X EXR=0x%04X. Valid code memory is flash 0x000000-0x0FFFFF, DRAM "
                     "0x400000-0x47FFFF, on-chip RAM 0xFFF400-0xFFFFFF. The ring below ends one instruction BEFORE "
                     "this, so the last on-map line is the instruction that computed the bad target.\n",
                     p24, er[7] & 0xFFFFFF, ccr, exr);
        dumpPcRing("PC-OFFMAP");
    }

    const uint32_t sp24 = er[7] & 0xFFFFFF;
    // SP exactly at 0xFFFC00 is an empty stack and passes; 0xFFFC04 is reported as 4 bytes above
    // the base.
    if (sp24 >= 0xFFFC01 && sp24 <= 0xFFFE3F && !counters.checkedSpUnderflowReported) {
        counters.checkedSpUnderflowReported = true;
        std::printf(
            "[SP-UNDERFLOW] SP=0x%06X is %u bytes ABOVE the firmware's own stack base 0xFFFC00, at PC=0x%06X. "
            "The stack has been popped more than it was pushed.\n",
            sp24, sp24 - 0xFFFC00, ipc);
        dumpPcRing("SP-UNDERFLOW");
    }

    if (s.anyTrace) runTraceProbesBeforeDecode();
    // Counted before the halts, so an attempt that stops at PC 0 raises this counter but not
    // realInstructions or totalInstructions.
    ++counters.instructionsExecuted;
    if (s.anyTrace) runTraceProbes();

    if (ipc == 0) {
        dumpPcRing("PC=0 (treated as idle)");
        halted = true;
        return;
    }
    if (ipc <= 0x0003FF) {
        std::fprintf(stderr, "[VEC-HALT] PC in vector table (0x%06X) not executable! Halting.\n", ipc);
        dumpPcRing("VEC-HALT");
        halted = true;
        return;
    }
    // This test needs the unmasked ipc: the one range accepted above 24 bits is
    // 0xFFF80000-0xFFF81FFF.
    if (ipc > 0xFFFFFF && !(ipc >= 0xFFF80000 && ipc <= 0xFFF81FFF)) {
        std::printf("[DEBUG] HALTING CPU: PC (0x%06X) points to invalid memory!\n", ipc);
        halted = true;
        return;
    }

    periph_timing::peripheralPhase = "decode";
    const DecodedInstruction& d = lookupDecodeCache(ipc);
    periph_timing::peripheralPhase = "pre-exec";

    if (!d.hasValidSize()) {
        std::printf("[SIZE-ERROR] PC=0x%06X opcode=0x%02X invalid size=%d\n", ipc, d.opcode, d.size);
        return;
    }

    ++realInstructions;
    ++totalInstructions;
    // The fall-through address must be in place before runDecoded, which may replace it. The mask
    // wraps it: 4 bytes at 0xFFFFFE lead to 0x000002.
    pc = (ipc + d.size) & 0xFFFFFF;
    spWrittenFlags[0] = spWrittenFlags[1] = false;

    if (!quietBoot) {
        const uint8_t b0 = fetchByte(ipc), b1 = fetchByte(ipc + 1), b2 = fetchByte(ipc + 2), b3 = fetchByte(ipc + 3);
        std::printf("[RAW-FETCH] PC=0x%06X RAW16=0x%04X RAW32=0x%08X\n", ipc, (b0 << 8) | b1,
                    (static_cast<uint32_t>(b0) << 24) | (b1 << 16) | (b2 << 8) | b3);
    }

    if (ipc & 1) {
        std::fprintf(stderr, "[ODD-PC] PC=0x%06X  SP=0x%06X CCR=0x%02X EXR=0x%04X\n", ipc, sp24, ccr, exr);
        std::fprintf(stderr, "[ODD-PC] Last 10 PCs:\n");
        for (int age = 0; age < 10; ++age) {
            // recentIndex is the next slot to write, so age 0 is the newest entry; at index 0 the
            // mask turns -1 into the last slot, which needs kRecentSlots to be a power of two. A
            // zero pc marks an unused slot, since this path halts at PC 0 before recording it.
            const RecentInstruction& r = recentInstructions[(recentIndex - 1 - age) & (kRecentSlots - 1)];
            if (r.pc) std::fprintf(stderr, "  [%d] PC=0x%06X opcode=0x%04X size=%u\n", age, r.pc, r.opcode, r.size);
        }
        dumpPcRing("ODD-PC");
        halted = true;
        return;
    }

    RecentInstruction& recent = recentInstructions[recentIndex];
    // Opcode and size stay 0 until the handler has returned, so a dump made while it runs already
    // shows this PC. The reference keeps naming this slot after recentIndex moves on.
    recent = RecentInstruction{ipc, 0, 0};
    recentIndex = (recentIndex + 1) & (kRecentSlots - 1);
    countOpHistogram(currentFirstByte);

    periph_timing::peripheralPhase = "exec";
    const uint64_t start = m_cycles;
    // The window encloses just the coverage record and the handler, so it must be closed before
    // later work touches memory.
    openInstructionWindow(ipc, d.size, currentBytes, s.busDataMode != BusDataMode::Off, s.fetchWindowOff);
    if (s.opCoverage) recordOpCoverage(ipc, currentBytes, d.size);

    const uint32_t spBefore = er[7] & 0xFFFFFF, er7Before = er[7];
    if (s.firstFault) spWrittenFlags[0] = spWrittenFlags[1] = false;
    const ExecResult result = runDecoded(d, ipc);

    closeInstructionWindow();
    const uint32_t handlerCycles = static_cast<uint32_t>(m_cycles - start);
    periph_timing::peripheralPhase = "post-exec";
    recent.opcode = d.opcode;
    recent.size = d.size;

    if (!counters.probeA9bcShown && pc >= 0x00A9BC && pc <= 0x00AA10) {
        counters.probeA9bcShown = true;
        std::fprintf(stderr, "[A9BC-LOOP] First entry PC=0x%06X ER2=0x%08X\n", pc, er[2]);
    }
    const bool inShiftGroup = shiftGroup(d.opcode);
    // A shift always falls through: whatever pc its handler left is put back to ipc plus the size.
    if (inShiftGroup && pc != ((ipc + d.size) & 0xFFFFFF)) pc = (ipc + d.size) & 0xFFFFFF;

    if (s.firstFault) {
        recordFirstFault(makeFirstFaultRecord(ipc, spBefore, er7Before, d.opcode, d.size));
        counters.firstFaultReported = forensics->firstFaultReported;
    }
    lastWrite.valid = false;
    // After a reported first fault the step ends here: no cost is added, nothing is ticked, and
    // the handler's own cycles stay in m_cycles.
    if (counters.firstFaultReported) return;

    uint32_t base = result.cycles ? result.cycles : static_cast<uint32_t>(d.cycles);
    // Shift handlers are charged by what they added to m_cycles. If one adds 2 from 1000, the
    // normal mode rewinds to 1000 and charges base 2; legacy mode keeps 1002 and so needs base 0,
    // or the 2 would count twice.
    if (inShiftGroup) base = s.cycleLegacy ? 0 : handlerCycles;

    int extra;
    // Off charges the legacy fetch cost and Full the bus cost, with a shortcut for plain
    // sequential fetches. The remaining modes run the bus model but discard its result, so the
    // census leaves the charge at the legacy value.
    switch (s.busDataMode) {
        case BusDataMode::Off: extra = legacyFetchCost(ipc, d.size, currentFirstByte); break;
        case BusDataMode::Full:
            if (p24 < 0xF80000 && plainSequentialFetch(ipc))
                extra = sequentialFetchCost(d.size, currentFirstByte, base);
            else
                extra = instructionBusCost(ipc, d.size, currentFirstByte, base);
            break;
        default:
            (void)instructionBusCost(ipc, d.size, currentFirstByte, base);
            extra = legacyFetchCost(ipc, d.size, currentFirstByte);
            busCensusStep(base, extra);
            break;
    }
    // extra is signed and the unsigned sum wraps, so base 3 with extra -1 gives 2.
    const uint32_t cost = base + static_cast<uint32_t>(extra);

    if (s.cycleAudit) {
        // First byte 0x01 is split by its second byte into rows 0x100-0x1FF: 0x01 0x41 lands in
        // row 0x141. Other first bytes use their own value.
        const uint32_t row = currentFirstByte == 0x01 ? 0x100u + fetchByte(ipc + 1) : currentFirstByte;
        cpu_exec::CycleAuditRow& a = cpu_exec::cycleAudit()[row];
        ++a.instructions;
        a.handlerStates += handlerCycles;
        a.chargedStates += cost;
    }
    // Drops the handler's cycles before cost is charged. tickInstructionCycles therefore runs with
    // m_cycles at the instruction's start, and cost is added only after it.
    if (!s.cycleLegacy) m_cycles = start;
    tickInstructionCycles(cost);
    periph_timing::peripheralPhase = "cpu";
    m_cycles += cost;
    if (s.bootDebug) updateBootPhase();

    if (traceCpuAlways && !quietBoot)
        std::printf("PC: 0x%x insn: %s cycles: %u\n", ipc, d.mnemonic ? d.mnemonic : "", cost);
}
