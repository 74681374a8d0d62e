/*
 * Checks the DSP's address arithmetic together with the bit-field operations that share its
 * header. A modifier value M is first decoded into a class, a mask and a modulus, and the add and
 * subtract routines then work from those decoded values, not from M alone. The later tests go
 * through DspRegs, where the decoded values sit beside each M register and must be renewed
 * whenever M is written. The bit-field tests run from decoding the control word to extracting from
 * and inserting into 56-bit accumulators, in 24-bit and 16-bit arithmetic.
 */
#include <gtest/gtest.h>

#include <vector>

#include "dsp56k/core/agu.h"
#include "dsp56k/core/registers.h"

using namespace dsp56k;

namespace {
// Cuts the signed step to 24 bits, so -1 goes in as 0xFFFFFF, and decodes M afresh for each call.
// The results therefore depend on the arguments alone and not on any register state.
uint32_t add(uint32_t r, int32_t step, uint32_t m) {
    const ModifierDecode d = decodeModifier(m);
    const uint32_t s = static_cast<uint32_t>(step) & 0xFFFFFF;
    return aguAdd(r, s, m, d.moduloMask, d.moduloSize);
}
// Takes the step in the same 24-bit form as add(), so sub(r, -s, m) can be compared directly with
// add(r, s, m).
uint32_t sub(uint32_t r, int32_t step, uint32_t m) {
    const ModifierDecode d = decodeModifier(m);
    const uint32_t s = static_cast<uint32_t>(step) & 0xFFFFFF;
    return aguSub(r, s, m, d.moduloMask, d.moduloSize);
}
}  // namespace

TEST(Agu, ModifierClasses) {
    struct Case {
        uint32_t m;
        ModifierClass cls;
        uint32_t mask;
        uint32_t size;
    };
    // For a modulo value the modulus is M + 1 and the mask is the smallest run of ones that covers
    // M: M = 4 gives modulus 5 and mask 7. Multiple wrap-around takes its mask from the low 14
    // bits, so 0xBFFF gives 0x3FFF, and its size is the marker 0xFFFFFFFF.
    const Case cases[] = {
        {0xFFFFFF, ModifierClass::Linear, 0xFFFFFF, 0},
        {0x00FFFF, ModifierClass::Linear, 0xFFFFFF, 0},
        {0x000000, ModifierClass::BitReverse, 0, 0},
        {0x010000, ModifierClass::BitReverse, 0, 0},
        {0x000003, ModifierClass::Modulo, 3, 4},
        {0x000004, ModifierClass::Modulo, 7, 5},
        {0x0003FF, ModifierClass::Modulo, 0x3FF, 0x400},
        {0x007FFF, ModifierClass::Modulo, 0x7FFF, 0x8000},
        {0x010003, ModifierClass::Modulo, 0x1FFFF, 0x10004},  // mask and modulus from the whole value
        {0x008003, ModifierClass::MultipleWrapAround, 3, 0xFFFFFFFF},
        {0x00BFFF, ModifierClass::MultipleWrapAround, 0x3FFF, 0xFFFFFFFF},
        {0x00C00F, ModifierClass::MultipleWrapAround, 0xF, 0xFFFFFFFF},
        {0x008000, ModifierClass::BitReverse, 0, 0},  // zero block mask: reverse-carry arithmetic
        {0x00C000, ModifierClass::BitReverse, 0, 0},
        {0x00FFFE, ModifierClass::MultipleWrapAround, 0x3FFE, 0xFFFFFFFF},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << k.m);
        const ModifierDecode d = decodeModifier(k.m);
        EXPECT_EQ(classifyModifier(k.m), k.cls);
        EXPECT_EQ(d.cls, k.cls);
        EXPECT_EQ(d.moduloMask, k.mask);
        // A decode with keepSize set brings no modulus of its own, so the size column means
        // nothing for such a row.
        if (!d.keepSize) {
            EXPECT_EQ(d.moduloSize, k.size);
        }
    }
    // Mask 5 is binary 101, which is not an unbroken run of ones, while 7 is. The flag marks that
    // difference and the mask itself stays unrounded.
    EXPECT_TRUE(decodeModifier(0x8005).nonPowerOfTwo);
    EXPECT_EQ(decodeModifier(0x8005).moduloMask, 5u);
    EXPECT_FALSE(decodeModifier(0x8007).nonPowerOfTwo);

    // the bit-reverse class keeps the previous size
    DspRegs r{};
    // M = 7 stores modulus 8, M = 0 clears the mask but leaves that 8 in place, and 0x8001 then
    // overwrites it with the marker.
    applyModifier(r, 2, 0x000007);
    EXPECT_EQ(r.moduloSize[2], 8u);
    applyModifier(r, 2, 0);
    EXPECT_EQ(r.m[2], 0u);
    EXPECT_EQ(r.moduloMask[2], 0u);
    EXPECT_EQ(r.moduloSize[2], 8u);
    applyModifier(r, 2, 0x8001);
    EXPECT_EQ(r.moduloSize[2], 0xFFFFFFFFu);
}

TEST(Agu, LinearAndModulo) {
    struct Case {
        uint32_t r;
        int32_t step;
        uint32_t m;
        uint32_t added;
    };
    // A modulo buffer starts at a multiple of its block size. With R = 0x103, step 2 and M = 4 the
    // sum 0x105 lies past the last address 0x104, so 5 is taken off and 0x100 results. With R =
    // 0x100 and step -2 the sum 0xFE lies below the buffer, so 5 is added, giving 0x103.
    const Case cases[] = {
        {0x000010, 5, 0xFFFFFF, 0x000015},
        {0x000000, -1, 0xFFFFFF, 0xFFFFFF},
        {0xFFFFFF, 1, 0xFFFFFF, 0x000000},
        {0x000000, -1, 0x00FFFF, 0xFFFFFF},
        {0, -1, 3, 3},
        {3, 1, 3, 0},
        {5, 3, 3, 4},          // buffer 4..7
        {1, 4, 3, 5},          // a multiple of the block size moves to the next buffer
        {0x102, 2, 4, 0x104},  // modulus 5 in the block 0x100..0x107, buffer 0x100..0x104
        {0x103, 2, 4, 0x100},
        {0x104, 1, 4, 0x100},
        {0x100, -1, 4, 0x104},
        {0x100, -2, 4, 0x103},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "R " << k.r << " step " << k.step << " M " << k.m);
        EXPECT_EQ(add(k.r, k.step, k.m), k.added);
        // Subtracting the negated step must land on the same address, so one table covers both
        // routines.
        EXPECT_EQ(sub(k.r, -k.step, k.m), k.added);
    }
}

TEST(Agu, MultipleWrapAround) {
    // Only the bits under the mask change: 0x106 + 3 = 0x109, whose low two bits are 1, joined to
    // the kept base 0x104 gives 0x105.
    EXPECT_EQ(add(0x000106, 3, 0x8003), 0x000105u);
    EXPECT_EQ(sub(0x000104, 1, 0x8003), 0x000107u);
    // The step 0x11 is longer than the 16-word block. The sum 0x120 has low bits 0, so the address
    // wraps more than once and still stays in the block at 0x100.
    EXPECT_EQ(add(0x00010F, 0x11, 0x800F), 0x000100u);
    // a non-power-of-two mask is used as given
    EXPECT_EQ(add(0x000104, 2, 0x8005), 0x000100u | ((4 + 2) & 5));
}

TEST(Agu, BitReverse) {
    std::vector<uint32_t> walk;
    uint32_t r = 0;
    for (int i = 0; i < 8; ++i) {
        walk.push_back(r);
        // The carry runs towards the lower bits: 0x800 + 0x800 clears bit 11 and sets bit 10,
        // giving 0x400. Repeated steps visit the block in bit-reversed order, and the eighth
        // carries out of it to 0x100.
        r = add(r, 0x000800, 0);
    }
    const std::vector<uint32_t> expected = {0, 0x800, 0x400, 0xC00, 0x200, 0xA00, 0x600, 0xE00};
    EXPECT_EQ(walk, expected);
    EXPECT_EQ(r, 0x100u);
    // subtraction walks back
    EXPECT_EQ(sub(0x400, 0x800, 0), 0x800u);
    // $8000 behaves exactly like 0
    EXPECT_EQ(add(0x400, 0x800, 0x8000), 0xC00u);
    // reverse carry out of bit 23 is lost
    EXPECT_EQ(add(0x000001, 0x000001, 0), 0u);
    // Bit 0 is the last to receive a carry, so adding 1 to all ones clears that bit only.
    EXPECT_EQ(add(0xFFFFFF, 0x000001, 0), 0xFFFFFEu);
    EXPECT_EQ(bitReverse24(0x000001), 0x800000u);
    // Bits above 23 are dropped before the reversal.
    EXPECT_EQ(bitReverse24(0xFF000001), 0x800000u);
}

TEST(Agu, ModifierWritesThroughRegisterFile) {
    DspRegs r{};
    LazyCcr c{};
    struct Hook {
        int calls = 0;
        uint32_t last = 0;
    } hook;
    // The hook packs the register index above the 24-bit value, so a single comparison checks
    // both.
    DspRegisterFile f{r, c,
                      [](void* ctx, uint32_t i, uint32_t v) {
                          auto* h = static_cast<Hook*>(ctx);
                          ++h->calls;
                          h->last = (i << 24) | v;
                      },
                      &hook};
    f.writeDDDDDD(32 + 6, 0x8003);
    EXPECT_EQ(hook.calls, 1);
    EXPECT_EQ(hook.last, (6u << 24) | 0x8003u);
    f.writeMovecRegister(1, 0x000010);
    EXPECT_EQ(hook.calls, 2);
    // Reset reports each of the eight modifier registers, which takes the count from 2 to 10.
    // Without those calls a listener would keep decoded values from before the reset.
    f.resetRegisters();
    EXPECT_EQ(hook.calls, 10);
}

TEST(Agu, BitFieldControl) {
    // In this form the width starts at bit 12 and the offset at bit 0: 0x018004 >> 12 is 24.
    EXPECT_EQ(decodeBitFieldControl(0x018004, false, false).width, 24u);
    EXPECT_EQ(decodeBitFieldControl(0x018004, false, false).offset, 4u);
    // With the second argument set the width starts at bit 8. With the third set as well, both
    // fields sit eight bits higher, so 0x100400 means the same as 0x001004 here.
    EXPECT_EQ(decodeBitFieldControl(0x001004, true, false).width, 16u);
    EXPECT_EQ(decodeBitFieldControl(0x001004, true, false).offset, 4u);
    EXPECT_EQ(decodeBitFieldControl(0x100400, true, true).width, 16u);
    EXPECT_EQ(decodeBitFieldControl(0x100400, true, true).offset, 4u);
}

TEST(Agu, BitFields) {
    const auto c = [](uint32_t w, uint32_t o) { return BitFieldControl{w, o}; };
    EXPECT_EQ(bitFieldExtract(makeAcc(0, 0, 0xABCDE0), c(24, 4), true, false), makeAcc(0, 0, 0x0ABCDE));
    // The 20-bit field is 0xFBCDE. Its top bit is set, so the signed form fills everything above
    // it with ones, while the unsigned form below leaves zeros.
    EXPECT_EQ(bitFieldExtract(makeAcc(0, 0, 0xFBCDE0), c(20, 4), true, false), makeAcc(0xFF, 0xFFFFFF, 0xFFBCDE));
    EXPECT_EQ(bitFieldExtract(makeAcc(0, 0, 0xFBCDE0), c(20, 4), false, false), makeAcc(0, 0, 0x0FBCDE));
    EXPECT_EQ(bitFieldExtract(makeAcc(0x12, 0x345678, 0x9ABCDE), c(0, 4), true, false), 0);
    EXPECT_EQ(bitFieldExtract(makeAcc(0x12, 0x345678, 0x9ABCDE), c(8, 48), false, false), makeAcc(0, 0, 0x12));
    // insert
    EXPECT_EQ(bitFieldInsert(makeAcc(0xFF, 0xFFFFFF, 0xFFFFFF), 0x000000, c(8, 16), false),
              makeAcc(0xFF, 0xFFFFFF, 0x00FFFF));
    // Only the low four source bits are used. They land on bits 30 to 33, which are bits 6 to 9 of
    // the middle word, hence 0x3C0.
    EXPECT_EQ(bitFieldInsert(makeAcc(0, 0, 0), 0xFFFFFF, c(4, 30), false), makeAcc(0, 0x3C0, 0));
    EXPECT_EQ(bitFieldInsert(makeAcc(0x12, 0x345678, 0x9ABCDE), 0xFFFFFF, c(0, 8), false),
              makeAcc(0x12, 0x345678, 0x9ABCDE));
    // out-of-range controls stay defined
    (void)bitFieldExtract(makeAcc(0x12, 0x345678, 0x9ABCDE), c(63, 63), true, false);
    (void)bitFieldInsert(makeAcc(0x12, 0x345678, 0x9ABCDE), 0xFFFFFF, c(63, 63), false);
    (void)bitFieldExtract(makeAcc(0x12, 0x345678, 0x9ABCDE), c(63, 39), true, true);

    // 16-bit arithmetic: the 40-bit packed form
    EXPECT_EQ(pack40(fromShifted(makeAcc(0x12, 0x3456FF, 0x789AFF))), 0x123456789Aull);
    EXPECT_EQ(unpack40(0x123456789Aull), fromShifted(makeAcc(0x12, 0x345600, 0x789A00)));
    // The packed form is 0x0012345678. Eight bits from bit 16 are 0x34, and the result goes back
    // into the upper 16 bits of the low word as 0x003400.
    EXPECT_EQ(bitFieldExtract(makeAcc(0x00, 0x123400, 0x567800), c(8, 16), false, true), makeAcc(0, 0, 0x003400));
    EXPECT_EQ(bitFieldExtract(makeAcc(0x00, 0x8000FF, 0x0000FF), c(16, 16), true, true),
              makeAcc(0xFF, 0xFFFF00, 0x800000));
    EXPECT_EQ(bitFieldExtract(makeAcc(0x00, 0x123400, 0x567800), c(8, 40), false, true), 0);
    // the offset counts from bit 16 of the packed form
    EXPECT_EQ(bitFieldInsert(makeAcc(0x00, 0x0000FF, 0x0000FF), 0xABCD00, c(16, 16), true),
              makeAcc(0x00, 0x000000, 0xABCD00));
    EXPECT_EQ(bitFieldInsert(makeAcc(0x00, 0x000000, 0x123400), 0xABCD00, c(16, 32), true),
              makeAcc(0x00, 0xABCD00, 0x123400));
    // An offset of 8 lies below bit 16, so no source bits arrive, yet the low byte of both words
    // is still cleared.
    EXPECT_EQ(bitFieldInsert(makeAcc(0x00, 0x1234FF, 0x5678FF), 0xABCD00, c(16, 8), true),
              makeAcc(0x00, 0x123400, 0x567800));
}

TEST(Agu, RegisterOffsets) {
    DspRegs r{};
    applyModifier(r, 1, 3);  // modulo 4
    r.r[1] = 0;
    EXPECT_EQ(aguOffsetRn(r, 1, -1), 3u);
    EXPECT_EQ(aguOffsetRn(r, 1, 5), 1u);  // steps beyond the modulus are not wrapped twice
    EXPECT_EQ(aguAddRn(r, 1, 2), 2u);
    EXPECT_EQ(aguSubRn(r, 1, 1), 3u);
    // The three helpers return the new address and leave R itself alone, so storing it is up to
    // the caller.
    EXPECT_EQ(r.r[1], 0u);
    applyModifier(r, 2, 0);  // bit-reverse
    r.r[2] = 0xC00;
    // A negative step has to become a reverse-carry subtraction. Adding its 24-bit form 0xFFF800
    // with reversed carry would give 0xFFF200 instead of 0x400.
    EXPECT_EQ(aguOffsetRn(r, 2, -0x800), 0x400u);
    applyModifier(r, 3, 0xFFFFFF);
    r.r[3] = 5;
    EXPECT_EQ(aguOffsetRn(r, 3, -6), 0xFFFFFFu);
}
