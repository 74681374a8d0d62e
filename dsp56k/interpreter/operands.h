#pragma once

// Operand routines of the interpreter's handlers: field getters (the one field rule of the
// instruction table, with the instruction and field as template arguments so that shift and
// mask are constants), the composite operands, the extension word, memory operands with the
// peripheral window, and registers by their codes with the data placement of the sixteen-bit
// arithmetic mode.

#include <cstdint>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/opcode_fields.h"
#include "dsp56k/core/registers.h"
#include "dsp56k/core/types.h"
#include "dsp56k/interpreter/move_value.h"

namespace dsp56k {
// ---- fields ----
// getFieldValue<Instruction, Field>(op) and getFieldValue<Instruction, FieldHigh, FieldLow>(op)
// come with the field table (opcode_fields.h): (op >> shift) & mask, 0 for a field the
// instruction's pattern lacks.

// Short PC-relative displacement of Bcc/BRA/BScc/BSR xxx: bits 9-6 above bits 4-0, 9-bit signed.
constexpr int32_t getRelativeShort(TWord op) { return signExtendField((((op >> 6) & 0xF) << 5) | (op & 0x1F), 9); }

// 12-bit loop count of DO/DOR/REP #xxx: bits 3-0 above bits 15-8.
constexpr TWord getLoopCount12(TWord op) { return ((op & 0xF) << 8) | ((op >> 8) & 0xFF); }

// 7-bit signed offset of MOVE X:/Y:(Rn+xxx): bits 16-11 above bit 6.
constexpr int32_t getOffsetRnxxx(TWord op) { return signExtendField((((op >> 11) & 0x3F) << 1) | ((op >> 6) & 1), 7); }

// 7-bit signed offset of LUA/LEA (Rn+aa): bits 13-11 above bits 7-4.
constexpr int32_t getOffsetLuaRn(TWord op) { return signExtendField((((op >> 11) & 0x7) << 4) | ((op >> 4) & 0xF), 7); }

// 12-bit absolute address of Jcc/JMP/JScc/JSR xxx.
constexpr TWord getAbsolute12(TWord op) { return op & 0xFFF; }

// The 5-bit register code dd:ddd of the X:ea, X:aa, Y:ea and Y:aa moves.
template <Instruction I>
constexpr TWord getDDDDD(TWord op) {
    return getFieldValue<I, Field_dd, Field_ddd>(op);
}

// The 3-bit pair code L:LL of the L: moves.
template <Instruction I>
constexpr TWord getLLL(TWord op) {
    return getFieldValue<I, Field_L, Field_LL>(op);
}

// Short absolute X/Y address 0-63.
template <Instruction I>
constexpr TWord getAaaaaa(TWord op) {
    return getFieldValue<I, Field_aaaaaa>(op);
}

// Peripheral addresses: $FFFFC0 + pppppp, $FFFF80 + qqqqqq (MOVEP S,X:qq and S,Y:qq join q and qqqqq).
template <Instruction I>
constexpr TWord getPpAddress(TWord op) {
    return 0xFFFFC0 + getFieldValue<I, Field_pppppp>(op);
}
template <Instruction I>
constexpr TWord getQqAddress(TWord op) {
    if constexpr (hasField(I, Field_qqqqqq))
        return 0xFFFF80 + getFieldValue<I, Field_qqqqqq>(op);
    else
        return 0xFFFF80 + getFieldValue<I, Field_q, Field_qqqqq>(op);
}

// Memory space of bit 6 (S): 0 X, 1 Y.
constexpr EMemArea memAreaFromS(TWord op) { return (op & 0x40) ? MemArea_Y : MemArea_X; }

// ---- extension word ----

// Consumes the extension word: one more word of instruction length, PC past it unless the
// words of an interrupt vector run.
inline TWord fetchExtWord(DSP& dsp) { return dsp.fetchExtensionWord(); }
inline int32_t fetchExtWordSigned(DSP& dsp) { return signExtend24(dsp.fetchExtensionWord()); }

// Branch targets relative to the current instruction.
inline TWord relativeTarget(const DSP& dsp, int32_t displacement) {
    return mask24(static_cast<uint64_t>(static_cast<int64_t>(dsp.pcCurrent) + displacement));
}

// ---- memory operands ----

// The peripheral window starts at $FFFF80, or at $FF80 in sixteen-bit compatibility mode.
inline bool isPeripheralAddress(const DSP& dsp, TWord address) {
    return address >= ((dsp.regs.sr & SR_SC) ? 0xFF80u : 0xFFFF80u);
}

inline IPeripherals& peripheralsOf(DSP& dsp, EMemArea area) {
    return area == MemArea_Y ? *dsp.peripheralsY : *dsp.peripheralsX;
}

// Plain memory access (no peripheral window).
inline TWord readMem(DSP& dsp, EMemArea area, TWord address) { return dsp.memory.get(area, address); }
inline void writeMem(DSP& dsp, EMemArea area, TWord address, TWord value) {
    dsp.memory.set(area, address, value & g_mask24);
}

// X or Y memory, or that side's peripherals in the peripheral window (the address ORed with
// $FF0000, so that $FF80-$FFFF in compatibility mode reach $FFFF80-$FFFFFF).
template <Instruction I>
TWord readMemOrPeriph(DSP& dsp, EMemArea area, TWord address) {
    if (isPeripheralAddress(dsp, address)) return peripheralsOf(dsp, area).read(address | 0xFF0000, I) & g_mask24;
    return readMem(dsp, area, address);
}

inline void writeMemOrPeriph(DSP& dsp, EMemArea area, TWord address, TWord value) {
    if (isPeripheralAddress(dsp, address))
        peripheralsOf(dsp, area).write(address | 0xFF0000, value & g_mask24);
    else
        writeMem(dsp, area, address, value);
}

// Peripheral registers addressed by pp or qq: always the peripherals, whatever SC says.
template <Instruction I>
TWord readPeriph(DSP& dsp, EMemArea area, TWord address) {
    return peripheralsOf(dsp, area).read(address | 0xFF0000, I) & g_mask24;
}
inline void writePeriph(DSP& dsp, EMemArea area, TWord address, TWord value) {
    peripheralsOf(dsp, area).write(address | 0xFF0000, value & g_mask24);
}

// True for the immediate-data form of an effective address (MMMRRR = 110 100).
template <Instruction I>
constexpr bool isImmediateEa(TWord op) {
    return getFieldValue<I, Field_MMM>(op) == 6 && getFieldValue<I, Field_RRR>(op) == 4;
}

// The effective address of the MMMRRR fields, with the address-register update (the absolute
// form consumes the extension word).
template <Instruction I>
TWord effectiveAddress(DSP& dsp, TWord op) {
    return dsp.effectiveAddressMMMRRR(getFieldValue<I, Field_MMM>(op), getFieldValue<I, Field_RRR>(op));
}

// The source word of an effective-address operand: the extension word for the immediate
// form, else the word at the effective address (memory or peripherals).
template <Instruction I>
TWord readEa(DSP& dsp, EMemArea area, TWord op) {
    if (isImmediateEa<I>(op)) return fetchExtWord(dsp);
    return readMemOrPeriph<I>(dsp, area, effectiveAddress<I>(dsp, op));
}

// Rn plus a signed offset under Rn's modifier; Rn is not changed.
inline TWord offsetAddress(const DSP& dsp, uint32_t rn, int32_t offset) { return aguOffsetRn(dsp.regs, rn, offset); }

// ---- registers by code ----

// An accumulator (0 A, 1 B) as a 24-bit move value: scaled, limited, L set when limited.
inline TWord readAccumulator24(DSP& dsp, uint32_t index) {
    return readAccumulatorForMove(dsp.regFile, index ? dsp.regs.b : dsp.regs.a);
}

// 5-bit codes ddddd / eeeee: 4 X0, 5 X1, 6 Y0, 7 Y1, 8 A0, 9 B0, 10 A2, 11 B2, 12 A1, 13 B1,
// 14 A, 15 B, 16-23 R0-R7, 24-31 N0-N7; codes 0-3 have no register.
inline TWord readDDDDD(DSP& dsp, uint32_t code) {
    code &= 0x1F;
    if (code < 4) return g_invalid24;
    if (code == 14 || code == 15) return readAccumulator24(dsp, code - 14);
    return dsp.regFile.readDDDDDD(code);
}

inline bool writeDDDDD(DSP& dsp, uint32_t code, TWord value) {
    code &= 0x1F;
    if (code < 4) return false;
    dsp.regFile.writeDDDDDD(code, value & g_mask24);
    return true;
}

// MOVE #xx,D: the byte placed by destination (fraction in X0-Y1 and A/B, integer elsewhere).
inline bool writeDDDDDImm8(DSP& dsp, uint32_t code, uint32_t byte) {
    code &= 0x1F;
    byte &= 0xFF;
    DspRegs& r = dsp.regs;
    const bool sa = (r.sr & SR_SA) != 0;
    const uint32_t intWord = sa ? (byte << 8) : byte;
    switch (code) {
        case 4: setLoword(r.x, byte << 16); return true;
        case 5: setHiword(r.x, byte << 16); return true;
        case 6: setLoword(r.y, byte << 16); return true;
        case 7: setHiword(r.y, byte << 16); return true;
        case 8: r.a = setAcc0(r.a, intWord); return true;
        case 9: r.b = setAcc0(r.b, intWord); return true;
        case 10: r.a = setAcc2(r.a, byte); return true;
        case 11: r.b = setAcc2(r.b, byte); return true;
        case 12: r.a = setAcc1(r.a, intWord); return true;
        case 13: r.b = setAcc1(r.b, intWord); return true;
        case 14: r.a = toShifted(asSigned(asUnsigned(signExtend(byte, 8)) << 40)); return true;
        case 15: r.b = toShifted(asSigned(asUnsigned(signExtend(byte, 8)) << 40)); return true;
        default:
            if (code >= 16 && code < 24) {
                r.r[code - 16] = byte;
                return true;
            }
            if (code >= 24) {
                r.n[code - 24] = byte;
                return true;
            }
            return false;
    }
}

// 6-bit codes DDDDDD (MOVEC, MOVEM, MOVEP, bit operations, displacement moves): the 5-bit
// codes above, 0-3 reading as X0, X1, Y0, Y1, then M0-M7, EP, VBA, SC, SZ, SR, OMR, SP, SSH,
// SSL, LA, LC. A and B read as limited move values; SSH reads pop and writes push.
inline TWord readDDDDDD(DSP& dsp, uint32_t code) {
    code &= 0x3F;
    if (code == 14 || code == 15) return readAccumulator24(dsp, code - 14);
    return dsp.regFile.readDDDDDD(code);
}

constexpr bool isWritableDDDDDD(uint32_t code) {
    code &= 0x3F;
    if (code < 4) return false;
    if (code >= 40 && code < 48) return code == 42;
    if (code >= 50 && code < 56) return false;
    return true;
}

inline bool writeDDDDDD(DSP& dsp, uint32_t code, TWord value) {
    if (!isWritableDDDDDD(code)) return false;
    dsp.regFile.writeDDDDDD(code & 0x3F, value & g_mask24);
    return true;
}

// The 4-bit destination of LUA (Rn + aa): R0-R7 (bit 3 clear) or N0-N7.
inline void writeLuaDddd(DSP& dsp, uint32_t code, TWord value) {
    if (code & 8)
        dsp.regs.n[code & 7] = value & g_mask24;
    else
        dsp.regs.r[code & 7] = value & g_mask24;
}

// ---- bits of a 24-bit word (bit number 0-31 from bbbbb) ----

constexpr bool bitTest(TWord w, uint32_t bit) { return bit < 32 && ((w >> bit) & 1); }
constexpr bool bitSet(TWord& w, uint32_t bit) {
    const bool old = bitTest(w, bit);
    if (bit < 24) w |= 1u << bit;
    return old;
}
constexpr bool bitClear(TWord& w, uint32_t bit) {
    const bool old = bitTest(w, bit);
    if (bit < 24) w &= ~(1u << bit);
    return old;
}
constexpr void bitWrite(TWord& w, uint32_t bit, bool value) {
    if (value)
        bitSet(w, bit);
    else
        bitClear(w, bit);
}
}  // namespace dsp56k
