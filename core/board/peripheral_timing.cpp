// Peripheral timing: cycles are batched up to the next possible peripheral event (the
// horizon), flushed before every I/O register access, and the stages then run once for
// the whole batch, in a fixed order.
#include "core/board/peripheral_timing.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <limits>

#include "core/board/panel_schedules.h"
#include "core/h8s/h8s2350_emulator.h"
#include "core/h8s/switches.h"

using namespace mcu;

namespace mcu::periph_timing {

const char* peripheralPhase = nullptr;
int horizonReason = kReasonNone;

Statistics makeStatistics() {
    Statistics init;
    init.enabled = EnvSwitch("VQ4K_OPHIST").nonEmpty();
    return init;
}

}  // namespace mcu::periph_timing

namespace {

using namespace periph_timing;

constexpr uint64_t kNoLimit = std::numeric_limits<uint64_t>::max();
// The most cycles the deferred stages are left behind by (their count stays a 32-bit one).
constexpr uint64_t kMaxDeferred = uint64_t{1} << 31;

bool legacyPeripheralsOn() {
    static const bool on = EnvSwitch("VQ4K_LEGACYPERIPH").nonEmpty();
    return on;
}

bool initWatchdogOn() {
    static const bool on = EnvSwitch("VQ4K_INITWDOG").startsWith('1');
    return on;
}

// VQ4K_TPU2 set to any value: its fabrication counts every tick's cycles (set but empty, it
// runs with the batching on), so each tick stays a tick of its own.
bool tpu2SwitchSet() {
    static const bool set = EnvSwitch("VQ4K_TPU2").isSet();
    return set;
}

bool dmaMockOn() {
    static const bool on = [] {
        const EnvSwitch s("VQ4K_DMAMOCK");
        return s.nonEmpty() && !s.equals("0") && !s.equals("off");
    }();
    return on;
}

// Tightens the horizon when the limit is strictly smaller (ties keep the earlier reason).
void tighten(uint64_t& horizon, int& reason, uint64_t limit, int why) {
    if (limit < horizon) {
        horizon = limit;
        reason = why;
    }
}

}  // namespace

bool H8S2350Emulator::peripheralBatchingEnabled() {
    static const bool on = [] {
        const EnvSwitch batch("VQ4K_PERIPHBATCH");
        if (batch.equals("off") || batch.startsWith('0')) return false;
        for (const char* name : {"VQ4K_TPGTICK", "VQ4K_EPROBE", "VQ4K_PANELKEYS", "VQ4K_PANELKNOBS", "VQ4K_LEDDUMP",
                                 "VQ4K_TPU2", "VQ4K_INITWDOG", "VQ4K_DMAMOCK", "VQ4K_LEGACYPERIPH"})
            if (EnvSwitch(name).nonEmpty()) return false;
        return true;
    }();
    return on;
}

void H8S2350Emulator::tickPeripherals(uint32_t a) {
    if (!peripheralBatchingEnabled() || legacyPeripheralAttached()) {
        tickPeripheralsNow(a);
        return;
    }
    Statistics& stats = statistics();
    const bool mustTick = mustTickPeripheralsNow();
    if (stats.enabled) {
        if (a >= peripheralHorizon)
            ++stats.endBudget;
        else if (pendingCount != 0)
            ++stats.endIrqPending;
        else if (mustTick)
            ++stats.endOtherEvent;
    }
    if (a < peripheralHorizon && !mustTick) {
        batchPeripheralCycles(a);
        return;
    }
    const uint32_t held = batchedCycles;
    if (!mustTick && !inPeripheralTick && held <= UINT32_MAX - a && !tpu2SwitchSet()) {
        // The batch ended at the horizon with nothing else due: none of its cycles reached an
        // event, so one pass of the stages takes the batch and these cycles together (see
        // tickStages).
        batchedCycles = 0;
        if (uint64_t{deferredCycles} + held + a < deferredLimit && dmacIdleAtLastTick && dmacBcrl() == 0)
            tickUndeferredStages(held, a);
        else
            tickStages(held, a);
    } else {
        flushPeripheralCycles();
        tickPeripheralsNow(a);
    }
    renewPeripheralHorizon();
}

void H8S2350Emulator::tickInstructionCycles(uint32_t a) {
    // A register access flushed the batch and dropped the horizon: what the access changed
    // is looked at now. While the DMAC is armed its pace counts every tick, so the tick stays.
    // The statistics count every horizon they are given, so with them the tick stays too.
    if (horizonDropped && batchedCycles == 0 && peripheralBatchingEnabled() && !legacyPeripheralAttached() &&
        !mustTickPeripheralsNow() && dmacBcrl() == 0 && !tpu2SwitchSet() && !statistics().enabled) {
        renewPeripheralHorizon();
        if (a < peripheralHorizon) {
            batchPeripheralCycles(a);
            batchTickPoint = m_tickedCycles + batchedCycles;
            ++statistics().tickCalls;  // the tick it stands for
            return;
        }
    }
    tickPeripherals(a);
}

void H8S2350Emulator::renewPeripheralHorizon() {
    horizonDropped = false;
    peripheralHorizon = computePeripheralHorizon();
    Statistics& stats = statistics();
    if (stats.enabled) {
        const int bucket = peripheralHorizon <= 1 ? 0 : std::min(63 - std::countl_zero(peripheralHorizon), 31);
        ++stats.horizonLog2[bucket];
        ++stats.horizonReasons[horizonReason & 31];
    }
    dmacIdleAtLastTick = dmacBcrl() == 0;
}

void H8S2350Emulator::flushPeripheralCycles() {
    if (inPeripheralTick) return;
    // What the access changes may change what the deferred stages wait for: they are not
    // left out again before the horizon is looked at.
    deferredLimit = 0;
    if (batchedCycles != 0 && m_tickedCycles + batchedCycles == batchTickPoint) {
        // The batch is the cycles of one instruction that tickInstructionCycles took in place
        // of its own tick, and nothing came after it: that tick only counted them (nothing was
        // due, no event among them), and here there was no tick. They are counted as it
        // counted them, with no look at what is due now.
        const uint32_t cycles = batchedCycles;
        batchedCycles = 0;
        countStages(cycles);
    }
    if (batchedCycles == 0) {
        catchUpDeferredStages();
        return;
    }
    dmacPaceAccounted = dmacIdleAtLastTick;
    const uint32_t cycles = batchedCycles;
    batchedCycles = 0;
    tickPeripheralsNow(cycles);
    dmacPaceAccounted = false;
}

uint64_t H8S2350Emulator::computePeripheralHorizon() {
    uint64_t horizon = kNoLimit;
    int reason = kReasonNone;
    auto finish = [&](uint64_t h, int r) {
        horizonReason = r;
        return h;
    };
    // The deferred stages' limits are theirs less the cycles they still owe.
    const uint32_t owed = deferredCycles;
    // Serial channels: SCI1 receive, SCI1 transmit, SCI0.
    if (sciHorizon(horizon, reason, owed)) {
        deferredLimit = 0;
        return finish(0, reason);
    }
    const uint64_t serial = horizon;
    if (adcModelEnabled() && adcBusy) tighten(horizon, reason, adcCyclesLeft, kReasonAdc);
    if (dmacBcrl() != 0) tighten(horizon, reason, 64 - std::min<uint32_t>(dmacPaceCycles, 64), kReasonDmacPace);
    const uint64_t timers = tpuCyclesToNextEventAfter(owed);
    if (owed == 0) {
        // Brought up to time: how far they may be left behind from here. The scheduled
        // MIDI-in is read at the first tick that runs them; the panel schedules are applied
        // at every tick, so with them each tick runs every stage.
        deferredLimit =
            midiInScheduleParsed && !panelSchedules().anyConfigured() ? std::min({serial, timers, kMaxDeferred}) : 0;
    }
    if (dspLinkHorizon(horizon, reason)) return finish(0, reason);
    tighten(horizon, reason, timers, kReasonTpu);
    return finish(horizon, reason);
}

void H8S2350Emulator::tickPeripheralsNow(uint32_t a) { tickStages(0, a); }

// One pass of the stages over `held` cycles and then `a` more. The held cycles are a batch that
// reached no event with nothing due, so every stage takes held + a at once and comes out as
// after a pass over each: the countdowns and counters move on by the sum, and what the stages
// do at an event they do in the second pass only. Two stages keep the two parts apart: the
// DSP link, which hands the DSP its cycles in the parts it is given (the held ones come
// first, before any stage can make it catch up), and the DMAC pace, which counts the held
// part on its own unless the batching counted it already.
void H8S2350Emulator::tickStages(uint32_t held, uint32_t a) {
    statistics().tickCalls += ticksStoodFor(held);
    inPeripheralTick = true;
    const uint32_t all = held + a;
    m_tickedCycles += all;
    catchUpDeferredStages();
    deferredLimit = 0;  // looked at again with the horizon

    PanelSchedules& schedules = panelSchedules();
    if (schedules.anyConfigured()) {
        schedules.applySwitchEvents(*this);
        if (schedules.knobsOrLedDumpConfigured()) schedules.applyKnobEventsAndLedDump(*this);
    }

    if (held != 0) {
        dspLinkStage(held);
        if (!dmacIdleAtLastTick) dmacPaceStage(held);
    }

    peripheralPhase = "m_peripheral";
    if (legacyPeripheralAttached()) legacyPeripheralTick(all);

    peripheralPhase = "tpg";
    tpuTick(all);

    peripheralPhase = "dmac";
    if (!dmacPaceAccounted) dmacPaceStage(a);

    peripheralPhase = "sci1tx";
    sci1TransmitStep(all);
    peripheralPhase = "sci1rx";
    sci1ReceiveStep(all);
    peripheralPhase = "sci0tx";
    sci0TransferStep(all);

    peripheralPhase = "dsp";
    dspLinkStage(a);

    peripheralPhase = "adc";
    adcStep(all);

    peripheralPhase = "legacy";
    if (sci0ReceiveInterruptArmed()) {
        irqRaise(81);
        irqRequestService();
    }
    if (legacyPeripheralsOn()) legacyTimerBlockStep(all);

    tpu2Fabrication(all);

    if (initWatchdogOn()) {
        static uint32_t setTicks = 0;
        uint8_t& flagsByte = onchip_ram[0xFFF404 - 0xFFF400];
        if (flagsByte & 0x02) {
            if (++setTicks >= 25000) {
                flagsByte = static_cast<uint8_t>(flagsByte & ~0x02);
                std::printf(
                    "[INIT-WATCHDOG] FFF404 bit1 FORCE-CLEARED after %u ticks\n — init bypass, enabling ISR "
                    "panel/LCD\n",
                    setTicks);
                setTicks = 0;
            }
        } else {
            setTicks = 0;
        }
    }
    if (dmaMockOn()) {
        static bool announced = false;
        if (!announced) {
            announced = true;
            std::printf("[DMA-MOCK] ON: RAM bytes 0xFFF4BE and 0xFFF728 are forced to 0 on every tick\n");
        }
        for (uint32_t at : {0xFFF4BEu, 0xFFF728u}) {
            uint8_t& b = onchip_ram[at - 0xFFF400];
            if (b != 0) b = 0;
        }
    }

    inPeripheralTick = false;
}

// A tick that none of the timer and serial stages needs: they had no event due within the
// cycles they were left behind by and these (tickPeripherals checked), so they would only
// have counted down, and they count later (catchUpDeferredStages) what they count now. The
// stages that run come in their order, as in tickStages; the batching came here from its
// horizon with nothing due, the DMAC idle, so the pace counts this instruction's cycles only.
void H8S2350Emulator::tickUndeferredStages(uint32_t held, uint32_t a) {
    statistics().tickCalls += ticksStoodFor(held);
    inPeripheralTick = true;
    const uint32_t all = held + a;
    m_tickedCycles += all;
    deferredCycles += all;
    if (held != 0) dspLinkStage(held);
    peripheralPhase = "dmac";
    dmacPaceStage(a);
    peripheralPhase = "dsp";
    dspLinkStage(a);
    peripheralPhase = "adc";
    adcStep(all);
    peripheralPhase = "legacy";
    inPeripheralTick = false;
}

uint32_t H8S2350Emulator::ticksStoodFor(uint32_t held) const {
    // The batch's flush would have ticked unless it held nothing, or only the cycles of an
    // instruction counted as a tick of its own (tickInstructionCycles).
    return held != 0 && m_tickedCycles + held != batchTickPoint ? 2 : 1;
}

void H8S2350Emulator::countStages(uint32_t a) {
    inPeripheralTick = true;
    m_tickedCycles += a;
    deferredCycles += a;  // the timer and serial stages: counted when they are caught up
    dspLinkStage(a);
    adcStep(a);
    inPeripheralTick = false;
}

void H8S2350Emulator::catchUpDeferredStages() {
    if (deferredCycles == 0) return;
    const uint32_t owed = deferredCycles;
    deferredCycles = 0;
    deferredLimit = 0;
    tpuCyclesToNextEvent();  // the plan, known again when it was forgotten
    tpuCount(owed);
    sciCount(owed);
}

void H8S2350Emulator::dmacPaceStage(uint32_t a) {
    dmacPaceCycles += a;
    if (dmacPaceCycles >= 64) {
        dmacPaceCycles = 0;
        if (dmacBcrl() != 0) dmacChannelSteps();
    } else if (dmacBcrl() & 0xF0) {
        ++dmacArmedWaits;
    }
}
