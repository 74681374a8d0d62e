#pragma once

// The interpreter's instruction handlers. Every row of the instruction table has one generic
// handler, a plain function taking the DSP and the 24-bit opcode word; handlers whose form has
// an extension word consume it themselves (fetchExtWord). A few instructions also have
// specialised handlers, templates with some operand fields fixed at compile time, which the
// handler table registers beside the generic ones.
//
// Where the handlers live:
//   dispatch.cpp            op_ResolveCache, op_Parallel, op_ParallelPlain, op_Nop, op_Wait
//   parallel_joins.cpp      the joins of the multiply group with XY moves
//   parallel_moves.cpp      the move parts of parallel instructions, IFcc, IFcc.U
//   single_moves.h          the X:ea, X:aa, Y:ea, Y:aa move templates (no generic handler)
//   xy_moves.h              the XY dual-move templates
//   data_moves.cpp          displacement moves, MOVEC, MOVEM, MOVEP, LRA, LUA, VSL
//   alu_*.cpp               data-ALU instructions
//   bit_*.cpp               bit manipulation and bit-test branches
//   program_control*.cpp    branches, jumps, loops, repeats, traps, DEBUG, STOP, RESET, cache
//                           control
//   specialised_alu.cpp     the ABS D and AND S,D instances

#include <cstdint>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/instruction.h"
#include "dsp56k/core/types.h"

namespace dsp56k {
using Handler = DSP::Handler;

// X(Instruction, handler name) for every row of the instruction table, in table order, except
// the X:ea, X:aa, Y:ea and Y:aa moves (158, 159, 164, 165), which have specialised handlers only.
#define DSP56K_INTERPRETER_HANDLERS(X) \
    X(Abs, op_Abs)                     \
    X(Adc, op_Adc)                     \
    X(Add_SD, op_Add_SD)               \
    X(Add_xx, op_Add_xx)               \
    X(Add_xxxx, op_Add_xxxx)           \
    X(Addl, op_Addl)                   \
    X(Addr, op_Addr)                   \
    X(And_SD, op_And_SD)               \
    X(And_xx, op_And_xx)               \
    X(And_xxxx, op_And_xxxx)           \
    X(Andi, op_Andi)                   \
    X(Asl_D, op_Asl_D)                 \
    X(Asl_ii, op_Asl_ii)               \
    X(Asl_S1S2D, op_Asl_S1S2D)         \
    X(Asr_D, op_Asr_D)                 \
    X(Asr_ii, op_Asr_ii)               \
    X(Asr_S1S2D, op_Asr_S1S2D)         \
    X(Bcc_xxxx, op_Bcc_xxxx)           \
    X(Bcc_xxx, op_Bcc_xxx)             \
    X(Bcc_Rn, op_Bcc_Rn)               \
    X(Bchg_ea, op_Bchg_ea)             \
    X(Bchg_aa, op_Bchg_aa)             \
    X(Bchg_pp, op_Bchg_pp)             \
    X(Bchg_qq, op_Bchg_qq)             \
    X(Bchg_D, op_Bchg_D)               \
    X(Bclr_ea, op_Bclr_ea)             \
    X(Bclr_aa, op_Bclr_aa)             \
    X(Bclr_pp, op_Bclr_pp)             \
    X(Bclr_qq, op_Bclr_qq)             \
    X(Bclr_D, op_Bclr_D)               \
    X(Bra_xxxx, op_Bra_xxxx)           \
    X(Bra_xxx, op_Bra_xxx)             \
    X(Bra_Rn, op_Bra_Rn)               \
    X(Brclr_ea, op_Brclr_ea)           \
    X(Brclr_aa, op_Brclr_aa)           \
    X(Brclr_pp, op_Brclr_pp)           \
    X(Brclr_qq, op_Brclr_qq)           \
    X(Brclr_S, op_Brclr_S)             \
    X(BRKcc, op_Brkcc)                 \
    X(Brset_ea, op_Brset_ea)           \
    X(Brset_aa, op_Brset_aa)           \
    X(Brset_pp, op_Brset_pp)           \
    X(Brset_qq, op_Brset_qq)           \
    X(Brset_S, op_Brset_S)             \
    X(Bscc_xxxx, op_Bscc_xxxx)         \
    X(Bscc_xxx, op_Bscc_xxx)           \
    X(Bscc_Rn, op_Bscc_Rn)             \
    X(Bsclr_ea, op_Bsclr_ea)           \
    X(Bsclr_aa, op_Bsclr_aa)           \
    X(Bsclr_pp, op_Bsclr_pp)           \
    X(Bsclr_qq, op_Bsclr_qq)           \
    X(Bsclr_S, op_Bsclr_S)             \
    X(Bset_ea, op_Bset_ea)             \
    X(Bset_aa, op_Bset_aa)             \
    X(Bset_pp, op_Bset_pp)             \
    X(Bset_qq, op_Bset_qq)             \
    X(Bset_D, op_Bset_D)               \
    X(Bsr_xxxx, op_Bsr_xxxx)           \
    X(Bsr_xxx, op_Bsr_xxx)             \
    X(Bsr_Rn, op_Bsr_Rn)               \
    X(Bsset_ea, op_Bsset_ea)           \
    X(Bsset_aa, op_Bsset_aa)           \
    X(Bsset_pp, op_Bsset_pp)           \
    X(Bsset_qq, op_Bsset_qq)           \
    X(Bsset_S, op_Bsset_S)             \
    X(Btst_ea, op_Btst_ea)             \
    X(Btst_aa, op_Btst_aa)             \
    X(Btst_pp, op_Btst_pp)             \
    X(Btst_qq, op_Btst_qq)             \
    X(Btst_D, op_Btst_D)               \
    X(Clb, op_Clb)                     \
    X(Clr, op_Clr)                     \
    X(Cmp_S1S2, op_Cmp_S1S2)           \
    X(Cmp_xxS2, op_Cmp_xxS2)           \
    X(Cmp_xxxxS2, op_Cmp_xxxxS2)       \
    X(Cmpm_S1S2, op_Cmpm_S1S2)         \
    X(Cmpu_S1S2, op_Cmpu_S1S2)         \
    X(Debug, op_Debug)                 \
    X(Debugcc, op_Debugcc)             \
    X(Dec, op_Dec)                     \
    X(Div, op_Div)                     \
    X(Dmac, op_Dmac)                   \
    X(Do_ea, op_Do_ea)                 \
    X(Do_aa, op_Do_aa)                 \
    X(Do_xxx, op_Do_xxx)               \
    X(Do_S, op_Do_S)                   \
    X(DoForever, op_DoForever)         \
    X(Dor_ea, op_Dor_ea)               \
    X(Dor_aa, op_Dor_aa)               \
    X(Dor_xxx, op_Dor_xxx)             \
    X(Dor_S, op_Dor_S)                 \
    X(DorForever, op_DorForever)       \
    X(Enddo, op_Enddo)                 \
    X(Eor_SD, op_Eor_SD)               \
    X(Eor_xx, op_Eor_xx)               \
    X(Eor_xxxx, op_Eor_xxxx)           \
    X(Extract_S1S2, op_Extract_S1S2)   \
    X(Extract_CoS2, op_Extract_CoS2)   \
    X(Extractu_S1S2, op_Extractu_S1S2) \
    X(Extractu_CoS2, op_Extractu_CoS2) \
    X(Ifcc, op_Ifcc)                   \
    X(Ifcc_U, op_Ifcc_U)               \
    X(Illegal, op_Illegal)             \
    X(Inc, op_Inc)                     \
    X(Insert_S1S2, op_Insert_S1S2)     \
    X(Insert_CoS2, op_Insert_CoS2)     \
    X(Jcc_xxx, op_Jcc_xxx)             \
    X(Jcc_ea, op_Jcc_ea)               \
    X(Jclr_ea, op_Jclr_ea)             \
    X(Jclr_aa, op_Jclr_aa)             \
    X(Jclr_pp, op_Jclr_pp)             \
    X(Jclr_qq, op_Jclr_qq)             \
    X(Jclr_S, op_Jclr_S)               \
    X(Jmp_ea, op_Jmp_ea)               \
    X(Jmp_xxx, op_Jmp_xxx)             \
    X(Jscc_xxx, op_Jscc_xxx)           \
    X(Jscc_ea, op_Jscc_ea)             \
    X(Jsclr_ea, op_Jsclr_ea)           \
    X(Jsclr_aa, op_Jsclr_aa)           \
    X(Jsclr_pp, op_Jsclr_pp)           \
    X(Jsclr_qq, op_Jsclr_qq)           \
    X(Jsclr_S, op_Jsclr_S)             \
    X(Jset_ea, op_Jset_ea)             \
    X(Jset_aa, op_Jset_aa)             \
    X(Jset_pp, op_Jset_pp)             \
    X(Jset_qq, op_Jset_qq)             \
    X(Jset_S, op_Jset_S)               \
    X(Jsr_ea, op_Jsr_ea)               \
    X(Jsr_xxx, op_Jsr_xxx)             \
    X(Jsset_ea, op_Jsset_ea)           \
    X(Jsset_aa, op_Jsset_aa)           \
    X(Jsset_pp, op_Jsset_pp)           \
    X(Jsset_qq, op_Jsset_qq)           \
    X(Jsset_S, op_Jsset_S)             \
    X(Lra_Rn, op_Lra_Rn)               \
    X(Lra_xxxx, op_Lra_xxxx)           \
    X(Lsl_D, op_Lsl_D)                 \
    X(Lsl_ii, op_Lsl_ii)               \
    X(Lsl_SD, op_Lsl_SD)               \
    X(Lsr_D, op_Lsr_D)                 \
    X(Lsr_ii, op_Lsr_ii)               \
    X(Lsr_SD, op_Lsr_SD)               \
    X(Lua_ea, op_Lua_ea)               \
    X(Lua_Rn, op_Lua_Rn)               \
    X(Mac_S1S2, op_Mac_S1S2)           \
    X(Mac_Sn, op_Mac_Sn)               \
    X(Maci, op_Maci)                   \
    X(Mac_su, op_Mac_su)               \
    X(Macr_S1S2, op_Macr_S1S2)         \
    X(Macr_Sn, op_Macr_Sn)             \
    X(Macri, op_Macri)                 \
    X(Max, op_Max)                     \
    X(Maxm, op_Maxm)                   \
    X(Merge, op_Merge)                 \
    X(Move, op_Move)                   \
    X(Move_xx, op_Move_xx)             \
    X(Mover, op_Mover)                 \
    X(Move_ea, op_Move_ea)             \
    X(Movex_Rnxxxx, op_Movex_Rnxxxx)   \
    X(Movex_Rnxxx, op_Movex_Rnxxx)     \
    X(Movexr_ea, op_Movexr_ea)         \
    X(Movexr_A, op_Movexr_A)           \
    X(Movey_Rnxxxx, op_Movey_Rnxxxx)   \
    X(Movey_Rnxxx, op_Movey_Rnxxx)     \
    X(Moveyr_ea, op_Moveyr_ea)         \
    X(Moveyr_A, op_Moveyr_A)           \
    X(Movel_ea, op_Movel_ea)           \
    X(Movel_aa, op_Movel_aa)           \
    X(Movexy, op_Movexy)               \
    X(Movec_ea, op_Movec_ea)           \
    X(Movec_aa, op_Movec_aa)           \
    X(Movec_S1D2, op_Movec_S1D2)       \
    X(Movec_xx, op_Movec_xx)           \
    X(Movem_ea, op_Movem_ea)           \
    X(Movem_aa, op_Movem_aa)           \
    X(Movep_ppea, op_Movep_ppea)       \
    X(Movep_Xqqea, op_Movep_Xqqea)     \
    X(Movep_Yqqea, op_Movep_Yqqea)     \
    X(Movep_ppP, op_Movep_eapp)        \
    X(Movep_qqP, op_Movep_eaqq)        \
    X(Movep_Spp, op_Movep_Spp)         \
    X(Movep_SXqq, op_Movep_SXqq)       \
    X(Movep_SYqq, op_Movep_SYqq)       \
    X(Mpy_S1S2, op_Mpy_S1S2)           \
    X(Mpy_Sn, op_Mpy_Sn)               \
    X(Mpy_su, op_Mpy_su)               \
    X(Mpyi, op_Mpyi)                   \
    X(Mpyr_S1S2, op_Mpyr_S1S2)         \
    X(Mpyr_Sn, op_Mpyr_Sn)             \
    X(Mpyri, op_Mpyri)                 \
    X(Neg, op_Neg)                     \
    X(Nop, op_Nop)                     \
    X(Norm, op_Norm)                   \
    X(Normf, op_Normf)                 \
    X(Not, op_Not)                     \
    X(Or_SD, op_Or_SD)                 \
    X(Or_xx, op_Or_xx)                 \
    X(Or_xxxx, op_Or_xxxx)             \
    X(Ori, op_Ori)                     \
    X(Pflush, op_Pflush)               \
    X(Pflushun, op_Pflushun)           \
    X(Pfree, op_Pfree)                 \
    X(Plock, op_Plock)                 \
    X(Plockr, op_Plockr)               \
    X(Punlock, op_Punlock)             \
    X(Punlockr, op_Punlockr)           \
    X(Rep_ea, op_Rep_ea)               \
    X(Rep_aa, op_Rep_aa)               \
    X(Rep_xxx, op_Rep_xxx)             \
    X(Rep_S, op_Rep_S)                 \
    X(Reset, op_Reset)                 \
    X(Rnd, op_Rnd)                     \
    X(Rol, op_Rol)                     \
    X(Ror, op_Ror)                     \
    X(Rti, op_Rti)                     \
    X(Rts, op_Rts)                     \
    X(Sbc, op_Sbc)                     \
    X(Stop, op_Stop)                   \
    X(Sub_SD, op_Sub_SD)               \
    X(Sub_xx, op_Sub_xx)               \
    X(Sub_xxxx, op_Sub_xxxx)           \
    X(Subl, op_Subl)                   \
    X(Subr, op_Subr)                   \
    X(Tcc_S1D1, op_Tcc_S1D1)           \
    X(Tcc_S1D1S2D2, op_Tcc_S1D1S2D2)   \
    X(Tcc_S2D2, op_Tcc_S2D2)           \
    X(Tfr, op_Tfr)                     \
    X(Trap, op_Trap)                   \
    X(Trapcc, op_Trapcc)               \
    X(Tst, op_Tst)                     \
    X(Vsl, op_Vsl)                     \
    X(Wait, op_Wait)                   \
    X(ResolveCache, op_ResolveCache)   \
    X(Parallel, op_Parallel)

#define DSP56K_DECLARE_HANDLER(INST, NAME) void NAME(DSP& dsp, TWord op);
DSP56K_INTERPRETER_HANDLERS(DSP56K_DECLARE_HANDLER)
#undef DSP56K_DECLARE_HANDLER

// ---- specialised handlers ----

// ABS D with d fixed (0 A, 1 B); the opcode is not read.
template <TWord D>
void op_Abs(DSP& dsp, TWord op);
// AND S,D with d (0 A, 1 B) and JJ (0 X0, 1 Y0, 2 X1, 3 Y1) fixed; the opcode is not read.
template <TWord D, TWord JJ>
void op_And_SD(DSP& dsp, TWord op);

// X:ea / Y:ea moves with W and MMM fixed, X:aa / Y:aa moves with W fixed (single_moves.h).
template <TWord W, TWord MMM>
void op_Movex_ea(DSP& dsp, TWord op);
template <TWord W>
void op_Movex_aa(DSP& dsp, TWord op);
template <TWord W, TWord MMM>
void op_Movey_ea(DSP& dsp, TWord op);
template <TWord W>
void op_Movey_aa(DSP& dsp, TWord op);

// XY dual move with both directions and both registers fixed (xy_moves.h).
template <TWord W, TWord w, TWord ee, TWord ff>
void op_Movexy(DSP& dsp, TWord op);

// The join of a parallel instruction whose move part neither reads nor writes A or B
// (dispatch.cpp): the ALU part, then the move part; what op_Parallel does for such a pair,
// without keeping and restoring the accumulators.
void op_ParallelPlain(DSP& dsp, TWord op);

// Whether the move part (its instruction and opcode) may read or write A or B or their parts
// (unknown forms count as doing so).
bool moveTouchesAccumulators(Instruction move, TWord op);

// For an ALU handler and a move handler that leaves A and B alone (and their opcode), the
// join compiled as one function when there is one (parallel_joins.cpp), else null.
Handler joinedParallel(Handler alu, Handler move, TWord op);
}  // namespace dsp56k
