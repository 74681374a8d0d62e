/*
 * Implements the register accessors that decode instruction fields into reads and writes of the
 * DspRegs block. Accumulators are held in a shifted form, the 56-bit value in bits 63-8, and words
 * are converted on the way in and out according to the mode bits in SR. Some reads have effects:
 * moving a whole accumulator out can set S and L, reading SR resolves the deferred flags, and
 * reading SSH pops the stack, so a caller should read an operand once. Modifier writes go through
 * set_m, which keeps the derived modulo fields in step with Mn.
 */
#include "dsp56k/core/registers.h"

#include "dsp56k/core/accumulator_transfer.h"
#include "dsp56k/core/agu.h"

namespace dsp56k {
namespace {
// 16-bit arithmetic mode form of a long operand for ALU sources and L: transfers: the high
// word in bits 47-32 and the low word in bits 31-16 of the 56-bit value, sign-extended from
// bit 47
constexpr int64_t value56FromLong16(uint32_t hi16, uint32_t lo16) {
    // With hi16 0x8000 and lo16 0 bit 47 is set, and the result is the negative value
    // $FF:800000:000000. Bits 15-0 of the value stay zero.
    return signExtend((uint64_t(hi16 & 0xFFFF) << 32) | (uint64_t(lo16 & 0xFFFF) << 16), 48);
}
}  // namespace

// Stores Mn together with the fields derived from it, which address arithmetic can then use
// without decoding again. When the decode asks to keep the size, the previous moduloSize stays
// while the mask is still replaced, so moduloSize may stem from an earlier write. The decode is
// returned for the caller's use.
ModifierDecode applyModifier(DspRegs& regs, uint32_t index, uint32_t value) {
    const ModifierDecode d = decodeModifier(value);
    index &= 7;
    regs.m[index] = value & g_mask24;
    regs.moduloMask[index] = d.moduloMask;
    if (!d.keepSize) regs.moduloSize[index] = d.moduloSize;
    return d;
}

// Resets the address and control state. X, Y, the accumulators, LA, LC, EP and the stack entries
// are not touched.
void DspRegisterFile::resetRegisters() {
    for (uint32_t i = 0; i < 8; ++i) {
        // Goes through set_m so that the mask and size become linear along with Mn, and so that an
        // installed hook hears of the change.
        set_m(i, 0xFFFFFF);
        m_regs.r[i] = 0;
        m_regs.n[i] = 0;
    }
    m_regs.sp = 0;
    m_regs.sc = 0;
    m_regs.sz = 0xBADBAD;
    // Sets CP1, CP0, I1 and I0, keeps S, L, E, U and bits 12 and 18, and clears the rest,
    // including the scaling, sixteen-bit and saturation modes. An SR of 0x0000FF becomes 0xC003F0.
    m_regs.sr = ((m_regs.sr & 0xFFC413F0) | 0xC00300) & ~SR_CE & g_mask24;
    m_regs.vba = 0;
    m_regs.omr = 0;
    m_regs.pc = 0;
    // A record left pending would overwrite the new E, U and N at the next flush.
    m_ccr.dirty = 0;
}

// ---- flags ----

void DspRegisterFile::ccrString(char* out) {
    // N, U and E may still be pending, and the loop below reads SR directly.
    flushLazyCcr();
    static constexpr char letters[] = "SLEUNZVC";
    for (int i = 0; i < 8; ++i) {
        // The letters run from bit 7 down to bit 0. A low byte of 0x05 has Z and C set and prints
        // as "sleunZvC".
        const bool set = (m_regs.sr >> (7 - i)) & 1;
        out[i] = set ? letters[i] : static_cast<char>(letters[i] - 'A' + 'a');
    }
    out[8] = 0;
}

void DspRegisterFile::setV(int64_t before, int64_t& after, bool saturate) {
    // In the shifted form the top byte is value bits 55-48, the extension part. The comparison is
    // made before saturation can change the second value.
    const bool v = (asUnsigned(before) >> 56) != (asUnsigned(after) >> 56);
    if (saturate && (m_regs.sr & SR_SM)) {
        // V is cleared first because saturateArithmetic sets it but does not clear it. The
        // caller's value is replaced by the limit when it saturates.
        setCcr(SR_V, false);
        saturateArithmetic(after);
        return;
    }
    setCcr(SR_V, v);
}

void DspRegisterFile::computeScalingBit() {
    // S is sticky: once set, no further accumulator can change the outcome, so the test is
    // skipped.
    if (m_regs.sr & SR_S) return;
    if (scalingBitDiffers(m_regs.a, m_regs.sr) || scalingBitDiffers(m_regs.b, m_regs.sr)) setCcr(SR_S, true);
}

uint32_t DspRegisterFile::transferSaturation24(int64_t scaled) {
    const Limited24 l = limitScaledMoveValue(scaled, sa());
    // L is raised on limiting and left alone otherwise, so it accumulates over several moves until
    // something else clears it.
    if (l.limited) setCcr(SR_L, true);
    return l.value;
}

// Does nothing and returns false while SM is clear. V is left as it was when the value fits, so
// callers that need an exact V must clear it beforehand.
bool DspRegisterFile::saturateArithmetic(int64_t& v) {
    if (!(m_regs.sr & SR_SM)) return false;
    if (!saturateShifted(v)) return false;
    setCcr(SR_V, true);
    return true;
}

bool DspRegisterFile::saturateArithmeticL(int64_t& v) {
    // Without this a V left by an earlier instruction would be taken for a saturation of this
    // value and set L by mistake.
    setCcr(SR_V, false);
    saturateArithmetic(v);
    if (m_regs.sr & SR_V) {
        setCcr(SR_L, true);
        return true;
    }
    return false;
}

// ---- accumulators ----

int64_t DspRegisterFile::acc24(uint32_t w) const {
    // The word becomes A1 of a full accumulator, so a move to A or B replaces the extension and
    // the low word as well.
    if (!sa()) return toShifted(value56FromA1(w));
    // low 16 bits into A1[23:8], sign-extended from bit 15 into A2
    const int64_t v = signExtend(uint64_t(w & 0xFFFF) << 32, 48);
    return toShifted(v);
}

uint32_t DspRegisterFile::getAcc24(uint32_t index) {
    // S is judged on the stored accumulator, whereas limiting works on the scaled value. The
    // accumulator itself is not modified by the move.
    noteScaling(acc(index));
    return transferSaturation24(scaleAccumulatorForMove(acc(index), m_regs.sr));
}

uint64_t DspRegisterFile::getAB48(uint32_t index) {
    noteScaling(acc(index));
    // Limits the 48-bit value as a whole, so the two words stay one number. Limiting them
    // separately, as the AB and BA codes of readLLL do, gives a different result.
    const Limited48 l = accumulatorLongMoveValue(acc(index), m_regs.sr);
    if (l.limited) setCcr(SR_L, true);
    return makeReg48(l.hi, l.lo);
}

uint64_t DspRegisterFile::getAB48Mode16(uint32_t index) {
    noteScaling(acc(index));
    const Limited48 l = accumulatorLongMoveValue16(acc(index), m_regs.sr);
    if (l.limited) setCcr(SR_L, true);
    return makeReg48(l.hi, l.lo);
}

// ---- modifiers ----

void DspRegisterFile::set_m(uint32_t index, uint32_t value) {
    // With a hook installed this method stores nothing itself: the hook has to update Mn and the
    // derived fields, for instance by calling applyModifier. The index and value it receives are
    // already masked.
    if (m_setM)
        m_setM(m_setMContext, index & 7, value & g_mask24);
    else
        applyModifier(m_regs, index, value);
}

// ---- register-field codes ----

uint32_t DspRegisterFile::readDDDDDD(uint32_t code) {
    code &= 0x3F;
    const bool mode16 = sa();
    auto t = [&](uint32_t v) { return mode16 ? read16(v) : v; };
    switch (code) {
        case 0:
        case 4: return t(x0());
        case 1:
        case 5: return t(x1());
        case 2:
        case 6: return t(y0());
        case 3:
        case 7: return t(y1());
        case 8: return t(acc0(m_regs.a));
        case 9: return t(acc0(m_regs.b));
        // The extension byte already sits at the low end, so it bypasses the sixteen-bit
        // conversion. It is sign-extended to the full word: 0x80 reads as 0xFFFF80.
        case 10: return mask24(asUnsigned(signExtend(acc2(m_regs.a), 8)));
        case 11: return mask24(asUnsigned(signExtend(acc2(m_regs.b), 8)));
        case 12: return t(acc1(m_regs.a));
        case 13: return t(acc1(m_regs.b));
        // Whole accumulators skip t as well, because the limiter is told about sixteen-bit mode
        // and delivers the word in bus form.
        case 14: return getA();
        case 15: return getB();
        case 42: return m_regs.ep;
        case 48: return m_regs.vba;
        case 49: return m_regs.sc;
        case 56: return m_regs.sz;
        case 57: return getSR();
        case 58: return m_regs.omr;
        case 59: return m_regs.sp & g_mask24;
        // Moves SP down, so reading this code twice yields two different stack entries.
        case 60: return popSSH();
        case 61: return readSSL();
        case 62: return m_regs.la;
        case 63: return m_regs.lc;
        default:
            if (code >= 16 && code < 24) return m_regs.r[code - 16];
            if (code >= 24 && code < 32) return m_regs.n[code - 24];
            if (code >= 32 && code < 40) return m_regs.m[code - 32];
            return g_invalid24;
    }
}

// Counterpart of readDDDDDD. Address and control registers take the 24-bit word unchanged; data
// words are moved up to bits 23-8 in sixteen-bit arithmetic mode.
void DspRegisterFile::writeDDDDDD(uint32_t code, uint32_t value) {
    code &= 0x3F;
    value &= g_mask24;
    const bool mode16 = sa();
    auto t = [&](uint32_t v) { return mode16 ? word16To24(v) : v; };
    switch (code) {
        case 4: setX0(t(value)); return;
        case 5: setX1(t(value)); return;
        case 6: setY0(t(value)); return;
        case 7: setY1(t(value)); return;
        // Codes 8 to 13 replace one part of an accumulator and keep the other two, without sign
        // extension. Codes 14 and 15 rebuild the whole accumulator through acc24.
        case 8: m_regs.a = setAcc0(m_regs.a, t(value)); return;
        case 9: m_regs.b = setAcc0(m_regs.b, t(value)); return;
        case 10: m_regs.a = setAcc2(m_regs.a, value); return;
        case 11: m_regs.b = setAcc2(m_regs.b, value); return;
        case 12: m_regs.a = setAcc1(m_regs.a, t(value)); return;
        case 13: m_regs.b = setAcc1(m_regs.b, t(value)); return;
        case 14: setA24(value); return;
        case 15: setB24(value); return;
        case 42: m_regs.ep = value; return;
        case 48: m_regs.vba = value; return;
        case 49: m_regs.sc = static_cast<uint8_t>(value & 0x1F); return;
        case 56: m_regs.sz = value; return;
        // Replaces the flags too, so setSR also discards pending deferred bits that would
        // otherwise overwrite them.
        case 57: setSR(value); return;
        case 58: m_regs.omr = value; return;
        // Selects another stack entry without moving data; SC is not adjusted along with it.
        case 59: m_regs.sp = value; return;
        case 60: pushSSH(value); return;
        case 61: writeSSL(value); return;
        case 62: m_regs.la = value; return;
        case 63: m_regs.lc = value; return;
        default:
            if (code >= 16 && code < 24) {
                m_regs.r[code - 16] = value;
                return;
            }
            if (code >= 24 && code < 32) {
                m_regs.n[code - 24] = value;
                return;
            }
            if (code >= 32 && code < 40) {
                // A direct store into m would leave the modulo mask and size of the old modifier
                // in force.
                set_m(code - 32, value);
                return;
            }
            return;  // 0-3 are read-only, the rest reserved
    }
}

// The five-bit codes are the upper half of the DDDDDD codes with bit 5 removed: 10 here is 42
// there, and 31 is 63. A register added to one switch must be added to the other at that distance.
uint32_t DspRegisterFile::readMovecRegister(uint32_t code) {
    code &= 0x1F;
    if ((code & 0x18) == 0) return m_regs.m[code & 7];
    switch (code) {
        case 10: return m_regs.ep;
        case 16: return m_regs.vba;
        case 17: return m_regs.sc;
        case 24: return m_regs.sz;
        case 25: return getSR();
        case 26: return m_regs.omr;
        case 27: return m_regs.sp & g_mask24;
        case 28: return popSSH();
        case 29: return readSSL();
        case 30: return m_regs.la;
        case 31: return m_regs.lc;
        default: return g_invalid24;
    }
}

// Follows the same numbering as readMovecRegister, with the same side effects as writeDDDDDD: a
// new SR drops pending flags and a write to SSH pushes an entry.
void DspRegisterFile::writeMovecRegister(uint32_t code, uint32_t value) {
    code &= 0x1F;
    value &= g_mask24;
    if ((code & 0x18) == 0) {
        set_m(code & 7, value);
        return;
    }
    switch (code) {
        case 10: m_regs.ep = value; return;
        case 16: m_regs.vba = value; return;
        case 17: m_regs.sc = static_cast<uint8_t>(value & 0x1F); return;
        case 24: m_regs.sz = value; return;
        case 25: setSR(value); return;
        case 26: m_regs.omr = value; return;
        case 27: m_regs.sp = value; return;
        case 28: pushSSH(value); return;
        case 29: writeSSL(value); return;
        case 30: m_regs.la = value; return;
        case 31: m_regs.lc = value; return;
        default: return;
    }
}

// The ee codes are the X side of a parallel move (X0, X1, A, B); ff below is the Y side with Y0
// and Y1 in the first two places. Reading A or B may set S and L.
uint32_t DspRegisterFile::readee(uint32_t code) {
    const bool mode16 = sa();
    switch (code) {
        case 0: return mode16 ? read16(x0()) : x0();
        case 1: return mode16 ? read16(x1()) : x1();
        // Already limited and in bus form, so no read16 is applied as for X0 and X1.
        case 2: return getA();
        case 3: return getB();
        default: return g_invalid24;
    }
}

void DspRegisterFile::writeee(uint32_t code, uint32_t value) {
    value &= g_mask24;
    const bool mode16 = sa();
    switch (code) {
        case 0: setX0(mode16 ? word16To24(value) : value); return;
        case 1: setX1(mode16 ? word16To24(value) : value); return;
        case 2: setA24(value); return;
        case 3: setB24(value); return;
        default: return;
    }
}

uint32_t DspRegisterFile::readff(uint32_t code) {
    const bool mode16 = sa();
    switch (code) {
        case 0: return mode16 ? read16(y0()) : y0();
        case 1: return mode16 ? read16(y1()) : y1();
        case 2: return getA();
        case 3: return getB();
        default: return g_invalid24;
    }
}

// Codes 2 and 3 write the same accumulators as writeee, so when both halves of a move name one
// accumulator the later call wins.
void DspRegisterFile::writeff(uint32_t code, uint32_t value) {
    value &= g_mask24;
    const bool mode16 = sa();
    switch (code) {
        case 0: setY0(mode16 ? word16To24(value) : value); return;
        case 1: setY1(mode16 ? word16To24(value) : value); return;
        case 2: setA24(value); return;
        case 3: setB24(value); return;
        default: return;
    }
}

uint32_t DspRegisterFile::readEE(uint32_t code) {
    switch (code) {
        // The deferred bits lie in the low byte, so this byte is current without a flush. The next
        // case does need getSR.
        case 0: return (m_regs.sr >> 8) & 0xFF;
        case 1: return getSR() & 0xFF;
        case 2: return m_regs.omr & 0xFF;
        case 3: return (m_regs.omr >> 8) & 0xFF;
        default: return g_invalidEE;
    }
}

void DspRegisterFile::writeEE(uint32_t code, uint32_t value) {
    value &= 0xFF;
    switch (code) {
        // May change the scaling mode, on which pending E and U depend; setSrKeepingCcr resolves
        // them under the old mode before storing.
        case 0: setSrKeepingCcr((m_regs.sr & 0xFF00FF) | (value << 8)); return;
        case 1:
            // The written byte supplies E, U and N, so the pending values are dropped instead of
            // being computed.
            m_ccr.dirty = 0;
            m_regs.sr = (m_regs.sr & 0xFFFF00) | value;
            return;
        case 2: m_regs.omr = (m_regs.omr & 0xFFFF00) | value; return;
        case 3: m_regs.omr = (m_regs.omr & 0xFF00FF) | (value << 8); return;
        default: return;
    }
}

// The multiply fields number the same four registers differently: code 0 is X0 here but Y1 in
// readQQ, so the readers cannot be exchanged. These reads return the stored 24-bit word with no
// sixteen-bit conversion.
uint32_t DspRegisterFile::readqq(uint32_t code) const {
    switch (code) {
        case 0: return x0();
        case 1: return y0();
        case 2: return x1();
        case 3: return y1();
        default: return g_invalid24;
    }
}

uint32_t DspRegisterFile::readQQ(uint32_t code) const {
    switch (code) {
        case 0: return y1();
        case 1: return x0();
        case 2: return y0();
        case 3: return x1();
        default: return g_invalid24;
    }
}

// Matches readQQQ from code 4 up. Codes 2 and 3 give the middle word of the accumulators here and
// the low word there; codes 0 and 1 are invalid in both.
uint32_t DspRegisterFile::readSSS(uint32_t code) const {
    switch (code) {
        case 2: return acc1(m_regs.a);
        case 3: return acc1(m_regs.b);
        case 4: return x0();
        case 5: return y0();
        case 6: return x1();
        case 7: return y1();
        default: return g_invalid24;
    }
}

uint32_t DspRegisterFile::readQQQ(uint32_t code) const {
    switch (code) {
        case 2: return acc0(m_regs.a);
        case 3: return acc0(m_regs.b);
        case 4: return x0();
        case 5: return y0();
        case 6: return x1();
        case 7: return y1();
        default: return g_invalid24;
    }
}

// Looks up an ordered pair: code 6 is {1, 2}, so s1 is X1 and s2 is Y0, while code 14 is the
// reverse. The order matters when the two factors are treated differently, as in signed by
// unsigned products.
bool DspRegisterFile::readQQQQ(uint32_t code, uint32_t& s1, uint32_t& s2) const {
    // register numbers 0 X0, 1 X1, 2 Y0, 3 Y1
    static constexpr uint8_t pairs[16][2] = {
        {0, 0}, {2, 2}, {1, 0}, {3, 2}, {0, 3}, {2, 0}, {1, 2}, {3, 1},
        {1, 1}, {3, 3}, {0, 1}, {2, 3}, {3, 0}, {0, 2}, {2, 1}, {1, 3},
    };
    if (code > 15) {
        s1 = s2 = g_invalid24;
        return false;
    }
    auto reg = [&](uint32_t i) { return i == 0 ? x0() : i == 1 ? x1() : i == 2 ? y0() : y1(); };
    s1 = reg(pairs[code][0]);
    s2 = reg(pairs[code][1]);
    return true;
}

bool DspRegisterFile::readQQQpair(uint32_t code, uint32_t& s1, uint32_t& s2) const {
    // The three-bit field uses the first eight rows of the table. Codes from 8 up would find valid
    // rows there, so they have to be refused here.
    if (code > 7) {
        s1 = s2 = g_invalid24;
        return false;
    }
    return readQQQQ(code, s1, s2);
}

// ALU operands are taken without scaling or limiting and leave the flags alone. The result is in
// shifted form, ready to combine with an accumulator.
int64_t DspRegisterFile::readJJJ(uint32_t code, uint32_t accIndex) const {
    const bool mode16 = sa();
    auto reg48 = [&](uint64_t r) -> int64_t {
        if (!mode16) return toShifted(value56From48(r));
        // In sixteen-bit mode the low byte of both words is dropped and the rest closes up: X1 =
        // 0x123456 with X0 = 0x789ABC gives $00:123478:9A0000.
        return toShifted(value56FromLong16(word24To16(hiword(r)), word24To16(loword(r))));
    };
    auto reg24 = [&](uint32_t w) -> int64_t {
        if (!mode16) return toShifted(value56FromA1(w));
        return toShifted(signExtend(uint64_t(word24To16(w)) << 32, 48));
    };
    switch (code) {
        case 0:
        // Both codes defer to accIndex, so the caller decides which accumulator is meant.
        case 1: return accIndex ? m_regs.b : m_regs.a;
        case 2: return reg48(m_regs.x);
        case 3: return reg48(m_regs.y);
        case 4: return reg24(x0());
        case 5: return reg24(y0());
        case 6: return reg24(x1());
        case 7: return reg24(y1());
        default: return g_invalid56;
    }
}

int64_t DspRegisterFile::readTccSource(uint32_t code, uint32_t accIndex) const {
    // Checked first so that the marker for an invalid code is returned as it is; otherwise it
    // would go through the unshift and the mask.
    if (code > 7) return g_invalid56;
    // The mask makes a negative source look positive in 64 bits: -1 becomes 0x00FFFFFFFFFFFFFF.
    // Convert it back with toShifted before testing its sign.
    return asSigned(mask56(asUnsigned(fromShifted(readJJJ(code, accIndex)))));
}

uint64_t DspRegisterFile::readLLL(uint32_t code) {
    const bool mode16 = sa();
    auto t = [&](uint32_t v) { return mode16 ? read16(v) : v; };
    switch (code) {
        // Codes 0 and 1 copy the two lower words as stored, ignoring the extension and leaving S
        // and L alone. Codes 4 and 5 scale and limit the full accumulator.
        case 0: return makeReg48(t(acc1(m_regs.a)), t(acc0(m_regs.a)));
        case 1: return makeReg48(t(acc1(m_regs.b)), t(acc0(m_regs.b)));
        case 2: return makeReg48(t(x1()), t(x0()));
        case 3: return makeReg48(t(y1()), t(y0()));
        case 4: return mode16 ? getAB48Mode16(0) : getAB48(0);
        case 5: return mode16 ? getAB48Mode16(1) : getAB48(1);
        case 6: {
            // A and B are limited independently here. The locals fix the order of the two reads,
            // which both may update SR.
            const uint32_t hi = getA();
            const uint32_t lo = getB();
            return makeReg48(hi, lo);
        }
        case 7: {
            const uint32_t hi = getB();
            const uint32_t lo = getA();
            return makeReg48(hi, lo);
        }
        default: return makeReg48(g_invalid24, g_invalid24);
    }
}

void DspRegisterFile::writeLLL(uint32_t code, uint64_t value) {
    const uint32_t hi = hiword(value);
    const uint32_t lo = loword(value);
    const bool mode16 = sa();
    auto t = [&](uint32_t v) { return mode16 ? word16To24(v) : v; };
    // Builds a complete accumulator from the pair, with the extension taken from the sign of the
    // high word. In sixteen-bit mode the low word follows directly below the sixteen high bits.
    auto accFrom = [&]() -> int64_t {
        if (!mode16) return toShifted(value56From48(makeReg48(hi, lo)));
        return toShifted(value56FromLong16(hi, lo));
    };
    switch (code) {
        // Keeps the current extension byte, unlike code 4, so the accumulator's sign does not
        // follow the new high word.
        case 0: m_regs.a = makeAcc(acc2(m_regs.a), t(hi), t(lo)); return;
        case 1: m_regs.b = makeAcc(acc2(m_regs.b), t(hi), t(lo)); return;
        case 2: m_regs.x = makeReg48(t(hi), t(lo)); return;
        case 3: m_regs.y = makeReg48(t(hi), t(lo)); return;
        case 4: m_regs.a = accFrom(); return;
        case 5: m_regs.b = accFrom(); return;
        case 6:
            setA24(hi);
            setB24(lo);
            return;
        case 7:
            setB24(hi);
            setA24(lo);
            return;
        default: return;
    }
}

// ---- system stack ----

uint32_t DspRegisterFile::popSSH() {
    // Has to be read before decSP, since ssh follows SP. To take both halves of an entry, read SSL
    // first; after this call SSL belongs to the entry below.
    const uint32_t v = ssh();
    decSP();
    return v;
}

// Moves SP up first and then fills the high half. The low half keeps its old content until
// writeSSL, which therefore belongs after this call. With SP at 15 the stack-error hook is called,
// and the push then lands in entry 0 because the index wraps.
void DspRegisterFile::pushSSH(uint32_t v) {
    incSP();
    setHiword(m_regs.ss[ssIndex()], v);
}

// Changes the current entry in place and leaves SP alone.
void DspRegisterFile::writeSSL(uint32_t v) { setLoword(m_regs.ss[ssIndex()], v); }
}  // namespace dsp56k
