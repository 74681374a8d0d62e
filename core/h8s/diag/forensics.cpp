// Stack and control-flow forensics: the shadow call stack, the dumps of the stack-store log
// and of the stack around SP, the first-fault recorder, the boot-phase tracker and the SP
// change trace line.
#include <cstdio>

#include "core/h8s/diag/forensics_state.h"
#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/switches.h"

using namespace mcu;

namespace {

// Keeps a second account of calls, SP changes and boot progress beside the emulated machine, and
// prints where the two differ. Calls push their return address on a shadow stack that returns are
// checked against. For the first-fault search, a record made after an instruction goes into a
// ring, and the first one that qualifies prints the ring's surroundings and halts the machine. The
// boot tracker moves the phase forward from PC, SP, cycles and the interrupt mask, and the fault
// search stays quiet while the phase is reset entry. Per-machine state sits in forensics; some
// tracker values are shared by the process.
constexpr uint32_t kAliasLow = 0xFFF80000u;
constexpr uint32_t kAliasHigh = 0xFFF81FFFu;

// Spans 0x2000 bytes, 8 KB, and expects full 32-bit addresses: 0xFFF80010 is inside, but its
// 24-bit form 0xF80010 is not. Test before masking an address.
bool inAliasWindow(uint32_t a) { return a >= kAliasLow && a <= kAliasHigh; }

// Boot tracker values shared by every machine of the process.
struct BootTrackerProcess {
    uint32_t lastSp = 0;
    // Cycle at which updateBootPhase last saw SP change; the wait for stable idle is measured from
    // here.
    uint64_t lastSpChange = 0;
    bool stableIdleReported = false;
    int periodic = -1;  // unread, 0 off, 1 on
};

BootTrackerProcess& bootProcess() {
    static BootTrackerProcess p;
    return p;
}

// Keeps control bytes out of the dump: 0x41 prints as 'A', 0x0A as a dot.
char printable(uint8_t b) { return (b >= 0x20 && b <= 0x7E) ? static_cast<char>(b) : '.'; }

}  // namespace

// ---------------------------------------------------------------------------- shadow stack

void H8S2350Emulator::shadowPushCall(uint32_t returnPc) {
    // Stored as 24 bits because shadowCheckReturn masks the popped address the same way; unmasked
    // upper bits would show up as mismatches.
    forensics->shadowCallStack.push_back(returnPc & 0xFFFFFF);
    ++forensics->shadowCallDepth;
    std::printf("[SHADOW-CALL] depth=%d ret_pc=0x%06X\n", forensics->shadowCallDepth, returnPc & 0xFFFFFF);
}

// Returns true only when the popped address equals the newest shadow entry. An empty shadow stack
// and a mismatch both print the latest stack stores and return false.
bool H8S2350Emulator::shadowCheckReturn(uint32_t poppedPc) {
    const uint32_t p = poppedPc & 0xFFFFFF;
    // Has to come before back() and pop_back(), which are undefined on an empty vector. The depth
    // stays as it is on this path.
    if (forensics->shadowCallStack.empty()) {
        std::printf("[RTS-ORPHAN] RTS popped=0x%06X but no call on shadow stack (depth=%d)\n", p,
                    forensics->shadowCallDepth);
        std::printf("[PROOF-OF-FAULT] No JSR/BSR preceded this RTS!\n");
        dumpRecentStackStores(16);
        return false;
    }
    const uint32_t e = forensics->shadowCallStack.back();
    // The entry is dropped even when the addresses differ, so one bad return doesn't shift later
    // checks. After calls that push 0x1000 and 0x2000, a return to 0x3000 is a mismatch, and a
    // following return to 0x1000 still matches.
    forensics->shadowCallStack.pop_back();
    --forensics->shadowCallDepth;
    if (p == e) {
        std::printf("[SHADOW-RTS] depth=%d ret_pc=0x%06X OK\n", forensics->shadowCallDepth, p);
        return true;
    }
    std::printf("[RTS-MISMATCH] popped=0x%06X expect=0x%06X depth=%d\n", p, e, forensics->shadowCallDepth);
    std::printf("[PROOF-OF-FAULT] Expected return to 0x%06X but stack contained 0x%06X\n", e, p);
    std::printf("[PROOF-OF-FAULT] Stack corruption detected - showing recent writes:\n");
    dumpRecentStackStores(16);
    return false;
}

void H8S2350Emulator::noteLastWrite(uint32_t address, uint32_t value, uint8_t size) {
    // Each write replaces the one before, so an instruction that writes several times leaves only
    // its last write for the fault record.
    lastWrite = BusWriteRecord{address, value, size, true};
}

uint8_t H8S2350Emulator::classifyAddressRegion(uint32_t address) {
    // Must precede the test against 0xFFFFF, which would otherwise put this window in region 2.
    // For example, 0xF80010 gives 0, 0xFFF404 gives 1, 0x200000 gives 2 and 0x00203A gives 0.
    if (address >= 0xF80000 && address <= 0xF81FFF) return 0;
    if (((address >> 16) & 0xFF) == 0xFF) return 1;
    if (address > 0xFFFFF) return 2;
    return 0;
}

// ---------------------------------------------------------------------------- dumps

void H8S2350Emulator::dumpRecentStackStores(unsigned count) {
    std::printf("\n=== RECENT STACK STORES (last %d) ===\n", static_cast<int>(count));
    for (uint32_t i = 0; i < count; ++i) {
        // Walks the ring from the oldest of the wanted entries to the newest: with 100 stores
        // logged and count 16 it starts at store 84 and ends at 99, each modulo the ring size.
        // Adding the ring size keeps the sum from dropping below zero early on, as long as count
        // is no larger than the ring.
        const StackStoreEntry& e =
            forensics->stackStoreLog[(forensics->stackStoreCount - count + ForensicsState::kStackStoreEntries + i) %
                                     ForensicsState::kStackStoreEntries];
        // Address 0 marks a slot as unused, so such rows are left out and fewer than count lines
        // may print.
        if (e.address == 0) continue;
        // The log keeps the low byte first: bytes 78 56 34 12 print as 0x12345678.
        const uint32_t value = static_cast<uint32_t>(e.value[0]) | (static_cast<uint32_t>(e.value[1]) << 8) |
                               (static_cast<uint32_t>(e.value[2]) << 16) | (static_cast<uint32_t>(e.value[3]) << 24);
        std::printf("[%2d] PC=0x%06X -> addr=0x%06X size=%d value=0x%08X\n", static_cast<int>(i), e.pc, e.address,
                    e.size, value);
    }
    std::printf("=== END STORE LOG ===\n\n");
}

void H8S2350Emulator::dumpStackAroundSp() { dumpStackAroundSp(sp); }

void H8S2350Emulator::dumpStackAroundSp(uint32_t spValue) {
    std::printf("\n=== STACK DUMP AROUND SP=0x%06X ===\n", spValue);
    // Sixteen longs from SP upward, so it shows what is on the stack and nothing below SP.
    for (uint32_t offset = 0; offset < 64; offset += 4) {
        const uint32_t at = (spValue + offset) & 0xFFFFFF;
        const uint32_t p = stackPhys(at);
        // Rows that stackPhys maps outside the window are left out; a stack pointer far off can
        // leave just the heading and the end line.
        if (!inAliasWindow(p)) continue;
        const uint32_t w = readLong(p & 0xFFFFFF);
        std::printf("SP+0x%02X: 0x%06X -> phys=0x%08X = 0x%08X '%c%c%c%c'\n", offset, spValue + offset, p, w,
                    printable(static_cast<uint8_t>(w >> 24)), printable(static_cast<uint8_t>(w >> 16)),
                    printable(static_cast<uint8_t>(w >> 8)), printable(static_cast<uint8_t>(w)));
    }
    std::printf("=== END STACK DUMP ===\n\n");
}

// ---------------------------------------------------------------------------- first fault

bool H8S2350Emulator::firstFaultEnabled() {
    static const bool on = EnvSwitch("VQ4K_FIRSTFAULT").nonEmpty();
    return on;
}

// The "before" values come from the caller and the "after" values from the machine as it is now.
// It must therefore run after the instruction has executed, and before recordFirstFault clears
// lastWrite.
FirstFaultRecord H8S2350Emulator::makeFirstFaultRecord(uint32_t insnPc, uint32_t spBefore, uint32_t er7Before,
                                                       uint8_t opcode, uint8_t length) {
    FirstFaultRecord r;
    r.pc = insnPc;
    r.spBefore = spBefore & 0xFFFFFF;
    r.spAfter = sp & 0xFFFFFF;
    r.er7Before = er7Before;
    r.er7After = er[7];
    if (lastWrite.valid) {
        r.writeAddress = lastWrite.address;
        r.writeValue = lastWrite.value;
        r.writeSize = lastWrite.size;
    }
    // Either sign is enough: the flag catches a write that stored the same value, and the
    // comparison catches a change that set no flag. ER7 is compared at 32 bits, SP at 24.
    r.er7Written = spWrittenFlags[1] || er7Before != er[7];
    r.spWritten = spWrittenFlags[0] || r.spBefore != r.spAfter;
    r.stackWrite = lastWrite.valid && inAliasWindow(lastWrite.address);
    r.opcode = opcode;
    r.length = length;
    r.cycles = m_cycles;
    return r;
}

void H8S2350Emulator::checkFirstFault(const FirstFaultRecord& record) {
    if (forensics->bootPhase == kBootResetEntry) return;
    // A write to R7 or SP is what qualifies a record. stackWrite plays no part in the choice and
    // only appears in the report.
    if (!(record.er7Written || record.spWritten)) return;
    if (forensics->firstFaultReported) return;
    forensics->firstFaultReported = true;
    // recordFirstFault has already moved the index on, so the newest record is one slot back.
    // Adding the size minus one avoids a negative index: index 0 gives the last slot.
    forensics->firstFaultAt =
        (forensics->firstFaultIndex + ForensicsState::kFirstFaultRecords - 1) % ForensicsState::kFirstFaultRecords;
    reportFirstStackCorruption();
}

void H8S2350Emulator::recordFirstFault(const FirstFaultRecord& record) {
    // Recording ends with the first report, which keeps the ring as it was at that moment.
    if (forensics->firstFaultArmed && !forensics->firstFaultReported) {
        forensics->firstFaultTrace[forensics->firstFaultIndex] = record;
        forensics->firstFaultIndex = (forensics->firstFaultIndex + 1) % ForensicsState::kFirstFaultRecords;
        checkFirstFault(record);
    }
    // Cleared whether or not recording is armed, so a write isn't credited to a later instruction
    // that wrote nothing.
    lastWrite.valid = false;
}

void H8S2350Emulator::reportFirstStackCorruption() {
    const int32_t f = forensics->firstFaultAt < 0 ? 0 : forensics->firstFaultAt;
    const FirstFaultRecord& fault = forensics->firstFaultTrace[f];
    std::fprintf(stderr, "\n=== FIRST STACK CORRUPTION DETECTED ===\n");
    std::fprintf(stderr, "Cycle: %llu\n", static_cast<unsigned long long>(fault.cycles));
    std::fprintf(stderr, "Faulting instruction at trace index: %d\n", f);
    // Prints up to 50 slots before the fault and 10 after it, clamped to the array and not
    // wrapped: f = 20 gives slots 0 to 30. Recording stops at the fault, so slots after it hold
    // older records from the previous lap, or nothing.
    const int32_t from = f < 51 ? 0 : f - 50;
    const int32_t to =
        f + 10 > ForensicsState::kFirstFaultRecords - 1 ? ForensicsState::kFirstFaultRecords - 1 : f + 10;
    for (int32_t i = from; i <= to; ++i) {
        const FirstFaultRecord& r = forensics->firstFaultTrace[i];
        // PC 0 marks an empty slot; the fault's own slot prints even then.
        if (r.pc == 0 && i != f) continue;
        std::fprintf(stderr, "[%6d] PC=0x%06X SP=%06X->%06X R7=%06X->%06X op=0x%02X size=%d cyc=%llu%s", i, r.pc,
                     r.spBefore, r.spAfter, r.er7Before & 0xFFFFFF, r.er7After & 0xFFFFFF, r.opcode, r.length,
                     static_cast<unsigned long long>(r.cycles), i == f ? " >>> FAULT <<<" : "");
        if (r.er7Written) std::fprintf(stderr, "           ^ WROTE R7! ");
        if (r.spWritten) std::fprintf(stderr, " ^ WROTE SP! ");
        if (r.stackWrite) std::fprintf(stderr, " ^ STACK WRITE!");
        if (r.writeAddress != 0)
            std::fprintf(stderr, " MEM[0x%06X]=0x%08X sz=%d", r.writeAddress, r.writeValue, r.writeSize);
        std::fprintf(stderr, "\n");
    }
    std::fprintf(stderr, "=== END FIRST FAULT TRACE ===\n\n");
    // Set last, so the whole report is out before the machine is marked as halted.
    halted = true;
}

// ---------------------------------------------------------------------------- boot phases

bool H8S2350Emulator::bootDebugEnabled() {
    // A value of "0" counts as on here, while the periodic lines in updateBootPhase stay off for
    // values that start with '0'.
    static const bool on = EnvSwitch("VQ4K_BOOTDEBUG").nonEmpty();
    return on;
}

const char* H8S2350Emulator::bootPhaseName(int32_t phase) {
    switch (phase) {
        case kBootResetEntry: return "RESET_ENTRY";
        case kBootStackInit: return "STACK_INIT";
        case kBootEarlyInterrupts: return "EARLY_INTERRUPTS";
        case kBootMemoryMapStable: return "MEMORY_MAP_STABLE";
        case kBootPeripheralInit: return "PERIPHERAL_INIT";
        case kBootIdleStable: return "IDLE_STABLE";
        default: return "UNKNOWN";
    }
}

int H8S2350Emulator::bootPhaseForReports() const { return forensics->bootPhase; }

void H8S2350Emulator::recordBootPhase(int32_t phase) {
    // The slot is taken and the index moved on before the fields are filled. When the ring is
    // full, the oldest transition is overwritten.
    BootTransition& t = forensics->bootTransitions[forensics->bootTransitionIndex];
    forensics->bootTransitionIndex = (forensics->bootTransitionIndex + 1) % ForensicsState::kBootTransitions;
    t.cycle = m_cycles;
    t.pc = pc & 0xFFFFFF;
    t.sp = sp & 0xFFFFFF;
    t.vbr = vbr & 0xFFFFFF;
    t.interruptMask = (flags & h8s_flags::I) ? 1 : 0;
    t.phase = phase;
    t.text = "Phase transition";
    std::printf("[BOOT-PHASE] cyc=%llu PC=0x%06X SP=0x%06X VBR=0x%06X I=%d [%s] %s\n",
                static_cast<unsigned long long>(t.cycle), t.pc, t.sp, t.vbr, t.interruptMask, bootPhaseName(phase),
                t.text);
    std::fflush(stdout);
}

void H8S2350Emulator::updateBootPhase() {
    BootTrackerProcess& bp = bootProcess();
    if (bp.periodic < 0) bp.periodic = EnvSwitch("VQ4K_BOOTDEBUG").onUnlessZeroPrefix() ? 1 : 0;
    const uint64_t c = m_cycles;
    const uint32_t pc24 = pc & 0xFFFFFF;
    const uint32_t sp24 = sp & 0xFFFFFF;
    const int iBit = (flags & h8s_flags::I) ? 1 : 0;
    // Prints only when the counter stands exactly on a multiple of 1000. An instruction that steps
    // from 999 to 1001 skips that line.
    if (bp.periodic == 1 && c % 1000 == 0) {
        std::printf("[BOOT-DEBUG] cyc=%llu PC=0x%06X SP=0x%06X VBR=0x%06X I=%d phase=%d (%s)\n",
                    static_cast<unsigned long long>(c), pc24, sp24, vbr & 0xFFFFFF, iBit, forensics->bootPhase,
                    bootPhaseName(forensics->bootPhase));
        std::fflush(stdout);
    }
    int32_t next = forensics->bootPhase;
    // At most one step per call. Phases without a case here, such as reset entry and early
    // interrupts, are left unchanged by this switch.
    switch (forensics->bootPhase) {
        case kBootStackInit:
            if (iBit == 0 && c > 1000) next = kBootEarlyInterrupts;
            break;
        case kBootMemoryMapStable:
            if (pc24 >= 0x2000 && pc24 <= 0x7FFF) next = kBootPeripheralInit;
            break;
        case kBootPeripheralInit:
            // Any change of SP restarts the wait. With the last change at cycle 10000, a PC
            // between 0x8000 and 0x1FFFF leads to stable idle from cycle 12001 on, not at 12000.
            if (sp24 != bp.lastSp) {
                bp.lastSp = sp24;
                bp.lastSpChange = c;
            } else if (c - bp.lastSpChange > 2000 && pc24 >= 0x8000 && pc24 <= 0x1FFFF) {
                next = kBootIdleStable;
            }
            break;
        default: break;
    }
    if (next != forensics->bootPhase) {
        // recordBootPhase gets the new phase as an argument because bootPhase still holds the old
        // one. The phase advances even when transitions aren't recorded.
        if (forensics->recordBootTransitions) recordBootPhase(next);
        forensics->bootPhase = next;
    }
    if (forensics->bootPhase == kBootIdleStable) reportFirstStableIdle();
}

void H8S2350Emulator::reportFirstStableIdle() {
    BootTrackerProcess& bp = bootProcess();
    // The flag belongs to the process, so the banner prints once even though updateBootPhase calls
    // this on each update in stable idle. A second machine in the process doesn't print it again.
    if (forensics->bootPhase != kBootIdleStable || bp.stableIdleReported) return;
    bp.stableIdleReported = true;
    const bool masked = (flags & h8s_flags::I) != 0;
    std::printf("\n=== FIRST STABLE IDLE STATE DETECTED ===\n");
    std::printf("Cycle: %llu\n", static_cast<unsigned long long>(m_cycles));
    std::printf("PC: 0x%06X (in main loop)\n", pc & 0xFFFFFF);
    std::printf("SP: 0x%06X (stable)\n", sp & 0xFFFFFF);
    std::printf("VBR: 0x%06X\n", vbr & 0xFFFFFF);
    std::printf("CCR.I: %d (interrupts %s)\n", masked ? 1 : 0, masked ? "DISABLED" : "ENABLED");
    std::printf("LCD: ON, showing TAVI\n");
    std::printf("=== BOOT COMPLETE ===\n\n");
    std::fflush(stdout);
}

// ---------------------------------------------------------------------------- SP trace line

void H8S2350Emulator::traceSpChange(uint32_t oldSp, uint32_t newSp, const char* writer) {
    if (!debugTrace || oldSp == newSp) return;
    // The unsigned difference is cast to int to get a sign: 0x1000 to 0x0FFC prints as -4, a push
    // of four bytes.
    std::printf("[SP-TRACE] PC=0x%06X %s: SP 0x%06X -> 0x%06X (delta=%+d)\n", pc, writer, oldSp, newSp,
                static_cast<int>(newSp - oldSp));
}
