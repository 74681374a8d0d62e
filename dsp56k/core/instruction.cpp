/*
 * Translates between instruction numbers and their printable names in both directions. One
 * constant table serves both: getInstructionName indexes it directly, findInstructionByName
 * searches it from the start. Nothing here is modified at run time, so the two functions need no
 * order of calls and no locking. Numbers and names that have no entry get a fixed answer instead
 * of an error.
 */
#include "dsp56k/core/instruction.h"

namespace dsp56k {
namespace {
// The position in the table is the numeric value of the Instruction, so the entries must stand in
// the order of the enumeration: "Abs" answers to 0 and "Adc" to 1. Too many names fail to compile,
// but too few do not: the remaining elements become null pointers, and the search below would then
// compare against null. A new instruction therefore needs its name at the matching place.
constexpr const char* g_instructionNames[InstructionCount] = {
    "Abs",           "Adc",           "Add_SD",    "Add_xx",     "Add_xxxx",     "Addl",         "Addr",
    "And_SD",        "And_xx",        "And_xxxx",  "Andi",       "Asl_D",        "Asl_ii",       "Asl_S1S2D",
    "Asr_D",         "Asr_ii",        "Asr_S1S2D", "Bcc_xxxx",   "Bcc_xxx",      "Bcc_Rn",       "Bchg_ea",
    "Bchg_aa",       "Bchg_pp",       "Bchg_qq",   "Bchg_D",     "Bclr_ea",      "Bclr_aa",      "Bclr_pp",
    "Bclr_qq",       "Bclr_D",        "Bra_xxxx",  "Bra_xxx",    "Bra_Rn",       "Brclr_ea",     "Brclr_aa",
    "Brclr_pp",      "Brclr_qq",      "Brclr_S",   "BRKcc",      "Brset_ea",     "Brset_aa",     "Brset_pp",
    "Brset_qq",      "Brset_S",       "Bscc_xxxx", "Bscc_xxx",   "Bscc_Rn",      "Bsclr_ea",     "Bsclr_aa",
    "Bsclr_pp",      "Bsclr_qq",      "Bsclr_S",   "Bset_ea",    "Bset_aa",      "Bset_pp",      "Bset_qq",
    "Bset_D",        "Bsr_xxxx",      "Bsr_xxx",   "Bsr_Rn",     "Bsset_ea",     "Bsset_aa",     "Bsset_pp",
    "Bsset_qq",      "Bsset_S",       "Btst_ea",   "Btst_aa",    "Btst_pp",      "Btst_qq",      "Btst_D",
    "Clb",           "Clr",           "Cmp_S1S2",  "Cmp_xxS2",   "Cmp_xxxxS2",   "Cmpm_S1S2",    "Cmpu_S1S2",
    "Debug",         "Debugcc",       "Dec",       "Div",        "Dmac",         "Do_ea",        "Do_aa",
    "Do_xxx",        "Do_S",          "DoForever", "Dor_ea",     "Dor_aa",       "Dor_xxx",      "Dor_S",
    "DorForever",    "Enddo",         "Eor_SD",    "Eor_xx",     "Eor_xxxx",     "Extract_S1S2", "Extract_CoS2",
    "Extractu_S1S2", "Extractu_CoS2", "Ifcc",      "Ifcc_U",     "Illegal",      "Inc",          "Insert_S1S2",
    "Insert_CoS2",   "Jcc_xxx",       "Jcc_ea",    "Jclr_ea",    "Jclr_aa",      "Jclr_pp",      "Jclr_qq",
    "Jclr_S",        "Jmp_ea",        "Jmp_xxx",   "Jscc_xxx",   "Jscc_ea",      "Jsclr_ea",     "Jsclr_aa",
    "Jsclr_pp",      "Jsclr_qq",      "Jsclr_S",   "Jset_ea",    "Jset_aa",      "Jset_pp",      "Jset_qq",
    "Jset_S",        "Jsr_ea",        "Jsr_xxx",   "Jsset_ea",   "Jsset_aa",     "Jsset_pp",     "Jsset_qq",
    "Jsset_S",       "Lra_Rn",        "Lra_xxxx",  "Lsl_D",      "Lsl_ii",       "Lsl_SD",       "Lsr_D",
    "Lsr_ii",        "Lsr_SD",        "Lua_ea",    "Lua_Rn",     "Mac_S1S2",     "Mac_Sn",       "Maci",
    "Mac_su",        "Macr_S1S2",     "Macr_Sn",   "Macri",      "Max",          "Maxm",         "Merge",
    "Move",          "Move_xx",       "Mover",     "Move_ea",    "Movex_ea",     "Movex_aa",     "Movex_Rnxxxx",
    "Movex_Rnxxx",   "Movexr_ea",     "Movexr_A",  "Movey_ea",   "Movey_aa",     "Movey_Rnxxxx", "Movey_Rnxxx",
    "Moveyr_ea",     "Moveyr_A",      "Movel_ea",  "Movel_aa",   "Movexy",       "Movec_ea",     "Movec_aa",
    "Movec_S1D2",    "Movec_xx",      "Movem_ea",  "Movem_aa",   "Movep_ppea",   "Movep_Xqqea",  "Movep_Yqqea",
    "Movep_ppP",     "Movep_qqP",     "Movep_Spp", "Movep_SXqq", "Movep_SYqq",   "Mpy_S1S2",     "Mpy_Sn",
    "Mpy_su",        "Mpyi",          "Mpyr_S1S2", "Mpyr_Sn",    "Mpyri",        "Neg",          "Nop",
    "Norm",          "Normf",         "Not",       "Or_SD",      "Or_xx",        "Or_xxxx",      "Ori",
    "Pflush",        "Pflushun",      "Pfree",     "Plock",      "Plockr",       "Punlock",      "Punlockr",
    "Rep_ea",        "Rep_aa",        "Rep_xxx",   "Rep_S",      "Reset",        "Rnd",          "Rol",
    "Ror",           "Rti",           "Rts",       "Sbc",        "Stop",         "Sub_SD",       "Sub_xx",
    "Sub_xxxx",      "Subl",          "Subr",      "Tcc_S1D1",   "Tcc_S1D1S2D2", "Tcc_S2D2",     "Tfr",
    "Trap",          "Trapcc",        "Tst",       "Vsl",        "Wait",         "ResolveCache", "Parallel",
};
}

const char* getInstructionName(Instruction inst) {
    // Both ends are checked because the value may come from a cast integer. The result is never
    // null, and as a string literal it may be kept without copying.
    if (inst < 0 || inst >= InstructionCount) return "";
    return g_instructionNames[inst];
}

// A linear search with an exact, case-sensitive comparison: "Adc" gives 1, "adc" gives
// InstructionNone. If two entries were equal, the lower number would win.
Instruction findInstructionByName(std::string_view name) {
    for (int32_t i = 0; i < InstructionCount; ++i)
        if (name == g_instructionNames[i]) return static_cast<Instruction>(i);
    // An empty name ends here too, since no entry in the table is empty.
    return InstructionNone;
}
}  // namespace dsp56k
