// The interrupt controller: the pending set, the priority levels of IPRA-IPRK, selection in
// interrupt control modes 0 and 2, and the entry into the handler.
#include <bit>
#include <cstdio>

#include "core/h8s/cpu_switches.h"
#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/switches.h"
#include "core/shared/cpu_recording.h"
#include "core/shared/machine_status.h"

using namespace mcu;

namespace {

// Only the [IRQ-WHY] reports use this vector; selection treats it like the others, at the level in
// the high nibble of IPRK.
constexpr uint32_t kRxi1 = 85;
constexpr uint32_t kNmi = 7;

// One capped "[IRQ-WHY]" line kind: at most 12 per process.
bool whyAdmit(int& count) { return count < 12 ? (++count, true) : false; }

// Each kind of line has its own counter, so a flood of one kind can't use up the allowance of
// another. The counters are process-wide: several emulator objects share them.
int g_whyChosenOther = 0;
int g_whyMasked = 0;
int g_whyNonIpr = 0;
int g_probeRaise = 0;
int g_probeService = 0;

// The switch is evaluated once, on the first call, so a later change of the environment has no
// effect. Unset and "0" both mean off.
bool eprobeOn() {
    static const bool on = [] {
        const EnvSwitch s("VQ4K_EPROBE");
        return s.isSet() && !s.equals("0");
    }();
    return on;
}

}  // namespace

void H8S2350Emulator::recordIrqEvent(uint8_t type, uint32_t vector) {
    if (!cpuRecording || !cpuRecording->isRecording()) return;
    const uint8_t payload = static_cast<uint8_t>(vector);
    cpuRecording->appendEvent(m_cycles, type, &payload, 1);
}

// The range test comes first because it keeps the word index within the four words. Vector 85, for
// example, is bit 21 of word 1.
bool H8S2350Emulator::irqPending(uint32_t vector) const {
    return vector <= 255 && ((pendingVectors[vector >> 6] >> (vector & 63)) & 1) != 0;
}

void H8S2350Emulator::irqRaise(uint32_t vector) {
    if (vector <= 255) {
        // A vector that is already pending is not counted again, which keeps pendingCount equal to
        // the number of set bits. Raising only marks the request; irqTryService decides whether
        // the CPU takes it.
        if (!irqPending(vector)) {
            if (vector == 44 && eprobeOn() && g_probeRaise < 3) {
                ++g_probeRaise;
                std::printf("[T2A-RAISE] insn=%llu cntr=%llu tcnt2=%04X tgr2a=%04X tcr2=%02X ccr=%02X exr=%02X\n",
                            static_cast<unsigned long long>(instructionCount),
                            static_cast<unsigned long long>(m_cycles), tpu[1].tcnt, tpu[1].tgra, tpu[1].tcr,
                            composeCcr(), exr & 0xFF);
            }
            pendingVectors[vector >> 6] |= uint64_t{1} << (vector & 63);
            ++pendingCount;
        }
        if (debugTrace) std::printf("[IRQ] Raised vector %u (0x%02X)\n", vector, vector);
    }
    recordIrqEvent(CpuRecording::IrqRaise, vector);
}

// Clearing a vector that isn't pending leaves the set and the count alone, so the count can't drop
// below zero. The clear event goes to the recording either way.
void H8S2350Emulator::irqClear(uint32_t vector) {
    if (irqPending(vector)) {
        pendingVectors[vector >> 6] &= ~(uint64_t{1} << (vector & 63));
        --pendingCount;
    }
    recordIrqEvent(CpuRecording::IrqClear, vector);
}

bool H8S2350Emulator::interruptsUnmasked() const {
    if (irqHackEnabled()) return (exr & 0x80) == 0;
    if (syscr & 0x20) return (exr & 0x07) < 7;
    return (ccr & 0x80) == 0;
}

// Levels are three bits wide, so the 8 for NMI beats even mask 7. A vector without a priority
// field gets 0, which exceeds no mask and therefore stays pending on the priority path. With IPRK
// = 0x50, vector 85 has level 5.
uint8_t H8S2350Emulator::iprLevelOf(uint32_t vector) const {
    auto hi = [this](int n) { return static_cast<uint8_t>((ipr[n] >> 4) & 7); };
    auto lo = [this](int n) { return static_cast<uint8_t>(ipr[n] & 7); };
    enum { A, B, C, D, E, F, G, H, I, J, K };
    if (vector == kNmi) return 8;
    if (vector == 16) return hi(A);
    if (vector == 17) return lo(A);
    if (vector == 18 || vector == 19) return hi(B);
    if (vector == 20 || vector == 21) return lo(B);
    if (vector == 22 || vector == 23) return hi(C);
    if (vector == 24) return lo(C);
    if (vector == 25) return hi(D);
    if (vector == 26) return lo(D);
    if (vector == 27) return hi(E);
    if (vector == 28) return lo(E);
    if (vector >= 32 && vector <= 37) return hi(F);
    if (vector >= 40 && vector <= 43) return lo(F);
    if (vector >= 44 && vector <= 47) return hi(G);
    if (vector >= 48 && vector <= 53) return lo(G);
    if (vector >= 56 && vector <= 59) return hi(H);
    if (vector >= 60 && vector <= 63) return lo(H);
    if (vector >= 72 && vector <= 75) return hi(J);
    if (vector >= 80 && vector <= 83) return lo(J);
    if (vector >= 84 && vector <= 87) return hi(K);
    return 0;
}

void H8S2350Emulator::irqRequestService() {
    if (ioAccessDepth == 0) irqTryService();
}

void H8S2350Emulator::irqTryService() {
    // This exit also protects the path without priorities, where an empty set would leave chosen
    // at 0 and enter vector 0.
    if (pendingCount == 0) return;
    const bool mode2 = (syscr & 0x20) != 0;
    const bool ipr = iprPriorityEnabled();
    const bool rxi1Pending = irqPending(kRxi1);
    uint32_t chosen = 0;

    if (mode2 && ipr) {
        // Starting at -1 lets a level 0 request be selected too. The scan runs upwards and
        // replaces only on a strictly higher level, so a tie goes to the lower vector: 44 wins
        // over 85 when both have level 5.
        int best = -1;
        int bestVector = -1;
        for (uint32_t w = 0; w < 4; ++w) {
            uint64_t bits = pendingVectors[w];
            while (bits) {
                const uint32_t v = w * 64 + static_cast<uint32_t>(std::countr_zero(bits));
                bits &= bits - 1;
                const int level = iprLevelOf(v);
                if (level > best) {
                    best = level;
                    bestVector = static_cast<int>(v);
                }
            }
        }
        if (bestVector < 0) return;
        const unsigned mask = exr & 7;
        if (rxi1Pending && bestVector != static_cast<int>(kRxi1) && whyAdmit(g_whyChosenOther))
            std::printf("[IRQ-WHY] RXI1 pending but vec %d (level %d) selected, mask %u, PC=0x%06X\n", bestVector, best,
                        mask, pc);
        // The level must exceed the mask: with mask 5, level 5 waits and level 6 enters. A refused
        // request stays in the pending set for a later attempt.
        if (best <= static_cast<int>(mask)) {
            if (rxi1Pending && whyAdmit(g_whyMasked))
                std::printf("[IRQ-WHY] RXI1 pending, best level %d <= mask %u, PC=0x%06X\n", best, mask, pc);
            return;
        }
        chosen = static_cast<uint32_t>(bestVector);
    } else {
        if (rxi1Pending && whyAdmit(g_whyNonIpr))
            std::printf(
                "[IRQ-WHY] RXI1 pending in the non-IPR path (mode2=%d ipr=%d) CCR=%02X in_service=%d "
                "PC=0x%06X\n",
                mode2 ? 1 : 0, ipr ? 1 : 0, composeCcr(), inService ? 1 : 0, pc);
        if (!interruptsUnmasked()) return;
        // Without priorities the lowest pending vector wins, whatever its IPR level.
        for (uint32_t w = 0; w < 4; ++w) {
            if (pendingVectors[w]) {
                chosen = w * 64 + static_cast<uint32_t>(std::countr_zero(pendingVectors[w]));
                break;
            }
        }
    }
    enterInterrupt(chosen);
}

void H8S2350Emulator::enterInterrupt(uint32_t v) {
    if (debugTrace) std::printf("[IRQ] Servicing vector %u (0x%02X) at PC=0x%06X\n", v, v, pc);
    if (v == 44 && eprobeOn() && g_probeService < 3) {
        ++g_probeService;
        std::printf("[T2A-SERVICE] insn=%llu cntr=%llu ccr=%02X exr=%02X pc=0x%06X\n",
                    static_cast<unsigned long long>(instructionCount), static_cast<unsigned long long>(m_cycles),
                    composeCcr(), exr & 0xFF, pc);
    }
    MachineStatus& status = machineStatus();
    status.addServicedInterrupt();
    status.setLastVector(v);
    status.setInterruptTaken(true);

    // Formed in 32 bits: a VBR in the on-chip alias form reads its table through the alias.
    const uint32_t entry = vbr + 4 * v;
    // Table entries are four bytes apart and only the low 24 bits form the address. With VBR 0,
    // vector 85 reads its handler from 0x154.
    const uint32_t handler = readLong(entry) & 0xFFFFFF;
    if (debugTrace) {
        std::printf("[IRQ] Vector at 0x%08X -> handler PC=0x%06X\n", entry, handler);
        std::printf("[IRQ] service vec=0x%02X pc=0x%06X -> handler=0x%06X (ADV24 push)\n", v, pc, handler);
    }

    // The frame must be pushed before CCR, PC and EXR change below, since it holds the interrupted
    // program's values.
    pushExceptionFrame(pc, composeCcr(), static_cast<uint8_t>(exr));
    restoreCcr(static_cast<uint8_t>(composeCcr() | 0x80));
    pc = handler;
    if (iprPriorityEnabled()) {
        // NMI is given 7 here because its selection level 8 would become 0 under the three-bit
        // mask. A level 5 request yields EXR 0x7D, so on the priority path only level 6 and above
        // can interrupt its handler.
        const uint8_t level = v == kNmi ? 7 : iprLevelOf(v);
        exr = static_cast<uint16_t>(0x78 | (level & 7));
    } else {
        // Bit 7 is the one interruptsUnmasked tests under the hack; the mask bits keep their
        // values.
        exr = static_cast<uint16_t>(exr | 0x80);
    }
    // Entry consumes the request. Left pending, the same vector would be a candidate again at the
    // next attempt.
    irqClear(v);
    inService = true;
    if (debugTrace) std::printf("[IRQ] Handler started at PC=0x%06X (interrupts disabled)\n", pc);
}
