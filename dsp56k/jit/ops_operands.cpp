// Register operand fields: the opcode's register fields turned into DspValues in the forms the
// translators compute with, and values stored into the registers the fields name, with the
// transfer rules of the DSP (limiting and scaling of accumulators moved out as words, sign
// extension of words moved in, short immediates, the sixteen-bit arithmetic mode and the side
// effects of SR, SSH, SSL, LA and LC).

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_offsets.h"
#include "dsp56k/jit/jit_ops.h"

namespace dsp56k {
namespace off = jitOffsets;

namespace {
// dst gets the slot's value: copied into dst's register when it has one, else dst becomes a
// read reference to the slot.
void fillFromSlot(JitBlock& block, DspValue& dst, uint32_t s) {
    // A register that dst already has is kept, so a caller that chose the register finds the
    // result there.
    if (dst.hasReg()) {
        const x86::Gpq r = block.regs().get(s, true, false);
        if (DspValue::widthOfDspReg(s) > 32)
            block.asm_().mov(x86::gpq(dst.reg().id()), r);
        else if (r.id() != dst.reg().id())
            block.asm_().mov(x86::gpd(dst.reg().id()), x86::gpd(r.id()));
        return;
    }
    // No copy is made here: dst now names the DSP register itself, so a caller that wants to
    // change the value must first turn it into a temporary.
    dst = DspValue(block, s, true, false);
}

// dst gets a 24-bit temporary unless it already has a register.
void ensureTemp24(DspValue& dst) {
    if (!dst.hasReg()) dst.makeTemp(DspValue::Temp24);
}
}  // namespace

// ---- extension word ----

uint32_t JitOps::fetchExtWord() {
    // The word was fetched beforehand; this call counts it into the instruction's length. A second
    // call for the same instruction would count it twice.
    ++m_instructionWords;
    return m_opWordB;
}

void JitOps::fetchExtWordImm(DspValue& dst) { dst.setImm24(static_cast<int32_t>(fetchExtWord())); }

// ---- X0, X1, Y0, Y1 ----

void JitOps::getXY0(DspValue& dst, uint32_t xy, bool signExtend, uint32_t shift) {
    const uint32_t s = xy ? slot::Y0 : slot::X0;
    DspValue src(m_block, s, true, false);
    // A sign-extended or shifted word no longer fits 24 bits, hence the wider temporary.
    if (!dst.hasReg()) dst.makeTemp(signExtend || shift ? DspValue::Temp56 : DspValue::Temp24);
    if (signExtend) {
        signExtend24Shifted(dst.r64(), src.r64(), shift);
        return;
    }
    movIfDiffers(x86::gpd(dst.reg().id()), src.r32());
    // The shift has to be 64 bits wide: 0x800000 shifted by 9 is 0x100000000, which is already
    // past a 32-bit register.
    if (shift) m_asm.shl(dst.r64(), shift);
}

void JitOps::getXY1(DspValue& dst, uint32_t xy, bool signExtend, uint32_t shift) {
    const uint32_t s = xy ? slot::Y1 : slot::X1;
    DspValue src(m_block, s, true, false);
    if (!dst.hasReg()) dst.makeTemp(signExtend || shift ? DspValue::Temp56 : DspValue::Temp24);
    if (signExtend) {
        signExtend24Shifted(dst.r64(), src.r64(), shift);
        return;
    }
    movIfDiffers(x86::gpd(dst.reg().id()), src.r32());
    if (shift) m_asm.shl(dst.r64(), shift);
}

void JitOps::setXY0(uint32_t xy, const DspValue& value) { m_block.regs().pair(xy != 0).writeLow(value); }
void JitOps::setXY1(uint32_t xy, const DspValue& value) { m_block.regs().pair(xy != 0).writeHigh(value); }

// ---- 6-bit register field ----

void JitOps::readDDDDDD(DspValue& dst, uint32_t code) {
    const bool sa = isSixteenBitArithmetic();
    // Codes 0-3 read the same registers as 4-7, though writeDDDDDD ignores them. In sixteen-bit
    // arithmetic, words of the data registers and of the low and middle accumulator parts are
    // moved down by saDecode; the extension parts are not, and getAluLimited does its own
    // conversion.
    switch (code & 0x3F) {
        case 0:
        case 4:
            getXY0(dst, 0, false);
            if (sa) saDecode(dst.reg());
            return;
        case 1:
        case 5:
            getXY1(dst, 0, false);
            if (sa) saDecode(dst.reg());
            return;
        case 2:
        case 6:
            getXY0(dst, 1, false);
            if (sa) saDecode(dst.reg());
            return;
        case 3:
        case 7:
            getXY1(dst, 1, false);
            if (sa) saDecode(dst.reg());
            return;
        case 8:
        case 9:
            getALU0(dst, code & 1);
            if (sa) saDecode(dst.reg());
            return;
        case 10:
        case 11: getALU2(dst, code & 1); return;
        case 12:
        case 13:
            getALU1(dst, code & 1);
            if (sa) saDecode(dst.reg());
            return;
        case 14:
        case 15: getAluLimited(dst, code & 1); return;
        case 42: m_dspRegFile.getEP(dst); return;
        case 48: m_dspRegFile.getVBA(dst); return;
        case 49: m_dspRegFile.getSC(dst); return;
        case 56: m_dspRegFile.getSZ(dst); return;
        case 57: getSR(dst); return;
        case 58: m_dspRegFile.getOMR(dst); return;
        case 59:
            m_dspRegFile.getSP(dst);
            m_asm.and_(x86::gpd(dst.reg().id()), 0xFFFFFF);
            return;
        // Reading SSH also pops the stack, so this must be emitted once for each read the DSP
        // makes.
        case 60: getSSH(dst); return;
        case 61: getSSL(dst); return;
        case 62: fillFromSlot(m_block, dst, slot::LA); return;
        case 63: fillFromSlot(m_block, dst, slot::LC); return;
        default: break;
    }
    // Codes 16-39 are R0-R7, N0-N7 and M0-M7, and the slots must follow each other in that order:
    // code 33 is slot R0 + 17, which is M1.
    if (code >= 16 && code < 40)
        fillFromSlot(m_block, dst, slot::R0 + (code - 16));
    else
        dst.setImm24(static_cast<int32_t>(g_invalid24));  // reserved codes read as the core reads them
}

// May change the caller's value: a short immediate is moved to its place, and a register value may
// become a temporary that is converted or masked.
void JitOps::writeDDDDDD(uint32_t code, DspValue& value, bool shortImmediate) {
    code &= 0x3F;
    if (shortImmediate && value.isImmediate()) {
        // A short immediate is a fraction for the data registers and whole accumulators and an
        // integer elsewhere: 0x40 becomes 0x400000 for X0 but 0x000040 for R0.
        const bool placeHigh = (code >= 4 && code < 8) || code == 14 || code == 15;
        const uint32_t v = static_cast<uint32_t>(value.imm()) & 0xFF;
        value.setImm24(static_cast<int32_t>(placeHigh ? (v << 16) : v));
    }
    const bool sa = isSixteenBitArithmetic();
    const bool dataWord = code >= 4 && code < 8;
    auto encoded = [&](DspValue& v) -> DspValue& {
        // Sixteen-bit arithmetic keeps a word in the upper 16 of its 24 bits: 0x1234 is stored as
        // 0x123400. A short immediate for X0-Y1 was placed at the top above and must not be
        // shifted again.
        if (sa && !(shortImmediate && dataWord)) {
            if (v.isImmediate()) {
                v.setImm24(static_cast<int32_t>((v.imm() & 0xFFFF) << 8));
            } else {
                // The conversion is done in place, so the value is made a temporary first;
                // otherwise a move from R0 would change R0 too.
                v.toTemp();
                saEncodeInPlace(v.reg());
            }
        }
        return v;
    };
    switch (code) {
        case 4: setXY0(0, encoded(value)); return;
        case 5: setXY1(0, encoded(value)); return;
        case 6: setXY0(1, encoded(value)); return;
        case 7: setXY1(1, encoded(value)); return;
        case 8:
        case 9: setALU0(code & 1, encoded(value)); return;
        case 10:
        // Goes in without the sixteen-bit conversion: setALU2 takes the low 8 bits of the value,
        // which the shift by 8 would empty.
        case 11: setALU2(code & 1, value); return;
        case 12:
        case 13: setALU1(code & 1, encoded(value)); return;
        case 14:
        // setAluFromMove makes the sixteen-bit conversion itself, so the value is passed as it is.
        case 15: setAluFromMove(code & 1, value, shortImmediate); return;
        case 42: m_dspRegFile.setEP(value); return;
        case 48: m_dspRegFile.setVBA(value); return;
        case 49: {
            // SC holds five bits; the rest of the value is dropped, at translation time for an
            // immediate and by generated code otherwise.
            if (value.isImmediate()) {
                value.setImmediate(static_cast<int32_t>(value.imm() & 0x1F), DspValue::Immediate8);
            } else {
                value.toTemp();
                m_asm.and_(x86::gpd(value.reg().id()), 0x1F);
            }
            m_dspRegFile.setSC(value);
            return;
        }
        case 56: m_dspRegFile.setSZ(value); return;
        case 57: setSR(value); return;
        case 58: m_dspRegFile.setOMR(value); return;
        case 59: m_dspRegFile.setSP(value); return;
        case 60: setSSH(value); return;
        case 61: setSSL(value); return;
        case 62:
            m_dspRegFile.setLA(value);
            m_resultFlags |= resultFlag::LAWritten;
            return;
        case 63:
            m_dspRegFile.setLC(value);
            m_resultFlags |= resultFlag::LCWritten;
            return;
        default: break;
    }
    if (code >= 16 && code < 24) {
        m_dspRegFile.setR(code - 16, value);
    } else if (code >= 24 && code < 32) {
        m_dspRegFile.setN(code - 24, value);
    } else if (code >= 32 && code < 40) {
        m_dspRegFile.setM(code - 32, value);
    }
    // codes 0-3 are read-only, the others reserved
}

// Gives a reference that generated code can use in place of the register, and an empty value when
// the transfer needs a conversion or a side effect. The caller has to check for a register and
// fall back on readDDDDDD or writeDDDDDD, as moveToDDDDDD does.
DspValue JitOps::refDDDDDD(uint32_t code, bool read, bool write) {
    code &= 0x3F;
    const bool sa = isSixteenBitArithmetic();
    const bool sc = m_block.modeSrBit(SrBit_SC) && m_block.settings().sixteenBitAddressing;
    if (code >= 4 && code < 8 && !sa) return DspValue(m_block, slot::X0 + (code - 4), read, write);
    if (code >= 16 && code < 32 && !sc) return DspValue(m_block, slot::R0 + (code - 16), read, write);
    // A write to an M register gets no reference and has to go through setM.
    if (code >= 32 && code < 40 && !write && !sc) return DspValue(m_block, slot::M0 + (code - 32), read, false);
    switch (code) {
        case 57:
            // For a reference that both reads and writes, this must come before the write part:
            // clearing m_ccrDirty first would lose the pending bits that the read needs.
            if (read) {
                m_ccrRead |= ccr::All;
                ccr_computeAll();
            }
            if (write) {
                // The write replaces the whole CCR, so results still pending must not be computed
                // over it later.
                m_ccrDirty = 0;
                m_ccrWritten |= ccr::All;
            }
            return DspValue(m_block, slot::SR, read, write);
        case 62:
            if (write) m_resultFlags |= resultFlag::LAWritten;
            return DspValue(m_block, slot::LA, read, write);
        case 63:
            if (write) m_resultFlags |= resultFlag::LCWritten;
            return DspValue(m_block, slot::LC, read, write);
        default: return DspValue(m_block);
    }
}

// ---- 5-bit program-control field ----

namespace {
// The 5-bit codes above the M registers that name a register of the 6-bit field (32 + code):
// EP, VBA, SC, SZ, SR, OMR, SP, SSH, SSL, LA, LC. The rest are reserved.
bool isSixBitControlCode(uint32_t code) { return code == 10 || code == 16 || code == 17 || (code >= 24 && code <= 31); }
}  // namespace

// Codes 0-7 are the M registers, and the others map to the 6-bit field by adding 32: 25 becomes
// 57, which is SR. A reserved code reads as g_invalid24.
void JitOps::getControlReg(DspValue& dst, uint32_t code) {
    code &= 0x1F;
    if (code < 8)
        fillFromSlot(m_block, dst, slot::m(code));
    else if (isSixBitControlCode(code))
        readDDDDDD(dst, 32 + code);
    else
        dst.setImm24(static_cast<int32_t>(g_invalid24));
}

// A write to a reserved code emits nothing.
void JitOps::setControlReg(uint32_t code, DspValue& value) {
    code &= 0x1F;
    if (code < 8)
        m_dspRegFile.setM(code, value);
    else if (isSixBitControlCode(code))
        writeDDDDDD(32 + code, value);
}

// ---- parallel-move fields ee and ff ----

// ee: X0, X1, A, B; ff: Y0, Y1, A, B. firstWord is the DDDDDD code of the first data register.
void JitOps::readWordOrAlu(DspValue& dst, uint32_t code, uint32_t firstWord) {
    // Bit 1 chooses between data register and accumulator, bit 0 which of the two: for ff, code 1
    // is 6 + 1 = 7, which is Y1, and code 3 is B. An accumulator leaves through the limiter.
    if ((code & 2) == 0)
        readDDDDDD(dst, firstWord + (code & 1));
    else
        getAluLimited(dst, code & 1);
}

void JitOps::writeWordOrAlu(uint32_t code, DspValue& value, uint32_t firstWord) {
    if ((code & 2) == 0)
        writeDDDDDD(firstWord + (code & 1), value);
    else
        setAluFromMove(code & 1, value, false);
}

void JitOps::read_ee(DspValue& dst, uint32_t code) { readWordOrAlu(dst, code, 4); }
void JitOps::write_ee(uint32_t code, DspValue& value) { writeWordOrAlu(code, value, 4); }
void JitOps::read_ff(DspValue& dst, uint32_t code) { readWordOrAlu(dst, code, 6); }
void JitOps::write_ff(uint32_t code, DspValue& value) { writeWordOrAlu(code, value, 6); }

// ---- EE (ANDI, ORI) ----

void JitOps::getEE(ScratchReg& scratch, uint32_t code) {
    DspValue v(m_block);
    // The value borrows the caller's scratch register, so getMR and getCCR place the byte there
    // instead of making a temporary.
    v.adoptReg(scratch.r64(), DspValue::Temp24);
    switch (code & 3) {
        case 0: getMR(v); return;
        case 1: getCCR(v); return;
        case 2:
            m_dspRegFile.load32(v, off::omr);
            m_asm.and_(scratch.r32(), 0xFF);
            return;
        default:
            m_dspRegFile.load32(v, off::omr);
            m_asm.shr(scratch.r32(), 8);
            m_asm.and_(scratch.r32(), 0xFF);
            return;
    }
}

// The byte must be in bits 0-7 with nothing above it: the MR and OMR cases OR it in without
// masking, so stray bits would reach neighbouring bytes.
void JitOps::setEE(ScratchReg& scratch, uint32_t code) {
    auto& a = m_asm;
    const x86::Gpd v = scratch.r32();
    switch (code & 3) {
        case 0: {
            DspValue value(m_block);
            value.adoptReg(v, DspValue::Temp24);
            setMR(value);
            return;
        }
        case 1: {
            DspValue value(m_block);
            value.adoptReg(v, DspValue::Temp24);
            setCCR(value);
            return;
        }
        case 2: {
            ScratchReg t(m_block);
            a.mov(t.r32(), x86::dword_ptr(x86::rbx, off::omr));
            a.and_(t.r32(), 0xFFFF00);
            a.or_(t.r32(), v);
            a.mov(x86::dword_ptr(x86::rbx, off::omr), t.r32());
            return;
        }
        default: {
            ScratchReg t(m_block);
            a.mov(t.r32(), x86::dword_ptr(x86::rbx, off::omr));
            // Replaces the second byte and keeps the others: OMR 0x123456 with byte 0x78 becomes
            // 0x120056, then 0x127856. The shift back afterwards leaves the caller's register as
            // it was.
            a.and_(t.r32(), 0xFF00FF);
            a.shl(v, 8);
            a.or_(t.r32(), v);
            a.shr(v, 8);
            a.mov(x86::dword_ptr(x86::rbx, off::omr), t.r32());
            return;
        }
    }
}

// ---- data ALU sources ----

void JitOps::readJJJ(const x86::Gp& dst64, uint32_t code, uint32_t acc) {
    // The result has the accumulator layout of the host registers, the 56-bit value in bits 8-63.
    // Codes 0 and 1 read the accumulator the caller names in acc.
    switch (code & 7) {
        case 0:
        case 1: m_dspRegFile.getALU(dst64, acc); return;
        case 2: getXY(dst64, false); return;
        case 3: getXY(dst64, true); return;
        case 4: getXY0AsAccumulator(dst64, 0); return;
        case 5: getXY0AsAccumulator(dst64, 1); return;
        case 6: getXY1AsAccumulator(dst64, 0); return;
        default: getXY1AsAccumulator(dst64, 1); return;
    }
}

// For codes 0 and 1 the result refers to the accumulator itself, so it must not be modified; the
// other codes give a temporary of their own.
DspValue JitOps::getJJJ(uint32_t code, uint32_t acc) {
    if ((code & 7) < 2) return DspValue(m_block, slot::alu(acc), true, false);
    DspValue v(m_block);
    v.makeTemp(DspValue::Temp56);
    readJJJ(v.r64(), code, acc);
    return v;
}

void JitOps::getXY0AsAccumulator(const x86::Gp& dst64, uint32_t xy) {
    DspValue src(m_block, xy ? slot::Y0 : slot::X0, true, false);
    signExtendWordToAccumulator(dst64, src.r64());
}

void JitOps::getXY1AsAccumulator(const x86::Gp& dst64, uint32_t xy) {
    DspValue src(m_block, xy ? slot::Y1 : slot::X1, true, false);
    signExtendWordToAccumulator(dst64, src.r64());
}

// Puts the word into the middle part, bits 32-55, with its sign in 56-63 and zeros below: 0x800000
// becomes 0xFF80000000000000.
void JitOps::signExtendWordToAccumulator(const x86::Gp& dst64, const x86::Gp& src) {
    auto& a = m_asm;
    const x86::Gpq d = x86::gpq(dst64.id());
    if (isSixteenBitArithmetic()) {
        // Only the upper 16 bits of the word count in this mode. 0x123456 goes to the top, comes
        // down as 0x1234 and ends as 0x0012340000000000, so the middle part is 0x123400.
        movIfDiffers(x86::gpd(d.id()), x86::gpd(src.id()));
        a.shl(d, 40);
        a.sar(d, 48);
        a.shl(d, 40);
        return;
    }
    if (d.id() == src.id())
        a.shl(d, 40);
    else
        a.rotateRight(d, x86::gpd(src.id()), 24);
    // Source bits 24-31, which the rotation moved to the bottom, are pushed out by this shift.
    a.sar(d, 8);
}

void JitOps::getXY(const x86::Gp& dst, bool y) {
    auto& a = m_asm;
    const x86::Gpq d = x86::gpq(dst.id());
    m_dspRegFile.getXY(d, y);
    // Joins the upper 16 bits of both words into one 32-bit number in bits 16-47. X1 = 0x123400
    // and X0 = 0x567800 give 0x123456780000, and after the two shifts below 0x0012345678000000.
    if (isSixteenBitArithmetic()) {
        ScratchReg t(m_block);
        a.mov(t.r64(), d);
        a.and_(t.r32(), 0xFFFF00);
        a.shl(t.r64(), 8);
        a.shr(d, 32);
        a.shl(d, 32);
        a.or_(d, t.r64());
    }
    a.sal(d, 16);
    a.sar(d, 8);
}

// ---- multiplier operands ----

void JitOps::readQQQQ(DspValue& s1, bool signExtend1, DspValue& s2, bool signExtend2, uint32_t code, uint32_t shift1) {
    // (register of S1, register of S2): 0 X0, 1 Y0, 2 X1, 3 Y1
    static constexpr uint8_t pairs[16][2] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {0, 3}, {1, 0}, {2, 1}, {3, 2},
                                             {2, 2}, {3, 3}, {0, 2}, {1, 3}, {3, 0}, {0, 1}, {1, 2}, {2, 3}};
    auto readReg = [&](DspValue& dst, uint32_t r, bool sx, uint32_t shift) {
        // In the table's numbers bit 1 picks the high word and bit 0 picks Y over X, so code 4,
        // {0, 3}, is X0 with Y1.
        if (r & 2)
            getXY1(dst, r & 1, sx, shift);
        else
            getXY0(dst, r & 1, sx, shift);
    };
    readReg(s1, pairs[code & 15][0], signExtend1, shift1);
    // The shift belongs to the first operand alone, so a product of the two is moved up by shift1
    // once.
    readReg(s2, pairs[code & 15][1], signExtend2, 0);
}

// QQ numbers the registers differently from qq: code 0 is Y1 here and X0 in read_qq, so the two
// cannot be exchanged. Both give the signed word times 512: 0x800000 becomes 0xFFFFFFFF00000000.
void JitOps::read_QQ(DspValue& dst, uint32_t code) {
    switch (code & 3) {
        case 0: getXY1(dst, 1, true, 9); return;
        case 1: getXY0(dst, 0, true, 9); return;
        case 2: getXY0(dst, 1, true, 9); return;
        default: getXY1(dst, 0, true, 9); return;
    }
}

void JitOps::read_qq(DspValue& dst, uint32_t code) {
    switch (code & 3) {
        case 0: getXY0(dst, 0, true, 9); return;
        case 1: getXY0(dst, 1, true, 9); return;
        case 2: getXY1(dst, 0, true, 9); return;
        default: getXY1(dst, 1, true, 9); return;
    }
}

// Uses the numbering of read_qq, but gives the 24-bit word without sign extension or shift.
void JitOps::read_qqPlain(DspValue& dst, uint32_t code) {
    switch (code & 3) {
        case 0: getXY0(dst, 0, false); return;
        case 1: getXY0(dst, 1, false); return;
        case 2: getXY1(dst, 0, false); return;
        default: getXY1(dst, 1, false); return;
    }
}

void JitOps::read_qqq(DspValue& dst, uint32_t code) {
    switch (code & 7) {
        // Codes 2 and 3 are the low accumulator parts here, whereas read_sss takes the middle
        // parts for them.
        case 2: getALU0(dst, 0); return;
        case 3: getALU0(dst, 1); return;
        case 4: getXY0(dst, 0, false); return;
        case 5: getXY0(dst, 1, false); return;
        case 6: getXY1(dst, 0, false); return;
        case 7: getXY1(dst, 1, false); return;
        default: return;
    }
}

// Codes 0 and 1 name no register and read as the core reads them.
void JitOps::read_sss(DspValue& dst, uint32_t code) {
    switch (code & 7) {
        case 2: getALU1(dst, 0); return;
        case 3: getALU1(dst, 1); return;
        case 4: getXY0(dst, 0, false); return;
        case 5: getXY0(dst, 1, false); return;
        case 6: getXY1(dst, 0, false); return;
        case 7: getXY1(dst, 1, false); return;
        default: dst.setImm24(static_cast<int32_t>(g_invalid24)); return;
    }
}

// ---- SR, CCR, MR, system stack ----

void JitOps::getSR(DspValue& dst) {
    m_ccrRead |= ccr::All;
    // The pending bits must be computed before SR is handed out, since fillFromSlot may return a
    // reference to the register itself.
    ccr_computeAll();
    fillFromSlot(m_block, dst, slot::SR);
}

void JitOps::setSR(DspValue& value) {
    // Pending CCR results are dropped, because computing them later would overwrite the bits
    // written here.
    m_ccrDirty = 0;
    m_ccrWritten |= ccr::All;
    m_dspRegFile.setSR(value);
}

void JitOps::getCCR(DspValue& dst) {
    m_ccrRead |= ccr::All;
    ccr_computeAll();
    ensureTemp24(dst);
    const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::Read);
    m_asm.movzx(x86::gpd(dst.reg().id()), x86::gpb(sr.id()));
}

// Writes the low byte of SR alone, so the mode bits above it stay as they are.
void JitOps::setCCR(DspValue& value) {
    m_ccrDirty = 0;
    m_ccrWritten |= ccr::All;
    const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::ReadWrite);
    if (value.isImmediate())
        m_asm.mov(x86::gpb(sr.id()), asmjit::imm(static_cast<uint8_t>(value.imm())));
    else
        m_asm.mov(x86::gpb(sr.id()), x86::gpb(value.reg().id()));
}

// MR is bits 8-15 of SR, so pending CCR bits need not be computed. The 16-bit zero extension
// removes the bits above: 0xC00300 gives 0x0300, then 0x03.
void JitOps::getMR(DspValue& dst) {
    ensureTemp24(dst);
    const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::Read);
    m_asm.movzx(x86::gpd(dst.reg().id()), x86::gpw(sr.id()));
    m_asm.shr(x86::gpd(dst.reg().id()), 8);
}

// The value must fit 8 bits, as it is ORed in unmasked. Its register is shifted up and back, so it
// ends unchanged, and pending CCR bits stay pending.
void JitOps::setMR(DspValue& value) {
    auto& a = m_asm;
    const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::ReadWrite);
    const x86::Gpd v = x86::gpd(value.get().id());
    ScratchReg t(m_block);
    a.mov(t.r32(), sr);
    a.and_(t.r32(), 0xFF00FF);
    a.shl(v, 8);
    a.or_(t.r32(), v);
    a.shr(v, 8);
    a.mov(sr, t.r32());
}

void JitOps::getSSH(DspValue& dst) {
    // The shift below works in place, so dst must own its register; a reference to a DSP register
    // would be overwritten.
    if (!dst.isTemp() || !dst.hasReg()) dst.makeTemp(DspValue::Temp24);
    m_dspRegFile.getSS(dst.r64());
    m_asm.shr(dst.r64(), 24);
    // The pop comes last: the entry is read at the old stack pointer.
    decSP();
}

void JitOps::setSSH(DspValue& value) {
    // The push comes first, so the word goes into the new entry and the one below is kept.
    incSP();
    const x86::Gpq v = x86::gpq(value.get().id());
    auto& a = m_asm;
    m_dspRegFile.modifySS(
        [&](const x86::Gpq& e) {
            // SSH is bits 24-47 of the entry. Rotating it to the bottom lets a mask that fits a
            // sign-extended 32-bit immediate clear it; with entry 0x111111222222 and value
            // 0x333333 the result is 0x333333222222. The value must have no bits above 23.
            a.ror(e, 24);
            a.and_(e, -0x1000000);
            a.or_(e, v);
            a.rol(e, 24);
        },
        true);
}

// Unlike SSH, reading or writing SSL leaves the stack pointer alone.
void JitOps::getSSL(DspValue& dst) {
    if (!dst.isTemp() || !dst.hasReg()) dst.makeTemp(DspValue::Temp24);
    m_dspRegFile.getSS(dst.r64());
    m_asm.and_(x86::gpd(dst.reg().id()), 0xFFFFFF);
}

void JitOps::setSSL(DspValue& value) {
    const x86::Gpq v = x86::gpq(value.get().id());
    auto& a = m_asm;
    m_dspRegFile.modifySS(
        [&](const x86::Gpq& e) {
            a.and_(e, -0x1000000);
            a.or_(e, v);
        },
        true);
}

// ---- accumulator transfers ----

bool JitOps::isSixteenBitArithmetic() const { return m_block.hasMode() && (m_block.mode() & jitMode::SA); }

// Turns the accumulator layout into a signed 64-bit number, scaled by S1 and S0 and then shifted
// right by extraShift.
void JitOps::scaleForMove(const x86::Gp& dst, const x86::Gp& src, uint32_t extraShift) {
    auto& a = m_asm;
    const x86::Gpq d = x86::gpq(dst.id());
    if (d.id() != src.id()) a.mov(d, x86::gpq(src.id()));
    if (m_block.hasMode()) {
        // S1 scales up, else S0 down; the host form keeps bit 55 of a doubled value at bit 63
        // only after the shift right, so the doubling is folded into the shift count
        const bool s1 = m_block.modeSrBit(SrBit_S1);
        const bool s0 = m_block.modeSrBit(SrBit_S0);
        // With extraShift 24 the count is 32 without scaling, which brings the middle part to bit
        // 0; S1 makes it 31 and S0 makes it 33.
        const uint32_t shift = 8 + extraShift - (s1 ? 1 : 0) + (!s1 && s0 ? 1 : 0);
        a.sar(d, shift);
        return;
    }
    // The mode is not known at translation time, so S1 and S0 are read when the code runs.
    // Shifting right by 8 first makes room for the doubling. The counts go through cl, so d must
    // not be rcx.
    a.sar(d, 8);
    RcxClaim rcx(m_block);
    const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::Read);
    a.mov(x86::ecx, sr);
    a.shr(x86::ecx, SrBit_S1);
    a.and_(x86::ecx, 1);
    a.shl(d, x86::cl);
    a.mov(x86::ecx, sr);
    a.shr(x86::ecx, SrBit_S0);
    // Takes S0 with S1 just above it; the value 1 means S0 set and S1 clear, so S1 wins when both
    // are set, as in the constant case.
    a.and_(x86::ecx, 3);
    a.cmp(x86::ecx, 1);
    a.sete(x86::cl);
    a.sar(d, x86::cl);
    // Done after the scaling: shifted out earlier, the bit that a doubling moves into the word
    // would be lost.
    if (extraShift) a.sar(d, extraShift);
}

// The word of an accumulator moved out: scaled (shifted right by extraShift), then limited
// to [lowest, -lowest - 1] with L set when the limit applied. The limit test is made on the
// whole 64-bit value, so a scaled-up value whose bits above the 32-bit window differ is limited
// too. The register keeps the 64-bit result; the callers cut it to the word's width.
void JitOps::scaleAndLimit(const x86::Gpq& d, const x86::Gp& acc64, uint32_t extraShift, int64_t lowest) {
    auto& a = m_asm;
    scaleForMove(d, acc64, extraShift);
    // Bounds that fit a 32-bit immediate take the short test; the 48-bit pair needs its bounds in
    // a register.
    if (lowest >= -0x80000000ll) {
        // a word: d - lowest is below the range's size exactly when d fits; the limit and L
        // in code placed after the block's exit
        const x86::Gpd sr = m_dspRegFile.regSR(DspRegFile::ReadWrite);
        m_ccrWritten |= ccr::L;
        m_ccrDirty &= ~ccr::L;
        const asmjit::Label limited = a.newLabel(), done = a.newLabel();
        {
            ScratchReg t(m_block);
            // For lowest -0x800000, 0x7FFFFF becomes 0xFFFFFF and passes, while 0x800000 becomes
            // 0x1000000 and is limited. A value below the range, such as -0x800001, wraps to a
            // huge unsigned number, so one unsigned jump catches both sides.
            a.lea(t.r64(), x86::ptr(d, static_cast<int32_t>(-lowest)));
            a.cmp(t.r64(), static_cast<int32_t>(-2 * lowest - 1));
            a.ja(limited);
        }
        a.bind(done);
        JitEmitter* e = &a;
        // Runs after this function has returned, so everything is captured by value. It emits code
        // for the same host registers d and sr that the jump to limited leaves in use.
        m_block.deferredCode.push_back([e, d, sr, lowest, limited, done] {
            const asmjit::Label positive = e->newLabel();
            e->bind(limited);
            e->test(d, d);
            // A mov leaves the host flags alone, so jns still sees the sign of the value before it
            // was replaced.
            e->mov(d, asmjit::imm(-lowest - 1));
            e->jns(positive);
            e->mov(d, asmjit::imm(lowest));
            e->bind(positive);
            // L is set here and is not cleared on the path that fits, so it stays set until
            // something else clears it.
            e->or_(x86::gpb(sr.id()), 1u << SrBit_L);
            e->jmp(done);
        });
        return;
    }
    ScratchReg t(m_block);
    a.mov(t.r64(), d);
    {
        RaxClaim rax(m_block);
        a.mov(x86::rax, asmjit::imm(lowest));
        a.cmp(d, x86::rax);
        a.cmovl(d, x86::rax);
        // The complement of the lowest value is the highest: for 0xFFFF800000000000 it is
        // 0x00007FFFFFFFFFFF.
        a.not_(x86::rax);
        a.cmp(d, x86::rax);
        a.cmovg(d, x86::rax);
    }
    // t holds the value before the limits, so the two differ exactly when a limit applied; host
    // condition 5 is "not equal".
    a.cmp(t.r64(), d);
    ccr_bitFromHostCond(SrBit_L, 5);
}

// $7FFFFF or $800000 when the scaled value does not fit 24 bits
void JitOps::transferLimited24(const x86::Gp& dst32, const x86::Gp& acc64) {
    // The extra shift of 24 leaves the middle part as the word: 0x00123456789ABC00 gives 0x123456,
    // without rounding. The mask below cuts the sign bits above bit 23.
    const x86::Gpq d = x86::gpq(dst32.id());
    scaleAndLimit(d, acc64, 24, -0x800000);
    m_asm.and_(x86::gpd(d.id()), 0xFFFFFF);
}

// sixteen-bit arithmetic: $7FFF or $8000 (as 24-bit words $007FFF, $FF8000)
void JitOps::transferLimited16(const x86::Gp& dst32, const x86::Gp& acc64) {
    const x86::Gpq d = x86::gpq(dst32.id());
    // Eight bits more than for a 24-bit word: a middle part of 0x123456 gives 0x1234. The word is
    // already in the low bits, so readDDDDDD does not decode it again.
    scaleAndLimit(d, acc64, 32, -0x8000);
    m_asm.and_(x86::gpd(d.id()), 0xFFFFFF);
}

// the 48-bit pair of an L move
void JitOps::transferLimited48(const x86::Gp& dst64, const x86::Gp& acc64) {
    const x86::Gpq d = x86::gpq(dst64.id());
    scaleAndLimit(d, acc64, 0, static_cast<int64_t>(0xFFFF800000000000ull));
    // The two shifts clear bits 48-63, where a negative value has copies of its sign.
    m_asm.shl(d, 16);
    m_asm.shr(d, 16);
}

// Every move of an accumulator to the data bus notes its scaling bit pair in S.
void JitOps::getAluLimited(DspValue& dst, uint32_t acc) {
    DspValue src(m_block, slot::alu(acc), true, false);
    ccr_s_update(src.r64());
    // The word is built in dst's register, so a reference to a DSP register is replaced by a
    // temporary instead of being overwritten.
    if (!dst.hasReg() || dst.isDspReg()) dst.makeTemp(DspValue::Temp24);
    if (isSixteenBitArithmetic())
        transferLimited16(dst.reg(), src.r64());
    else
        transferLimited24(dst.reg(), src.r64());
}

// Loads the whole accumulator from a moved value: a word fills the middle part, its sign the
// extension part and zeros the low part. A 56-bit value is taken whole unless the sixteen-bit form
// applies. wordForm marks a short immediate that already stands at the top of its word.
void JitOps::setAluFromMove(uint32_t acc, DspValue& value, bool wordForm) {
    auto& a = m_asm;
    DspValue t(m_block);
    t.makeTemp(DspValue::Temp56);
    if (!isSixteenBitArithmetic() || wordForm) {
        if (value.width() == 56) {
            value.copyWide(t.r64());
        } else if (value.isImmediate()) {
            // 0x800000 extends to -0x800000, and the shift gives 0xFF80000000000000.
            a.mov(t.r64(), asmjit::imm(static_cast<int64_t>(signExtend24(value.imm24())) << 32));
        } else {
            value.widenReg(t.r64(), x86::gpd(value.reg().id()));
        }
    } else {
        if (value.isImmediate())
            a.mov(t.r32(), asmjit::imm(static_cast<uint32_t>(value.imm())));
        else
            a.mov(t.r32(), x86::gpd(value.reg().id()));
        // Just the low 16 bits of the value count: 0x8001 is sign-extended, then moved up to
        // 0xFF80010000000000, so the middle part is 0x800100.
        a.shl(t.r64(), 48);
        a.sar(t.r64(), 48);
        a.shl(t.r64(), 40);
    }
    m_dspRegFile.setALU(acc, t);
}

void JitOps::getALU0(DspValue& dst, uint32_t acc) {
    ensureTemp24(dst);
    m_block.regs().read(dst.r64(), slot::alu(acc));
    m_asm.shr(dst.r64(), 8);
    m_asm.and_(x86::gpd(dst.reg().id()), 0xFFFFFF);
}

void JitOps::getALU1(DspValue& dst, uint32_t acc) {
    ensureTemp24(dst);
    DspValue src(m_block, slot::alu(acc), true, false);
    // The rotation brings the middle part to bits 0-23 and the extension part just above it; the
    // mask removes the latter.
    m_asm.rotateRight(dst.r64(), src.r64(), 32);
    m_asm.and_(x86::gpd(dst.reg().id()), 0xFFFFFF);
}

void JitOps::getALU2(DspValue& dst, uint32_t acc) {
    ensureTemp24(dst);
    m_block.regs().read(dst.r64(), slot::alu(acc));
    // The extension part is read as a signed byte widened to 24 bits: 0x80 gives 0xFFFF80.
    m_asm.sar(dst.r64(), 56);
    m_asm.and_(x86::gpd(dst.reg().id()), 0xFFFFFF);
}

namespace {
// One part of an accumulator in its host layout: low part in bits 8-31, middle in 32-55, extension
// in 56-63. rotate brings the part down to bit 0, keep clears it there and leaves the rest, and
// valueMask cuts the new value to its width.
struct AccPart {
    uint32_t rotate;
    int64_t keep;
    uint32_t valueMask;
};
constexpr AccPart g_a0{8, -0x1000000, 0xFFFFFF};
constexpr AccPart g_a1{32, -0x1000000, 0xFFFFFF};
constexpr AccPart g_a2{56, -256, 0xFF};
}  // namespace

// Replaces one part and leaves the others, with no sign extension, unlike setAluFromMove. Writing
// 0xABCDEF to the middle of 0x0011111122222200: rotated it is 0x2222220000111111, with the part
// replaced 0x2222220000ABCDEF, and rotated back 0x00ABCDEF22222200.
static void setAccPart(JitOps& ops, uint32_t acc, DspValue& value, const AccPart& part) {
    JitBlock& block = ops.block();
    auto& a = block.asm_();
    ScratchReg t(block);
    value.copyTo(t.r32());
    a.and_(t.r32(), part.valueMask);
    // Taken for reading and writing, because the untouched parts have to be kept.
    AluRegHandle h(block, acc, true, true);
    const x86::Gpq r = h.get();
    a.ror(r, part.rotate);
    a.and_(r, part.keep);
    a.or_(r, t.r64());
    a.rol(r, part.rotate);
}

void JitOps::setALU0(uint32_t acc, DspValue& value) { setAccPart(*this, acc, value, g_a0); }
void JitOps::setALU1(uint32_t acc, DspValue& value) { setAccPart(*this, acc, value, g_a1); }
void JitOps::setALU2(uint32_t acc, DspValue& value) { setAccPart(*this, acc, value, g_a2); }

// ---- sixteen-bit conversions ----

void JitOps::saDecode(const x86::Gp& v) {
    // 0x123456 becomes 0x1234; the low 8 bits of the word are dropped.
    m_asm.shr(x86::gpd(v.id()), 8);
    m_asm.and_(x86::gpd(v.id()), 0xFFFF);
}

void JitOps::saEncodeInPlace(const x86::Gp& v) {
    // The reverse of saDecode: 0x1234 becomes 0x123400, and the mask drops what came from above
    // bit 15.
    m_asm.shl(x86::gpd(v.id()), 8);
    m_asm.and_(x86::gpd(v.id()), 0xFFFF00);
}

// ---- small operations and value forms ----

void JitOps::movIfDiffers(const x86::Gp& dst, const x86::Gp& src) {
    // Compares register numbers alone. When they match nothing is emitted, so a caller cannot
    // count on a 32-bit move to clear the upper half.
    if (dst.id() != src.id()) m_asm.mov(dst, src);
}

void JitOps::maskAlu(const x86::Gp& reg) { m_dspRegFile.maskAlu(reg); }

// Gives the signed 24-bit word times 2^shift. The word goes to the top of the register and comes
// back shift bits short: with shift 9, 0x800000 comes back by 31 and gives 0xFFFFFFFF00000000. src
// stays unchanged when dst is another register.
void JitOps::signExtend24Shifted(const x86::Gp& dst, const x86::Gp& src, uint32_t shift) {
    auto& a = m_asm;
    const x86::Gpq d = x86::gpq(dst.id());
    if (shift == 0) {
        // the low 24 bits to the top and back: the bits above them in src do not count
        if (dst.id() != src.id() && JitEmitter::hasBMI2()) {
            a.rorx(d, x86::gpq(src.id()), 24);
        } else {
            movIfDiffers(x86::gpd(d.id()), x86::gpd(src.id()));
            a.shl(d, 40);
        }
        a.sar(d, 40);
        return;
    }
    if (dst.id() != src.id() && JitEmitter::hasBMI2()) {
        // The rotation keeps the source's upper bits below the word, and the top shift bits of the
        // source end up in the lowest bits of the result, so those must be zero in src.
        a.rorx(d, x86::gpq(src.id()), 24);
        a.sar(d, 40 - shift);
        return;
    }
    if (dst.id() != src.id()) a.mov(x86::gpd(d.id()), x86::gpd(src.id()));
    a.sal(d, 40);
    a.sar(d, 40 - shift);
}

// The sign reaches bit 55 and the top byte is zero: 0x800000 becomes 0x00FFFFFFFF800000.
void JitOps::signExtend24To56(const x86::Gp& r) {
    auto& a = m_asm;
    a.sal(x86::gpd(r.id()), 8);
    a.movsxd(x86::gpq(r.id()), x86::gpd(r.id()));
    a.shr(x86::gpq(r.id()), 8);
}

void JitOps::signExtend48To56(const x86::Gp& dst, const x86::Gp& src) {
    auto& a = m_asm;
    const x86::Gpq d = x86::gpq(dst.id());
    if (dst.id() == src.id())
        a.sal(d, 16);
    else
        a.rotateRight(d, x86::gpq(src.id()), 48);
    // Together the two shifts move right by 16, which also discards the source's top 16 bits that
    // the rotation put at the bottom. 0x800000000000 becomes 0x00FF800000000000.
    a.sar(d, 8);
    a.shr(d, 8);
}

void JitOps::signExtend48To64(const x86::Gp& r) {
    m_asm.sal(x86::gpq(r.id()), 16);
    m_asm.sar(x86::gpq(r.id()), 16);
}

void JitOps::signExtend56To64(const x86::Gp& dst, const x86::Gp& src) {
    auto& a = m_asm;
    const x86::Gpq d = x86::gpq(dst.id());
    if (dst.id() == src.id()) {
        a.sal(d, 8);
    } else if (JitEmitter::hasBMI2()) {
        // Rotating right by 56 is rotating left by 8; the source's top byte lands in bits 0-7, and
        // the shift below drops it.
        a.rorx(d, x86::gpq(src.id()), 56);
    } else {
        a.mov(d, x86::gpq(src.id()));
        a.sal(d, 8);
    }
    a.sar(d, 8);
}

void JitOps::signExtend56To64InPlace(const x86::Gp& r) {
    m_asm.shl(x86::gpq(r.id()), 8);
    m_asm.sar(x86::gpq(r.id()), 8);
}

void JitOps::toAccumulatorLayout(const x86::Gp& r) { m_asm.shl(x86::gpq(r.id()), 8); }
// The shift brings in zeros, so a negative accumulator comes out as a plain 56-bit number:
// 0xFF80000000000000 gives 0x00FF800000000000. Signed arithmetic needs signExtend56To64InPlace
// afterwards.
void JitOps::fromAccumulatorLayout(const x86::Gp& r) { m_asm.shr(x86::gpq(r.id()), 8); }

// The width of dst selects the result. A 64-bit register gets the accumulator layout, as from
// signExtendWordToAccumulator but without the sixteen-bit case; a 32-bit one gets the signed
// number, so 0x800000 becomes 0xFF800000.
void JitOps::signExtendWord(const x86::Gp& dst, const x86::Gp& src) {
    auto& a = m_asm;
    if (dst.isGpq()) {
        if (dst.id() == src.id())
            a.shl(dst, 40);
        else
            a.rotateRight(dst, x86::gpd(src.id()), 24);
        a.sar(dst, 8);
        return;
    }
    a.rotateRight(x86::gpd(dst.id()), x86::gpd(src.id()), 24);
    a.sar(x86::gpd(dst.id()), 8);
}
}  // namespace dsp56k
