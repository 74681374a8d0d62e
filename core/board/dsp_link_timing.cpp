// The peripheral timing's side of the DSP link: stage "dsp" hands each batch to the link's
// lazy catch-up, and the horizon ends a batch at the DSP's next 48 kHz sample boundary (or
// at once while the lazy catch-up is not allowed yet).
#include "core/board/dsp_link.h"
#include "core/board/peripheral_timing.h"
#include "core/h8s/h8s2350_emulator.h"

using namespace mcu;

void H8S2350Emulator::dspLinkStage(uint32_t cycles) {
    if (!dsp) return;
    dsp->advance(cycles, mcuClockHz);
}

bool H8S2350Emulator::dspLinkHorizon(uint64_t& horizon, int& reason) const {
    if (!dsp) return false;
    const mcu::DspCatchUpLimit limit = dsp->catchUp();
    if (!limit.lazy) {
        horizon = 0;
        reason = periph_timing::kReasonDspNoBatch;
        return true;
    }
    if (limit.mcuCycles < horizon) {
        horizon = limit.mcuCycles;
        reason = periph_timing::kReasonDspFs;
    }
    return false;
}
