// ADD S,D and TFR S,D.

#include "dsp56k/interpreter/alu_common.h"
#include "dsp56k/interpreter/handlers.h"
#include "dsp56k/interpreter/operands.h"

namespace dsp56k {
// ADD S,D: D = D + S. C = carry out of bit 55, V = signed overflow (L with it), Z at once;
// E, U and N deferred. With SM the result saturates.
void op_Add_SD(DSP& dsp, TWord op) {
    const uint32_t d = getFieldValue<Add_SD, Field_d>(op);
    alu::addTo(dsp, d, dsp.regFile.readJJJ(getFieldValue<Add_SD, Field_JJJ>(op), d ^ 1));
}

// TFR S,D: D = S; no condition code changes.
void op_Tfr(DSP& dsp, TWord op) {
    const uint32_t d = getFieldValue<Tfr, Field_d>(op);
    DspRegisterFile& rf = dsp.regFile;
    rf.acc(d) = rf.readJJJ(getFieldValue<Tfr, Field_JJJ>(op), d ^ 1);
}
}  // namespace dsp56k
