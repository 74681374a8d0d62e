// The peripheral timing's side of the DSP link: stage "dsp" hands each batch to the link's
// lazy catch-up, and the horizon ends a batch at the DSP's next 48 kHz sample boundary (or
// at once while the lazy catch-up is not allowed yet).
#include "core/board/peripheral_timing.h"
#include "core/h8s/h8s2350_emulator.h"
#include "machine/dsp56362_wrapper.h"

void H8S2350Emulator::dspLinkStage(uint32_t cycles) {
    if (!dsp) return;
    dsp->clock = mcuClockHz;
    dsp->advance(cycles, mcuClockHz);
}

bool H8S2350Emulator::dspLinkHorizon(uint64_t& horizon, int& reason) const {
    if (!dsp) return false;
    if (!dsp->lazyAllowed) {
        horizon = 0;
        reason = periph_timing::kReasonDspNoBatch;
        return true;
    }
    const uint64_t phase = dsp->samplePhase + uint64_t{dsp->pendingCycles} * 48000;
    const uint64_t clock = dsp->clock;
    const uint64_t limit = phase < clock ? (clock - phase + 47999) / 48000 : 0;
    if (limit < horizon) {
        horizon = limit;
        reason = periph_timing::kReasonDspFs;
    }
    return false;
}
