#include "dsp56k/core/peripheral_interface.h"

#include "dsp56k/core/dsp.h"

namespace dsp56k {
void IPeripherals::scheduleExec(uint64_t delay) {
    // Without a DSP there is no instruction counter yet: count from 0.
    const uint64_t now = dsp ? dsp->instructions : 0;
    const uint64_t at = now + delay;
    if (at < nextExec) nextExec = at;
}
}  // namespace dsp56k
