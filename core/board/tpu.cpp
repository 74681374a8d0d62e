// TPU channels 1, 2 and 4: prescalers, compare match A/B, overflow and underflow, their
// flags and interrupts, the register access and the next-event distance for the batching.
#include <algorithm>
#include <cstdio>
#include <limits>

#include "core/h8s/cpu_switches.h"
#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/switches.h"

using namespace mcu;

namespace {

// Channel order of the tpu[] array: 1, 2, 4.
constexpr uint8_t kCstBit[3] = {0x02, 0x04, 0x10};
constexpr uint32_t kVecA[3] = {40, 44, 56};
constexpr uint32_t kVecB[3] = {41, 45, 57};
constexpr uint32_t kVecOvf[3] = {42, 46, 58};
// Channel 1 is counted only upwards here, so its 0 is a filler that is not raised.
constexpr uint32_t kVecUnf[3] = {0, 47, 59};
// Prescaler shift by TPSC, -1 = the channel does not count.
constexpr int kShift[3][8] = {
    {0, 2, 4, 6, -1, -1, 8, -1},
    {0, 2, 4, 6, -1, -1, -1, 10},
    {0, 2, 4, 6, -1, -1, 10, -1},
};

// Each TIER enable bit sits at the position of its TSR flag. TCFD is the direction: set means
// counting up.
constexpr uint8_t TGFA = 0x01, TGFB = 0x02, TCFV = 0x10, TCFU = 0x20, TCFD = 0x80;
constexpr uint8_t TGIEA = 0x01, TGIEB = 0x02, TCIEV = 0x10, TCIEU = 0x20;

// With this on, each tpuTick advances the timers by one cycle, whatever number it was given. The
// switch is read once, at the first call.
bool tpgTickOne() {
    static const bool on = EnvSwitch("VQ4K_TPGTICK").startsWith('i');
    return on;
}
bool eprobeOn() {
    static const bool on = [] {
        const EnvSwitch s("VQ4K_EPROBE");
        return s.nonEmpty() && !s.equals("0");
    }();
    return on;
}
bool tpu4LogOn() {
    static const bool on = EnvSwitch("VQ4K_TPU4LOG").isSet();
    return on;
}
// 0 off (unset or "off"), 1 exactly "irq", 2 full (anything else); the mode line is
// printed when the switch is first read.
int tpu2Mode() {
    static const int mode = [] {
        const EnvSwitch s("VQ4K_TPU2");
        const int m = !s.isSet() || s.equals("off") ? 0 : s.equals("irq") ? 1 : 2;
        static const char* const kText[3] = {"off - no timer interrupt",
                                             "irq - TGI2A only, no writes into firmware state",
                                             "full - TGI2A + counter poke + saved-CCR write"};
        std::printf("[TPU2-MODE] %s%s\n", kText[m], s.isSet() ? "" : "  (default, VQ4K_TPU2 unset)");
        return m;
    }();
    return mode;
}

// Indexed by register offset, row 0 for channel 2 and row 1 for channel 4. The null entry is not
// reached, since channelOf refuses offset 3.
const char* const kRegNames[2][12] = {
    {"TCR2", "TMDR2", "TIOR2", nullptr, "TIER2", "TSR2", "TCNT2H", "TCNT2L", "TGR2AH", "TGR2AL", "TGR2BH", "TGR2BL"},
    {"TCR4", "TMDR4", "TIOR4", nullptr, "TIER4", "TSR4", "TCNT4H", "TCNT4L", "TGR4AH", "TGR4AL", "TGR4BH", "TGR4BL"},
};

// Channel index and register offset of a channel register address, or -1.
int channelOf(uint32_t a16, uint32_t& offset) {
    uint32_t base = 0;
    int ch = -1;
    if (a16 >= 0xFFE0 && a16 <= 0xFFEB)
        ch = 0, base = 0xFFE0;
    else if (a16 >= 0xFFF0 && a16 <= 0xFFFB)
        ch = 1, base = 0xFFF0;
    else if (a16 >= 0xFE90 && a16 <= 0xFE9B)
        ch = 2, base = 0xFE90;
    if (ch < 0) return -1;
    offset = a16 - base;
    return offset == 3 ? -1 : ch;  // the reserved byte inside each block
}

// Takes offsets 6 to 11 only; the callers handle the byte registers below 6 first.
uint16_t* wordOf(TpuChannel& c, uint32_t offset) {
    if (offset < 8) return &c.tcnt;
    return offset < 10 ? &c.tgra : &c.tgrb;
}

}  // namespace

void H8S2350Emulator::tpuResetRegisters() {
    for (TpuChannel& c : tpu) c = TpuChannel{};
    tstr = 0;
    tsyr = 0;
    tpuCycleCount = 0;
    // A plan left over from cycle 0 would otherwise still pass the cycle check in
    // tpuCyclesToNextEvent.
    tpuPlan.known = false;
}

void H8S2350Emulator::resetTpuChannels() { tpuResetRegisters(); }

bool H8S2350Emulator::tpuReadRegister(uint32_t a16, uint8_t& value) const {
    if (a16 == 0xFFC0) return value = tstr, true;
    if (a16 == 0xFFC1) return value = tsyr, true;
    uint32_t offset = 0;
    const int ch = channelOf(a16, offset);
    if (ch < 0) return false;
    const TpuChannel& c = tpu[ch];
    switch (offset) {
        case 0: value = c.tcr; break;
        case 1: value = c.tmdr; break;
        case 2: value = c.tior; break;
        case 4: value = c.tier; break;
        case 5: value = c.tsr; break;
        default: {
            const uint16_t w = *wordOf(const_cast<TpuChannel&>(c), offset);
            value = (offset & 1) ? static_cast<uint8_t>(w) : static_cast<uint8_t>(w >> 8);
        }
    }
    return true;
}

bool H8S2350Emulator::tpuWriteRegister(uint32_t a16, uint8_t value) {
    static int loggedCh2 = 0, loggedCh4 = 0;
    const double t = static_cast<double>(tpuCycleCount) / mcuClockHz;
    auto log = [&](int& count, const char* name) {
        if (count >= 64) return;
        ++count;
        std::printf("[TPG-WRITE] %-7s (0x%04X) = 0x%02X at PC=0x%06X t=%.4f\n", name, a16, value, instructionStartPC,
                    t);
    };
    if (a16 == 0xFFC0) {
        tpuPlan.known = false;
        log(loggedCh2, "TSTR");
        const uint8_t old = tstr;
        tstr = value;
        if ((old ^ value) & 0x14)
            std::printf("[TPG] TSTR write: 0x%02X -> 0x%02X (ch2 %s, ch4 %s) PC=0x%06X\n", old, value,
                        (value & 0x04) ? "ON" : "off", (value & 0x10) ? "ON" : "off", instructionStartPC);
        return true;
    }
    if (a16 == 0xFFC1) {
        tpuPlan.known = false;
        log(loggedCh2, "TSYR");
        tsyr = value;
        return true;
    }
    uint32_t offset = 0;
    const int ch = channelOf(a16, offset);
    if (ch < 0) return false;
    // A write to the counter, a compare register or TCR can move the next event, so the cached
    // plan is dropped. Otherwise tpuTick could take its short path straight past a match.
    tpuPlan.known = false;
    if (ch == 1) log(loggedCh2, kRegNames[0][offset]);
    if (ch == 2) log(loggedCh4, kRegNames[1][offset]);
    TpuChannel& c = tpu[ch];
    const bool masked = ch == 0;  // channel 1 applies its register masks
    switch (offset) {
        case 0: c.tcr = masked ? (value & 0x7F) : value; break;
        case 1: c.tmdr = masked ? (value | 0xC0) : value; break;
        case 2: c.tior = value; break;
        case 4: c.tier = masked ? (value | 0x40) : value; break;
        case 5:
            // On channel 1 a write can only clear flags: a 1 bit leaves its flag as it is, and
            // bits 6 and 7 do not change. TSR 0x11 written with 0xFE becomes 0x10.
            if (masked)
                c.tsr = static_cast<uint8_t>(c.tsr & (value | 0xC0));
            else  // TCFD (bit 7) is read-only: a write never turns the count direction
                c.tsr = static_cast<uint8_t>((value & ~TCFD) | (c.tsr & TCFD));
            break;
        default: {
            // Each byte takes effect at once and the other half is kept: 0x56 written to the high
            // byte of 0x1234 gives 0x5634.
            uint16_t& w = *wordOf(c, offset);
            w = (offset & 1) ? static_cast<uint16_t>((w & 0xFF00) | value)
                             : static_cast<uint16_t>((w & 0x00FF) | (value << 8));
        }
    }
    return true;
}

namespace {

constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

// The counter value that clears the counting-up channel (CCLR 01: TGRA, 10: TGRB), or -1.
int32_t clearValue(const TpuChannel& c) {
    const uint8_t cclr = (c.tcr >> 5) & 3;
    if (cclr == 1) return c.tgra;
    if (cclr == 2) return c.tgrb;
    return -1;
}

// Counting up with a clear value C, TCNT runs t, t + 1, ..., C, 0, 1, ..., C, 0, ...: it
// holds C for one count and is cleared by the next, so one period is C + 1 counts. From a
// TCNT above C it first runs up to 0xFFFF and overflows to 0.
uint16_t advanceUp(uint16_t t, uint64_t n, int32_t clear) {
    if (clear < 0) return static_cast<uint16_t>(t + n);
    const uint64_t period = static_cast<uint64_t>(clear) + 1;
    // (a division only where the count passes C: most advances stay short of it)
    if (t <= clear) return static_cast<uint16_t>(t + n < period ? t + n : (t + n) % period);
    // From 0xFFFE with C = 4, two counts reach 0; of eight counts six are left, and 6 % 5 gives 1.
    const uint64_t toWrap = 0x10000u - t;
    if (n < toWrap) return static_cast<uint16_t>(t + n);
    return static_cast<uint16_t>(n - toWrap < period ? n - toWrap : (n - toWrap) % period);
}

// Counts from t until TCNT next equals v (at least 1), counting up.
uint64_t distanceUp(uint16_t t, uint16_t v, int32_t clear) {
    if (clear < 0) {
        // The 16-bit difference takes care of the wrap; a counter already on v needs a full round
        // of 0x10000 counts to meet it again.
        const uint32_t d = static_cast<uint16_t>(v - t);
        return d == 0 ? 0x10000 : d;
    }
    const uint32_t c = static_cast<uint32_t>(clear);
    if (t <= c) {
        if (v > c) return kNever;
        // Once at or past v, the way leads through C and the clear: from 3 to 1 with C = 4 it is
        // (4 - 3) + 1 + 1 = 3 counts.
        return v > t ? v - t : (c - t) + 1 + v;
    }
    if (v > t) return v - t;
    if (v > c) return kNever;  // after the overflow the counter stays within 0..C
    return (0x10000u - t) + v;
}

// Counts from t until the counter passes 0xFFFF to 0, counting up.
uint64_t distanceToOverflow(uint16_t t, int32_t clear) {
    // At or below C the clear comes before 0xFFFF, so no overflow occurs. C = 0xFFFF is the
    // exception, because there the clear and the overflow are the same count.
    if (clear >= 0 && clear != 0xFFFF && t <= clear) return kNever;
    return 0x10000u - t;
}

uint64_t downDistance(uint16_t t, uint16_t v) {
    const uint32_t d = static_cast<uint16_t>(t - v);
    return d == 0 ? 0x10000 : d;
}

// Counts until the channel's next compare match, overflow or underflow.
uint64_t ticksToEvent(const TpuChannel& c, bool up) {
    // The result is finite in both directions: counting up, a clear register is itself reached,
    // and without one the overflow is. tpuCyclesToNextEvent relies on this when it multiplies by
    // the prescaler.
    if (up) {
        const int32_t clear = clearValue(c);
        return std::min(
            {distanceToOverflow(c.tcnt, clear), distanceUp(c.tcnt, c.tgra, clear), distanceUp(c.tcnt, c.tgrb, clear)});
    }
    // An underflow is the step from 0 to 0xFFFF, so from 2 it takes three counts.
    return std::min({uint64_t{c.tcnt} + 1, downDistance(c.tcnt, c.tgra), downDistance(c.tcnt, c.tgrb)});
}

}  // namespace

// Advances the started channels by the cycles passed. If no event falls within them, tpuCount
// moves the counters in one step; otherwise each channel is taken from event to event, so that the
// flags and interrupts on the way are set even when one call spans several matches.
void H8S2350Emulator::tpuTick(uint32_t cycles) {
    const uint32_t a = tpgTickOne() ? 1 : cycles;
    if (eprobeOn() && (tstr != tpuProbeTstr || tpu[1].tier != tpuProbeTier2)) {
        static int shown = 0;
        if (shown < 10) {
            ++shown;
            std::printf("[TPG-CFG] insn=%llu cntr=%llu tstr=%02X tier2=%02X tcnt2=%04X tgr2a=%04X tcr2=%02X\n",
                        static_cast<unsigned long long>(instructionCount), static_cast<unsigned long long>(m_cycles),
                        tstr, tpu[1].tier, tpu[1].tcnt, tpu[1].tgra, tpu[1].tcr);
        }
        tpuProbeTstr = tstr;
        tpuProbeTier2 = tpu[1].tier;
    }
    // The test is strict because an event on the very last cycle has to go through the loop below.
    // The call also fills the plan that tpuCount reads.
    if (a < tpuCyclesToNextEvent()) {
        // Short of the next event (the plan is known now).
        tpuCount(a);
        if (pendingCount != 0) irqRequestService();
        return;
    }
    tpuPlan.known = false;
    const uint32_t old = tpuCycleCount;
    const uint64_t now = uint64_t{old} + a;
    // Cutting to 32 bits keeps the prescaler phase, as 2^32 is a multiple of every prescaler
    // period used.
    tpuCycleCount = static_cast<uint32_t>(now);

    for (int ch = 0; ch < 3; ++ch) {
        if (!(tstr & kCstBit[ch])) continue;
        TpuChannel& c = tpu[ch];
        const int s = kShift[ch][c.tcr & 7];
        if (s < 0) continue;
        // Counts fall where the cycle number reaches a multiple of 1 << s. With s = 2, going from
        // 6 to 13 passes 8 and 12: 3 - 1 = 2 counts.
        uint64_t ticks = (now >> s) - (uint64_t{old} >> s);
        while (ticks > 0) {
            // Channel 1 always counts up; channels 2 and 4 follow TCFD at each event.
            const bool up = ch == 0 || (c.tsr & TCFD);
            const uint64_t d = ticksToEvent(c, up);
            if (ticks < d) {
                c.tcnt = up ? advanceUp(c.tcnt, ticks, clearValue(c)) : static_cast<uint16_t>(c.tcnt - ticks);
                break;
            }
            ticks -= d;
            // Up to the count before the event, then the event count itself.
            if (up) {
                const int32_t clear = clearValue(c);
                // The last count is made separately because the value before it tells an overflow
                // from a clear: both end on 0, but a clear at a value below 0xFFFF does not set
                // TCFV.
                const uint16_t before = advanceUp(c.tcnt, d - 1, clear);
                c.tcnt = advanceUp(before, 1, clear);
                if (before == 0xFFFF && c.tcnt == 0) {
                    c.tsr |= TCFV;
                    if (c.tier & TCIEV) irqRaise(kVecOvf[ch]);
                }
            } else {
                const uint16_t before = static_cast<uint16_t>(c.tcnt - (d - 1));
                c.tcnt = static_cast<uint16_t>(before - 1);
                if (before == 0) {
                    c.tsr |= TCFU;
                    if (c.tier & TCIEU) irqRaise(kVecUnf[ch]);
                }
            }
            const uint8_t cclr = (c.tcr >> 5) & 3;
            if (c.tcnt == c.tgra) {
                c.tsr |= TGFA;
                if (c.tier & TGIEA) irqRaise(kVecA[ch]);
                if (ch == 2 && tpu4LogOn() && (tpu4MatchCount++ % 16) == 0)
                    std::printf("[TPU4] TGRA match #%llu t=%.4f tgr4a=%04X tier4=%02X tsr4=%02X tcr4=%02X\n",
                                static_cast<unsigned long long>(tpu4MatchCount),
                                static_cast<double>(tpuCycleCount) / mcuClockHz, c.tgra, c.tier, c.tsr, c.tcr);
                // Counting down, the clear is made at the match itself. Counting up, the counter
                // stays on the value and advanceUp clears it with the next count.
                if (!up && cclr == 1) c.tcnt = 0;
            }
            if (c.tcnt == c.tgrb) {
                c.tsr |= TGFB;
                if (c.tier & TGIEB) irqRaise(kVecB[ch]);
                if (!up && cclr == 2) c.tcnt = 0;
            }
        }
    }
    if (pendingCount != 0) irqRequestService();
}

// Needs a known plan and fewer cycles than plan.cyclesLeft, as tpuTick checks. With more, matches
// would pass without their flags and cyclesLeft would wrap below zero.
void H8S2350Emulator::tpuCount(uint32_t a) {
    // Each counting channel only moves on: up (through a clear that matches nothing) or down.
    TpuEventPlan& plan = tpuPlan;
    const uint32_t old = tpuCycleCount;
    const uint64_t now = uint64_t{old} + a;
    tpuCycleCount = static_cast<uint32_t>(now);
    for (uint32_t i = 0; i < plan.counting; ++i) {
        TpuChannel& c = tpu[plan.channel[i]];
        const uint32_t s = plan.shift[i];
        const uint64_t ticks = (now >> s) - (uint64_t{old} >> s);
        if (ticks == 0) continue;
        c.tcnt = plan.up[i] ? advanceUp(c.tcnt, ticks, clearValue(c)) : static_cast<uint16_t>(c.tcnt - ticks);
    }
    plan.from = tpuCycleCount;
    if (plan.counting != 0) plan.cyclesLeft -= a;  // (with none counting, no event ever comes)
}

// Takes off cycles that the timers have not counted yet: 100 left with 30 owed gives 70. The query
// comes first because it refreshes the plan's counting field, and owed must not exceed the
// distance.
uint64_t H8S2350Emulator::tpuCyclesToNextEventAfter(uint32_t owed) const {
    const uint64_t left = tpuCyclesToNextEvent();
    return owed == 0 || tpuPlan.counting == 0 ? left : left - owed;
}

uint64_t H8S2350Emulator::tpuCyclesToNextEvent() const {
    TpuEventPlan& plan = tpuPlan;
    // The plan is a cache that holds for one value of the cycle count; tpuCount moves both on
    // together, so a run of short ticks needs no new search.
    if (plan.known && plan.from == tpuCycleCount) return plan.cyclesLeft;
    uint64_t best = kNever;
    uint8_t n = 0;
    for (int ch = 0; ch < 3; ++ch) {
        if (!(tstr & kCstBit[ch])) continue;
        const TpuChannel& c = tpu[ch];
        const int s = kShift[ch][c.tcr & 7];
        if (s < 0) continue;
        const bool up = ch == 0 || (c.tsr & TCFD);
        const uint64_t t = ticksToEvent(c, up);
        const uint64_t p = uint64_t{1} << s;
        // The cycles already spent in the current prescaler period are taken off. At cycle 6 with
        // p = 4, three counts are 12 - 2 = 10 cycles away, at cycle 16.
        best = std::min(best, t * p - (tpuCycleCount & (p - 1)));
        plan.channel[n] = static_cast<uint8_t>(ch);
        plan.shift[n] = static_cast<uint8_t>(s);
        plan.up[n] = up;
        ++n;
    }
    plan.counting = n;
    plan.cyclesLeft = best;
    plan.from = tpuCycleCount;
    plan.known = true;
    return best;
}

void H8S2350Emulator::tpu2Fabrication(uint32_t cycles) {
    const int mode = tpu2Mode();
    if (mode == 0) return;
    tpu2FireCycles += cycles;
    if (tpu2FireCycles < 20000) return;
    // Starting again from 0 drops any excess over 20000, and a try refused below waits for another
    // full 20000 cycles.
    tpu2FireCycles = 0;
    if (!tpu2Armed || !interruptsUnmasked() || inService) return;
    if ((pc >= 0x41F0 && pc <= 0x4300) || pc < 0x1000) return;
    std::printf("[TPU2] Firing TGI2A IRQ 44 (pc=0x%06X, in_isr=%d, m_irq_in_service=%d, mode=%s)\n", pc, 0, 0,
                mode == 1 ? "irq" : "full");
    if (mode == 2) {
        const uint32_t at = 0xFFF606 - 0xFFF400;
        const uint16_t count = static_cast<uint16_t>((onchip_ram[at] << 8) | onchip_ram[at + 1]);
        // A counter at 0 is left alone, since taking one off would wrap it to 0xFFFF; only the
        // interrupt is raised.
        if (count == 0) {
            irqRaise(44);
            irqRequestService();
            return;
        }
        if (count == 1 && lastExceptionFrameSp != 0) {
            // With SYSCR bit 5 set the saved CCR lies two bytes further into the frame. Bit 0 of
            // the CCR is the carry flag, and the other saved bits are kept.
            const uint32_t frameCcr = lastExceptionFrameSp + ((syscr & 0x20) ? 2 : 0);
            writeByte(stackPhys(frameCcr), static_cast<uint8_t>(readByte(stackPhys(frameCcr)) | 0x01));
            std::printf("[TPU2-HACK] Counter will reach 0 -> SET C FLAG in saved CCR at 0x%06X\n", frameCcr);
        }
        const uint16_t next = static_cast<uint16_t>(count - 1);
        onchip_ram[at] = static_cast<uint8_t>(next >> 8);
        onchip_ram[at + 1] = static_cast<uint8_t>(next);
        std::printf("[TPU2-HACK] Decrement counter at 0xFFF606: %d -> %d\n", count, next);
    }
    irqRaise(44);
    irqRequestService();
}
