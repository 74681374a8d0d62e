// Data moves: the register forms of the parallel moves and MOVE(C) between registers.

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
// #xx,D
void JitOps::op_Move_xx(TWord op) {
    const uint32_t d = field<Move_xx, Field_ddddd>(op);
    if (d < 4) return;
    DspValue v(m_block, static_cast<int32_t>(field<Move_xx, Field_iiiiiiii>(op)), DspValue::Immediate8);
    writeDDDDDD(d, v, true);
}

// S,D
void JitOps::op_Mover(TWord op) {
    const uint32_t s = field<Mover, Field_eeeee>(op);
    const uint32_t d = field<Mover, Field_ddddd>(op);
    if (s < 4 || d < 4) return;
    DspValue v(m_block);
    readDDDDDD(v, s);
    writeDDDDDD(d, v);
}

// MOVE(C) #xx,D1
void JitOps::op_Movec_xx(TWord op) {
    DspValue v(m_block, static_cast<int32_t>(field<Movec_xx, Field_iiiiiiii>(op)), DspValue::Immediate24);
    setControlReg(field<Movec_xx, Field_DDDDD>(op), v);
}

// MOVE(C) S1,D2 / MOVE(C) S2,D1: between a program-control register and any register
void JitOps::op_Movec_S1D2(TWord op) {
    const uint32_t control = field<Movec_S1D2, Field_DDDDD>(op);
    const uint32_t reg = field<Movec_S1D2, Field_eeeeee>(op);
    DspValue v(m_block);
    if (field<Movec_S1D2, Field_W>(op)) {
        readDDDDDD(v, reg);
        setControlReg(control, v);
    } else {
        getControlReg(v, control);
        writeDDDDDD(reg, v);
    }
}

void registerMoveTranslators(TranslatorTable& t) {
    t.set(Move_xx, &JitOps::op_Move_xx);
    t.set(Mover, &JitOps::op_Mover);
    t.set(Movec_xx, &JitOps::op_Movec_xx);
    t.set(Movec_S1D2, &JitOps::op_Movec_S1D2);
}
}  // namespace dsp56k
