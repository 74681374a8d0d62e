// The specialised ABS D and AND S,D handlers: one instance per value of their operand fields,
// so that the ALU half of a parallel instruction decodes nothing. They call the same
// operations as the generic handlers.

#include "dsp56k/interpreter/alu_common.h"
#include "dsp56k/interpreter/handlers.h"

namespace dsp56k {
template <TWord D>
void op_Abs(DSP& dsp, TWord) {
    dsp.alu_abs(D);
}

template <TWord D, TWord JJ>
void op_And_SD(DSP& dsp, TWord) {
    // JJ: 0 X0, 1 Y0, 2 X1, 3 Y1
    const uint64_t reg = (JJ & 1) ? dsp.regs.y : dsp.regs.x;
    const uint32_t s = (JJ & 2) ? hiword(reg) : loword(reg);
    alu::andInto(dsp, D, s);
}

template void op_Abs<0>(DSP&, TWord);
template void op_Abs<1>(DSP&, TWord);
template void op_And_SD<0, 0>(DSP&, TWord);
template void op_And_SD<1, 0>(DSP&, TWord);
template void op_And_SD<0, 1>(DSP&, TWord);
template void op_And_SD<1, 1>(DSP&, TWord);
template void op_And_SD<0, 2>(DSP&, TWord);
template void op_And_SD<1, 2>(DSP&, TWord);
template void op_And_SD<0, 3>(DSP&, TWord);
template void op_And_SD<1, 3>(DSP&, TWord);
}  // namespace dsp56k
