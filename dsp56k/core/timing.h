/*
 * Builds the cycle table at compile time and declares the functions that read it. build() passes
 * lists of instructions sharing the same four costs to group(), which fills one row per
 * instruction and counts the assignments. A static_assert then checks the rows and the count, so a
 * missing or repeated instruction stops compilation. At run time getInstructionTiming() returns a
 * raw row, and instructionCycles() applies the opcode's address mode to it.
 */
#pragma once

// Instruction timing: the DSP clock cycles of one instruction.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "dsp56k/core/instruction.h"

namespace dsp56k {
struct InstructionTiming {
    // Equals the row's own index once the row is filled properly; the coverage check relies on
    // this.
    Instruction instruction = InstructionNone;
    uint32_t base = 0;            // base cycles; 0 counts as 1
    uint32_t updateExtra = 0;     // address modes updating with Nn or pre-decrementing
    uint32_t absoluteExtra = 0;   // absolute address in the extension word
    uint32_t immediateExtra = 0;  // immediate data in the extension word
};

namespace timingDetail {
using Table = std::array<InstructionTiming, InstructionCount>;

// Writes the same costs into the row of each listed instruction. The rows must start out as
// InstructionNone, because that value is how a first assignment is told from a repeat.
constexpr void group(Table& t, uint32_t& assigned, uint32_t base, uint32_t upd, uint32_t abs, uint32_t imm,
                     std::initializer_list<Instruction> insts) {
    for (Instruction i : insts) {
        InstructionTiming& r = t[static_cast<std::size_t>(i)];
        // an instruction listed twice leaves a row whose instruction is not its index
        r.instruction = r.instruction == InstructionNone ? i : InstructionCount;
        r.base = base;
        r.updateExtra = upd;
        r.absoluteExtra = abs;
        r.immediateExtra = imm;
        // Counts repeats too, so the total alone cannot prove coverage: one instruction listed
        // twice and another left out would still add up.
        ++assigned;
    }
}

struct Built {
    Table table;
    uint32_t assigned;
};

// Runs in a constant expression, so the table needs no start-up initialisation. A new instruction
// must be added to exactly one list here, under the costs that fit it.
constexpr Built build() {
    Built b{{}, 0};
    // The braces in the calls below follow this order: base, update, absolute, immediate.
    struct G {
        uint32_t base, upd, abs, imm;
    };
    auto g = [&](G p, std::initializer_list<Instruction> insts) {
        group(b.table, b.assigned, p.base, p.upd, p.abs, p.imm, insts);
    };
    // Base 0 is stored as it is; instructionCycles() turns it into 1, while direct readers of the
    // row see 0.
    g({0, 0, 0, 0},
      {Abs,    Adc,   Add_SD, Addl,   Addr,      And_SD,   Asr_D, Clr,          Cmp_S1S2, Cmpm_S1S2, Eor_SD,
       Ifcc_U, Lsl_D, Lsr_D,  Mac_su, Macr_S1S2, Movel_aa, Neg,   Not,          Or_SD,    Rnd,       Rol,
       Ror,    Sbc,   Sub_SD, Subl,   Subr,      Tfr,      Tst,   ResolveCache, Parallel});
    g({1, 0, 0, 0},
      {Add_xx,    And_xx,       Asl_D,       Asl_ii,    Asl_S1S2D,  Asr_ii,     Asr_S1S2D, Clb,          Cmp_xxS2,
       Cmpu_S1S2, Debug,        Dec,         Div,       Dmac,       Enddo,      Eor_xx,    Extract_S1S2, Extractu_S1S2,
       Ifcc,      Inc,          Insert_S1S2, Lsl_ii,    Lsl_SD,     Lsr_ii,     Lsr_SD,    Mac_S1S2,     Mac_Sn,
       Macr_Sn,   Max,          Maxm,        Merge,     Move,       Move_xx,    Mover,     Move_ea,      Movexy,
       Movec_aa,  Movec_S1D2,   Movec_xx,    Movep_Spp, Movep_SXqq, Movep_SYqq, Mpy_S1S2,  Mpy_Sn,       Mpy_su,
       Mpyr_S1S2, Mpyr_Sn,      Nop,         Normf,     Or_xx,      Pflush,     Pflushun,  Pfree,        Sub_xx,
       Tcc_S1D1,  Tcc_S1D1S2D2, Tcc_S2D2,    Vsl});
    g({1, 1, 0, 0}, {Movexr_A, Moveyr_A});
    g({1, 1, 1, 0}, {Movel_ea});
    // The only group with an immediate extra: mode 6 costs 1 + 1 = 2 whether the extension word
    // holds an address or data.
    g({1, 1, 1, 1}, {Movex_ea, Movexr_ea, Movey_ea, Moveyr_ea, Movec_ea});
    // Movex_aa and Movey_aa have 2 here, but instructionCycles() returns 1 for them when their W
    // field is 1.
    g({2, 0, 0, 0},
      {Add_xxxx,   And_xxxx,    Bchg_aa,      Bchg_pp,       Bchg_qq,     Bchg_D,  Bclr_aa, Bclr_pp,  Bclr_qq,
       Bclr_D,     Bset_aa,     Bset_pp,      Bset_qq,       Bset_D,      Btst_aa, Btst_pp, Btst_qq,  Btst_D,
       Cmp_xxxxS2, Eor_xxxx,    Extract_CoS2, Extractu_CoS2, Insert_CoS2, Maci,    Macri,   Movex_aa, Movex_Rnxxx,
       Movey_aa,   Movey_Rnxxx, Mpyi,         Mpyri,         Or_xxxx,     Sub_xxxx});
    g({2, 1, 1, 0},
      {Bchg_ea, Bclr_ea, Bset_ea, Btst_ea, Movep_ppea, Movep_Xqqea, Movep_Yqqea, Movep_ppP, Movep_qqP, Plock, Punlock});
    g({3, 0, 0, 0},
      {Andi, Jmp_xxx, Jsr_xxx, Lra_Rn, Lra_xxxx, Lua_ea, Lua_Rn, Movex_Rnxxxx, Movey_Rnxxxx, Ori, Rti, Rts});
    g({3, 1, 1, 0}, {Jmp_ea, Jsr_ea});
    g({4, 0, 0, 0},
      {Bcc_xxx, Bcc_Rn,  Bra_xxxx, Bra_xxx, Bra_Rn,  Bscc_xxx, Bscc_Rn,  Bsr_xxx,  Bsr_Rn,   DoForever, DorForever,
       Jcc_xxx, Jcc_ea,  Jclr_aa,  Jclr_pp, Jclr_qq, Jclr_S,   Jscc_xxx, Jscc_ea,  Jsclr_aa, Jsclr_pp,  Jsclr_qq,
       Jsclr_S, Jset_aa, Jset_pp,  Jset_qq, Jset_S,  Jsset_aa, Jsset_pp, Jsset_qq, Jsset_S,  Plockr,    Punlockr});
    // No absolute extra: mode 6 stays at 4 cycles, while modes 5 and 7 take 4 + 1 = 5.
    g({4, 1, 0, 0}, {Jclr_ea, Jsclr_ea, Jset_ea, Jsset_ea});
    g({5, 0, 0, 0},
      {Bcc_xxxx, Brclr_aa, Brclr_pp, Brclr_qq, Brclr_S,  BRKcc,    Brset_aa, Brset_pp, Brset_qq, Brset_S, Bscc_xxxx,
       Bsclr_aa, Bsclr_pp, Bsclr_qq, Bsclr_S,  Bsr_xxxx, Bsset_aa, Bsset_pp, Bsset_qq, Bsset_S,  Debugcc, Do_aa,
       Do_xxx,   Do_S,     Dor_aa,   Dor_xxx,  Dor_S,    Illegal,  Norm,     Rep_aa,   Rep_xxx,  Rep_S});
    g({5, 1, 0, 0}, {Brclr_ea, Brset_ea, Bsclr_ea, Bsset_ea, Do_ea, Dor_ea, Rep_ea});
    g({6, 0, 0, 0}, {Movem_aa});
    g({6, 1, 1, 0}, {Movem_ea});
    g({7, 0, 0, 0}, {Reset});
    g({9, 0, 0, 0}, {Trap, Trapcc});
    g({10, 0, 0, 0}, {Stop, Wait});
    return b;
}

inline constexpr Built g_built = build();

// Needs both tests. The count catches a wrong number of listings, and the row test catches a
// repeat that hides an omission, since a repeated row holds InstructionCount and an unlisted one
// keeps InstructionNone.
constexpr bool coversEveryInstructionOnce() {
    if (g_built.assigned != InstructionCount) return false;
    for (std::size_t i = 0; i < InstructionCount; ++i)
        if (static_cast<std::size_t>(g_built.table[i].instruction) != i) return false;
    return true;
}
static_assert(coversEveryInstructionOnce(), "the timing table must name every instruction exactly once");
}  // namespace timingDetail

inline constexpr timingDetail::Table g_timings = timingDetail::g_built.table;

// The caller must pass a value from 0 up to, but not including, InstructionCount; InstructionNone
// has no row. The reference points into a constant table and stays valid for the whole run.
constexpr const InstructionTiming& getInstructionTiming(Instruction inst) {
    return g_timings[static_cast<std::size_t>(inst)];
}

// True when VQ4K_PRUPOST is exactly "legacy": post-update by Nn then costs the update extra.
// Read once per process.
bool isLegacyPostUpdateTiming();

// Cycles of one instruction form with its opcode; 0 for InstructionNone.
uint32_t instructionCycles(Instruction inst, uint32_t op);

// Cycles of a whole opcode: the larger of its two parts.
uint32_t opcodeCycles(Instruction first, Instruction second, uint32_t op);
}  // namespace dsp56k
