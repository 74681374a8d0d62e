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

bool legacyPeripheralsOn() {
    static const bool on = EnvSwitch("VQ4K_LEGACYPERIPH").nonEmpty();
    return on;
}

bool initWatchdogOn() {
    static const bool on = EnvSwitch("VQ4K_INITWDOG").startsWith('1');
    return on;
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
    flushPeripheralCycles();
    tickPeripheralsNow(a);
    peripheralHorizon = computePeripheralHorizon();
    if (stats.enabled) {
        const int bucket = peripheralHorizon <= 1 ? 0 : std::min(63 - std::countl_zero(peripheralHorizon), 31);
        ++stats.horizonLog2[bucket];
        ++stats.horizonReasons[horizonReason & 31];
    }
    dmacIdleAtLastTick = dmacBcrl() == 0;
}

void H8S2350Emulator::flushPeripheralCycles() {
    if (batchedCycles == 0 || inPeripheralTick) return;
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
    // Serial channels: SCI1 receive, SCI1 transmit, SCI0.
    if (sciHorizon(horizon, reason)) return finish(0, reason);
    if (adcModelEnabled() && adcBusy) tighten(horizon, reason, adcCyclesLeft, kReasonAdc);
    if (dmacBcrl() != 0) tighten(horizon, reason, 64 - std::min<uint32_t>(dmacPaceCycles, 64), kReasonDmacPace);
    if (dspLinkHorizon(horizon, reason)) return finish(0, reason);
    tighten(horizon, reason, tpuCyclesToNextEvent(), kReasonTpu);
    return finish(horizon, reason);
}

void H8S2350Emulator::tickPeripheralsNow(uint32_t a) {
    ++statistics().tickCalls;
    inPeripheralTick = true;
    m_tickedCycles += a;

    PanelSchedules& schedules = panelSchedules();
    if (schedules.anyConfigured()) {
        schedules.applySwitchEvents(*this);
        if (schedules.knobsOrLedDumpConfigured()) schedules.applyKnobEventsAndLedDump(*this);
    }

    peripheralPhase = "m_peripheral";
    if (legacyPeripheralAttached()) legacyPeripheralTick(a);

    peripheralPhase = "tpg";
    tpuTick(a);

    peripheralPhase = "dmac";
    if (!dmacPaceAccounted) {
        dmacPaceCycles += a;
        if (dmacPaceCycles >= 64) {
            dmacPaceCycles = 0;
            if (dmacBcrl() != 0) dmacChannelSteps();
        } else if (dmacBcrl() & 0xF0) {
            ++dmacArmedWaits;
        }
    }

    peripheralPhase = "sci1tx";
    sci1TransmitStep(a);
    peripheralPhase = "sci1rx";
    sci1ReceiveStep(a);
    peripheralPhase = "sci0tx";
    sci0TransferStep(a);

    peripheralPhase = "dsp";
    dspLinkStage(a);

    peripheralPhase = "adc";
    adcStep(a);

    peripheralPhase = "legacy";
    if (sci0ReceiveInterruptArmed()) {
        irqRaise(81);
        irqRequestService();
    }
    if (legacyPeripheralsOn()) legacyTimerBlockStep(a);

    tpu2Fabrication(a);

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
