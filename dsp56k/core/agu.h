#pragma once

// Pure address-generation arithmetic and bit-field helpers of the DSP56300 core.

#include <cstdint>

#include "dsp56k/core/registers.h"
#include "dsp56k/core/types.h"

namespace dsp56k {
// Address classes of a modifier register. The numbering is the one of the recompiler's mode key.
enum class ModifierClass : uint32_t {
    Modulo = 0,
    MultipleWrapAround = 1,
    BitReverse = 2,
    Linear = 3,
};

// The one classification of a modifier value, used by the modifier decode of the core and by
// the recompiler's mode key alike. Only the low 16 bits count:
//   0xFFFF                      linear
//   0x0000                      bit-reverse
//   0x8000-0xFFFE               multiple wrap-around with the block mask m & 0x3FFF, except
//                               when that mask is 0 (0x8000, 0xC000): the address arithmetic
//                               treats a zero mask as reverse-carry, so these are bit-reverse
//   0x0001-0x7FFF               modulo (modulus m + 1)
constexpr ModifierClass classifyModifier(uint32_t m) {
    const uint32_t low = m & 0xFFFF;
    if (low == 0xFFFF) return ModifierClass::Linear;
    if (low == 0) return ModifierClass::BitReverse;
    if (low & 0x8000) return (low & 0x3FFF) ? ModifierClass::MultipleWrapAround : ModifierClass::BitReverse;
    return ModifierClass::Modulo;
}

struct ModifierDecode {
    ModifierClass cls;
    uint32_t moduloMask;
    uint32_t moduloSize;
    bool keepSize;       // bit-reverse leaves the previous moduloSize in place
    bool nonPowerOfTwo;  // multiple wrap-around with a mask that is not 2^k - 1
};

constexpr ModifierDecode decodeModifier(uint32_t m) {
    m &= g_mask24;
    switch (classifyModifier(m)) {
        case ModifierClass::Linear: return {ModifierClass::Linear, 0xFFFFFF, 0, false, false};
        case ModifierClass::BitReverse: return {ModifierClass::BitReverse, 0, 0, true, false};
        case ModifierClass::MultipleWrapAround: {
            const uint32_t mask = m & 0x3FFF;
            return {ModifierClass::MultipleWrapAround, mask, 0xFFFFFFFF, false, (mask & (mask + 1)) != 0};
        }
        case ModifierClass::Modulo:
        default: return {ModifierClass::Modulo, smearRight(m), m + 1, false, false};
    }
}

// Stores Mi and its derived words into the register block. Returns the decode so that the
// caller can report a non-power-of-two multiple wrap-around mask.
ModifierDecode applyModifier(DspRegs& regs, uint32_t index, uint32_t value);

// AGU update of R by a step (added, or subtracted for Subtract) under modifier M (mask and
// size as derived from M).
template <bool Subtract>
constexpr uint32_t aguMove(uint32_t r, uint32_t step, uint32_t m, uint32_t mask, uint32_t size) {
    constexpr auto move = [](uint32_t a, uint32_t b) { return Subtract ? a - b : a + b; };
    // linear (the modulo arithmetic below gives the same for it, the long way)
    if (mask == g_mask24 && size == 0) [[likely]]
        return mask24(move(r, step));
    r &= g_mask24;
    step &= g_mask24;
    if (mask == 0) return mask24(bitReverse24(move(bitReverse24(r), bitReverse24(step))));
    if (size == 0xFFFFFFFF) return mask24((r & ~mask) | (move(r & mask, step) & mask));

    const int64_t base = r & ~mask;
    const int64_t top = base + (m & g_mask24);
    const int32_t s = signExtend24(step);
    int64_t res = static_cast<int32_t>(move(r, static_cast<uint32_t>(s)));
    const int64_t wrap = (mask & static_cast<uint32_t>(s)) ? size : 0;
    if (res < base) res += wrap;
    if (res > top) res -= wrap;
    return mask24(static_cast<uint64_t>(res));
}

constexpr uint32_t aguAdd(uint32_t r, uint32_t step, uint32_t m, uint32_t mask, uint32_t size) {
    return aguMove<false>(r, step, m, mask, size);
}
constexpr uint32_t aguSub(uint32_t r, uint32_t step, uint32_t m, uint32_t mask, uint32_t size) {
    return aguMove<true>(r, step, m, mask, size);
}

// The post-update of the MM field of a parallel move (0 none, 1 (Rn)+Nn, 2 (Rn)-, 3 (Rn)+):
// Rn updated, its old value returned. Linear addressing, the common case, takes one addition.
[[gnu::always_inline]] inline uint32_t aguPostUpdate(DspRegs& regs, uint32_t mm, uint32_t i) {
    const uint32_t r = regs.r[i];
    const uint32_t mask = regs.moduloMask[i], size = regs.moduloSize[i];
    mm &= 3;
    if (((mask ^ g_mask24) | size) == 0) [[likely]] {
        static constexpr uint32_t steps[4] = {0, 0, g_mask24, 1};  // none, +Nn (below), -1, +1
        const uint32_t step = mm == 1 ? regs.n[i] : steps[mm];
        regs.r[i] = mask24(r + step);
        return r;
    }
    const uint32_t m = regs.m[i];
    switch (mm) {
        case 1: regs.r[i] = aguAdd(r, regs.n[i], m, mask, size); break;
        case 2: regs.r[i] = aguSub(r, 1, m, mask, size); break;
        case 3: regs.r[i] = aguAdd(r, 1, m, mask, size); break;
        default: break;
    }
    return r;
}

// Rn moved by a step under Mn, without writing Rn back.
inline uint32_t aguAddRn(const DspRegs& regs, uint32_t i, uint32_t step) {
    i &= 7;
    return aguAdd(regs.r[i], step, regs.m[i], regs.moduloMask[i], regs.moduloSize[i]);
}
inline uint32_t aguSubRn(const DspRegs& regs, uint32_t i, uint32_t step) {
    i &= 7;
    return aguSub(regs.r[i], step, regs.m[i], regs.moduloMask[i], regs.moduloSize[i]);
}
// a signed step: negative steps go through the subtraction
inline uint32_t aguOffsetRn(const DspRegs& regs, uint32_t i, int32_t step) {
    if (step < 0) return aguSubRn(regs, i, static_cast<uint32_t>(-static_cast<int64_t>(step)) & g_mask24);
    return aguAddRn(regs, i, static_cast<uint32_t>(step) & g_mask24);
}

// ---- bit fields (EXTRACT, EXTRACTU, INSERT) ----

struct BitFieldControl {
    uint32_t width;
    uint32_t offset;
};

// 'fromRegister' is the form flag: the control word came from a register (1) or from the
// instruction's immediate (0); it only matters in 16-bit arithmetic mode.
constexpr BitFieldControl decodeBitFieldControl(uint32_t control, bool sa, bool fromRegister) {
    if (!sa) return {(control >> 12) & 0x3F, control & 0x3F};
    if (!fromRegister) return {(control >> 8) & 0x3F, control & 0x3F};
    return {(control >> 16) & 0x3F, (control >> 8) & 0x3F};
}

constexpr uint64_t bitFieldMask(uint32_t width) { return width >= 64 ? ~0ull : ((1ull << width) - 1); }

// EXTRACT (signed) and EXTRACTU: the new destination accumulator in the shifted form.
// Offsets and widths beyond the accumulator give no meaningful field; they are computed
// with the shifts clamped so that nothing is undefined.
constexpr int64_t bitFieldExtract(int64_t sourceShifted, BitFieldControl c, bool isSigned, bool sa) {
    if (!sa) {
        if (c.width == 0) return 0;
        const int64_t v = fromShifted(sourceShifted);
        const uint64_t field = asUnsigned(v >> (c.offset & 63)) & bitFieldMask(c.width);
        const int64_t r = isSigned ? signExtend(field, c.width) : asSigned(field);
        return toShifted(r);
    }
    const int64_t packed = signExtend(pack40(fromShifted(sourceShifted)), 40);
    if (c.width == 0 || c.offset >= 40) return 0;
    uint64_t field = asUnsigned(packed >> c.offset) & bitFieldMask(c.width);
    if (isSigned) field = asUnsigned(signExtend(field, c.width));
    if (c.width > 40) field &= 0xFFFFFFFF;
    return toShifted(unpack40(field));
}

// INSERT: the new destination accumulator in the shifted form.
constexpr int64_t bitFieldInsert(int64_t destShifted, uint32_t source, BitFieldControl c, bool sa) {
    if (!sa) {
        const uint64_t mask = c.width ? bitFieldMask(c.width) : 0;
        const uint32_t off = c.offset & 63;
        const uint64_t d = asUnsigned(fromShifted(destShifted));
        const uint64_t r = ((uint64_t(source) & mask) << off) | (d & ~(mask << off));
        return toShifted(asSigned(r));
    }
    uint64_t packed = pack40(fromShifted(destShifted));
    if ((c.width & 31) != 0 && c.offset > 15) {
        const uint32_t w = (c.width & 31) < 16 ? (c.width & 31) : 16;
        const uint64_t m = (1ull << w) - 1;
        const uint32_t sh = c.offset - 16;
        packed = ((((source >> 8) & m) << sh)) | (packed & ~(m << sh));
    }
    return toShifted(unpack40(packed));
}
}  // namespace dsp56k
