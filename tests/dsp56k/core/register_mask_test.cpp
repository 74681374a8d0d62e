/*
 * Checks which registers an opcode word is reported to write and read, as bit masks. The first
 * test pins the mask of register names, including those that stand for several parts. The two
 * table-driven tests send encoded instructions through the shared matcher and compare both masks
 * with sets built from register names. The last one feeds every table row directly to the register
 * lookup to show that no bit outside the defined range appears.
 */
#include <gtest/gtest.h>

#include <initializer_list>

#include "dsp56k/core/register_mask.h"
#include "opcode_test_util.h"

using namespace dsp56k;

namespace {
// Masks are joined by OR, so naming a register twice or naming overlapping groups does no harm.
RegisterMask set(std::initializer_list<RegisterId> ids) {
    RegisterMask m = 0;
    for (RegisterId id : ids) m |= getRegisterMask(id);
    return m;
}

// The registers an instruction writes and reads.
struct RegisterUse {
    RegisterMask written, read;
};

RegisterUse analyse(uint32_t op) {
    RegisterUse r{};
    g_matcher.getRegistersForOpcode(r.written, r.read, op);
    return r;
}
}  // namespace

TEST(RegisterMask, Groups) {
    EXPECT_EQ(getRegisterMask(RegX1X0), 0xC0u);
    EXPECT_EQ(getRegisterMask(RegY0Y1), 0x300u);
    // A pair that names the same register twice collapses to that register's single bit.
    EXPECT_EQ(getRegisterMask(RegX0X0), regBit(RegX0));
    EXPECT_EQ(getRegisterMask(RegY1X0), regBit(RegY1) | regBit(RegX0));
    // A takes bits 0 to 2 and B bits 3 to 5. The A10 and B10 forms below leave out the top bit of
    // each group.
    EXPECT_EQ(getRegisterMask(RegA), 0x7u);
    EXPECT_EQ(getRegisterMask(RegB), 0x38u);
    EXPECT_EQ(getRegisterMask(RegA10), 0x3u);
    EXPECT_EQ(getRegisterMask(RegB10), 0x18u);
    EXPECT_EQ(getRegisterMask(RegAB), 0x3Fu);
    EXPECT_EQ(getRegisterMask(RegBA), 0x3Fu);
    EXPECT_EQ(getRegisterMask(RegX), 0xC0u);
    EXPECT_EQ(getRegisterMask(RegY), 0x300u);
    // SR covers bits 44 to 46 and OMR bits 47 and 48, so masks need a 64-bit type and the shifted
    // constant must be widened first.
    EXPECT_EQ(getRegisterMask(RegSR), (RegisterMask(7) << 44));
    EXPECT_EQ(getRegisterMask(RegOMR), (RegisterMask(3) << 47));
    EXPECT_EQ(getRegisterMask(RegLC), RegisterMask(1) << 36);
    EXPECT_EQ(getRegisterMask(RegNone), 0u);
}

TEST(RegisterMask, ProgramControl) {
    struct Case {
        const char* what;
        uint32_t op;
        RegisterMask written, read;
    };
    // The sets include side effects as well as named operands. A (r3)+ address puts R3 in both
    // sets and M3 in the read set, because the modifier governs the update. DO reads LA and LC as
    // well as writing them, since it saves the outer loop's values on the stack. The relative bcc
    // reads PC, while jcc with an absolute target does not.
    const Case cases[] = {
        {"rts", 0x00000C, set({RegPC}), set({RegSSH})},
        {"rti", 0x000004, set({RegPC, RegSR}), set({RegSSH})},
        {"rep #$12", 0x0612A0, set({RegLC}), set({RegLC})},
        {"rep a1", 0x06CC20, set({RegLC}), set({RegLC, RegA1})},
        {"do #$abc", 0x06BC8A, set({RegLA, RegLC, RegSSH, RegSSL}), set({RegLA, RegLC})},
        {"do x:(r3)+", 0x065B00, set({RegLA, RegLC, RegSSH, RegSSL, RegR3}), set({RegLA, RegLC, RegR3, RegM3})},
        {"do r4", 0x06D400, set({RegLA, RegLC, RegSSH, RegSSL}), set({RegLA, RegLC, RegR4})},
        {"enddo", 0x00008C, set({RegLA, RegLC, RegSP}), set({RegSP, RegSSH, RegSSL})},
        {"brkcc", bin("0000 0000 0000 0010 0001 0000"), set({RegPC, RegSR, RegLA, RegLC, RegSP}),
         set({RegSR, RegSP, RegSSH, RegSSL})},
        {"bcc xxx", bin("0000 0101 0000 0100 0100 0000"), set({RegPC}), set({RegPC, RegCCR})},
        {"bsr r2", bin("0000 1101 0001 1010 1000 0000"), set({RegPC, RegSSH, RegSSL}), set({RegPC, RegR2})},
        {"jcc <$40", 0x0E0040, set({RegPC}), set({RegCCR})},
        {"jmp (r1+n1)", 0x0AE980, set({RegPC}), set({RegR1, RegN1, RegM1})},
        {"jclr #4,y:(r5)+", 0x0A5DC4, set({RegPC, RegR5}), set({RegR5, RegM5})},
        {"jclr #0,a", 0x0ACE00, set({RegPC}), set({RegA})},
        {"debugcc", bin("0000 0000 0000 0011 0000 0000"), 0, 0},
        {"nop", 0, 0, 0},
    };
    for (const Case& k : cases) {
        const RegisterUse r = analyse(k.op);
        EXPECT_EQ(r.written, k.written) << k.what << std::hex << " " << r.written;
        EXPECT_EQ(r.read, k.read) << k.what << std::hex << " " << r.read;
    }
}

TEST(RegisterMask, DataAluAndMoves) {
    struct Case {
        const char* what;
        uint32_t op;
        RegisterMask written, read;
    };
    // A parallel word reports the union of its parts: the mac row joins the accumulator and CCR of
    // the ALU operation with both loaded registers and both stepped pointers. Memory is not
    // tracked, so a store lists only its pointer update, and movep to x:$ffe3 writes nothing. An
    // indexed address such as (r4+n4) reads R4 without writing it. The conditional tne lists its
    // destinations as written whatever the condition yields.
    const Case cases[] = {
        {"mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0", 0xF098D2, set({RegA, RegCCR, RegR0, RegR4, RegX0, RegY0}),
         set({RegA, RegX0, RegY0, RegR0, RegM0, RegR4, RegM4})},
        {"add x0,a", 0x200040, set({RegA, RegCCR}), set({RegA, RegX0})},
        {"addl b,a", 0x200012, set({RegA, RegCCR}), set({RegA, RegB})},
        {"clr b", 0x20001B, set({RegB, RegCCR}), 0},
        {"tst a", 0x200003, set({RegCCR}), set({RegA})},
        {"max a,b", 0x20001D, set({RegB, RegCCR}), set({RegA, RegB})},
        {"move x:(r0)+,x0", 0x44D800, set({RegX0, RegR0}), set({RegR0, RegM0})},
        {"move y:(r4+n4),b", 0x5FEC00, set({RegB}), set({RegR4, RegN4, RegM4})},
        {"move x:$1234,y1", 0x47F000, set({RegY1}), 0},
        {"move a,x:(r1)-", 0x565100, set({RegR1}), set({RegA, RegR1, RegM1})},
        {"move (r0)+n0", 0x204800, set({RegR0}), set({RegR0, RegN0, RegM0})},
        {"move r1,n2", 0x223A00, set({RegN2}), set({RegR1})},
        {"move #$12,r3", 0x331200, set({RegR3}), 0},
        {"move l:(r0)+,a", 0x48D800, set({RegA, RegR0}), set({RegR0, RegM0})},
        {"movec m3,a", 0x044EA3, set({RegA}), set({RegM3})},
        {"movec x0,lc", 0x04C4BF, set({RegLC}), set({RegX0})},
        {"movec #$ff,m0", 0x05FFA0, set({RegM0}), 0},
        {"movep a,x:$ffe3", 0x08CE23, 0, set({RegA})},
        {"movep x:$ffe4,b", 0x084F24, set({RegB}), 0},
        {"tne x0,b r0,r1", 0x032049, set({RegB, RegR1}), set({RegCCR, RegX0, RegR0})},
        {"lua (r0)+n0,r1", 0x044811, set({RegR0, RegR1}), set({RegR0, RegN0, RegM0})},
        {"andi #$fe,ccr", 0x00FEB9, set({RegCCR}), set({RegCCR})},
        {"norm r2,a", 0x01DA15, set({RegA, RegCCR}), set({RegA, RegR2})},
    };
    for (const Case& k : cases) {
        const RegisterUse r = analyse(k.op);
        EXPECT_EQ(r.written, k.written) << k.what << std::hex << " " << r.written;
        EXPECT_EQ(r.read, k.read) << k.what << std::hex << " " << r.read;
    }
}

TEST(RegisterMask, NeverAboveBit48) {
    // every row with all its letter bits clear and set
    for (const OpcodeEntry& e : g_opcodes) {
        // These are the lowest and highest words that fit the row's fixed bits, which drives each
        // operand field to both of its extremes.
        for (uint32_t op : {e.mask1, e.mask1 | (~(e.mask0 | e.mask1) & 0xFFFFFF)}) {
            RegisterMask w, r;
            // Passing the instruction directly bypasses matching, so a row is exercised even with
            // field values the matcher would refuse.
            OpcodeMatcher::getRegisters(w, r, e.instruction, op);
            EXPECT_EQ(w & ~g_registerMaskAll, 0u) << e.syntax;
            EXPECT_EQ(r & ~g_registerMaskAll, 0u) << e.syntax;
        }
    }
    RegisterMask w, r;
    // Values that stand for no decodable instruction must be reported by a false result, so
    // callers have to check it before using the masks.
    EXPECT_FALSE(OpcodeMatcher::getRegisters(w, r, InstructionNone, 0));
    EXPECT_FALSE(OpcodeMatcher::getRegisters(w, r, ResolveCache, 0));
}
