/*
 * Turns an instruction and its opcode word into a cycle count: a base from the compile-time table,
 * plus at most one extra picked by the address mode. The static legacy flag decides whether modes
 * 0 and 1 pay the update extra.
 */
#include "dsp56k/core/timing.h"

#include <cstdlib>
#include <cstring>

#include "dsp56k/core/opcode_fields.h"

namespace dsp56k {
bool isLegacyPostUpdateTiming() {
    static const bool legacy = [] {
        const char* v = std::getenv("VQ4K_PRUPOST");
        return v && std::strcmp(v, "legacy") == 0;
    }();
    return legacy;
}

uint32_t instructionCycles(Instruction inst, uint32_t op) {
    // The table lookup below does no bounds check, so out-of-range values must leave here.
    if (inst < 0 || inst >= InstructionCount) return 0;

    const InstructionTiming& t = getInstructionTiming(inst);

    // the absolute-short X: and Y: moves cost one cycle when they read memory
    if ((inst == Movex_aa || inst == Movey_aa) && getFieldValue(inst, Field_W, op) == 1) return 1;

    const uint32_t result = t.base ? t.base : 1;
    if (!t.updateExtra && !t.absoluteExtra && !t.immediateExtra) return result;

    uint32_t mode;
    if (hasField(inst, Field_MM))
        mode = getFieldValue(inst, Field_MM, op);
    else if (hasField(inst, Field_MMM))
        mode = getFieldValue(inst, Field_MMM, op);
    else
        return result;

    // Movec_ea (1, 1, 1, 1) in mode 7 gives 1 + 1 = 2; Jmp_ea (3, 1, 1, 0) in mode 5 gives 4.
    switch (mode) {
        case 0:
        case 1: return isLegacyPostUpdateTiming() ? result + t.updateExtra : result;
        case 5:
        case 7: return result + t.updateExtra;
        case 6:
            if (hasField(inst, Field_RRR) && getFieldValue(inst, Field_RRR, op) == 4) return result + t.immediateExtra;
            return result + t.absoluteExtra;
        default: return result;
    }
}

uint32_t opcodeCycles(Instruction first, Instruction second, uint32_t op) {
    // Both parts decode the same word; a part of 1 cycle beside one of 2 gives 2, not 3.
    const uint32_t a = instructionCycles(first, op);
    const uint32_t b = instructionCycles(second, op);
    return a > b ? a : b;
}
}  // namespace dsp56k
