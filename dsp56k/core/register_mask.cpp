/*
 * Works out from an opcode which registers are read and written, as two 64-bit sets.
 * getRegistersForOpcode splits the opcode into up to two instructions, has getRegisters analyse
 * them one by one on the same opcode word and joins the results. getRegisters builds an Analysis
 * in layers that add bits and do not remove them: what the flags of the table row imply, then the
 * address registers, then the operand fields of the instruction. Register ids pass through
 * getRegisterMask on the way in, so groups and pairs end up as the bits of their single registers.
 */
#include "dsp56k/core/register_mask.h"

namespace dsp56k {
// Relies on the order of the ids: single registers come first, up to RegCOM, then the named groups
// and the sixteen multiply pairs. Negative ids and ids outside these ranges give the empty set, so
// a field that names no register adds nothing.
RegisterMask getRegisterMask(RegisterId id) {
    if (id < 0) return 0;
    // A single register's id is its bit number. Group ids lie above RegCOM and must not reach
    // regBit, as their bits would mean nothing in the set.
    if (id <= RegCOM) return regBit(id);

    switch (id) {
        case RegA: return regBit(RegA0) | regBit(RegA1) | regBit(RegA2);
        case RegB: return regBit(RegB0) | regBit(RegB1) | regBit(RegB2);
        case RegA10: return regBit(RegA0) | regBit(RegA1);
        case RegB10: return regBit(RegB0) | regBit(RegB1);
        case RegAB:
        case RegBA: return getRegisterMask(RegA) | getRegisterMask(RegB);
        case RegX: return regBit(RegX0) | regBit(RegX1);
        case RegY: return regBit(RegY0) | regBit(RegY1);
        case RegSR: return regBit(RegEMR) | regBit(RegMR) | regBit(RegCCR);
        case RegOMR: return regBit(RegEOM) | regBit(RegCOM);
        default: break;
    }

    // The pair ids have to be consecutive from RegX0X0 to RegY1X1, because the offset from RegX0X0
    // indexes both tables. For example RegX1Y0 has offset 10, where the tables hold RegX1 and
    // RegY0. A square such as RegX0X0 names one register twice and yields a single bit.
    if (id >= RegX0X0 && id <= RegY1X1) {
        // pairs in the order X0X0 X0X1 X1X0 X1X1 Y0Y0 Y0Y1 Y1Y0 Y1Y1 X0Y0 X0Y1 X1Y0 X1Y1 Y0X0 Y0X1 Y1X0 Y1X1
        static constexpr RegisterId first[] = {RegX0, RegX0, RegX1, RegX1, RegY0, RegY0, RegY1, RegY1,
                                               RegX0, RegX0, RegX1, RegX1, RegY0, RegY0, RegY1, RegY1};
        static constexpr RegisterId second[] = {RegX0, RegX1, RegX0, RegX1, RegY0, RegY1, RegY0, RegY1,
                                                RegY0, RegY1, RegY0, RegY1, RegX0, RegX1, RegX0, RegX1};
        const auto i = static_cast<uint32_t>(id - RegX0X0);
        return regBit(first[i]) | regBit(second[i]);
    }
    return 0;
}

namespace {
// Collects the two sets for one instruction. The short helpers either take a register id or take
// an opcode field and look its register up first; they OR into the sets, so marking a register
// twice is harmless and the order of calls does not matter.
struct Analysis {
    RegisterMask written = 0;
    RegisterMask read = 0;
    Instruction inst;
    uint32_t op;

    void w(RegisterId r) { written |= getRegisterMask(r); }
    void r(RegisterId id) { read |= getRegisterMask(id); }
    void rw(RegisterId id) {
        w(id);
        r(id);
    }

    // The same field bits can stand for different registers in different instructions, so the
    // lookup needs the instruction as well as the opcode.
    RegisterId f(Field field) const { return getFieldRegister(inst, field, op); }
    void wf(Field field) { w(f(field)); }
    void rf(Field field) { r(f(field)); }
    void rwf(Field field) { rw(f(field)); }
    bool wbit() const { return getFieldValue(inst, Field_W, op) != 0; }
    // written when the W bit is 1, else read
    void byW(RegisterId id) {
        if (wbit())
            w(id);
        else
            r(id);
    }
    // The accumulator that the d bit does not select: A when d is 1, B when it is 0. It serves
    // instructions whose one-bit field fixes both operands.
    RegisterId otherAcc() const { return getFieldValue(inst, Field_d, op) ? RegA : RegB; }
    RegisterId otherAccD() const { return getFieldValue(inst, Field_D, op) ? RegA : RegB; }

    // the register use of an address mode with register n (3-bit MMM or 2-bit MM/mm value)
    void addressMode(uint32_t mode, uint32_t n) {
        // Rn is read in every mode, as it forms the address even where it stays unchanged. The
        // switch adds Nn where an offset takes part, Mn where address arithmetic is done, and a
        // write of Rn where the mode updates it.
        r(regR(n));
        switch (mode) {
            case 0:  // (Rn)-Nn
            case 1:  // (Rn)+Nn
                r(regN(n));
                r(regM(n));
                w(regR(n));
                break;
            case 4:  // (Rn)
                break;
            // The sum forms the address of this one access and Rn keeps its value, so there is no
            // write, unlike modes 0 and 1.
            case 5:  // (Rn+Nn)
                r(regN(n));
                r(regM(n));
                break;
            default:  // (Rn)-, (Rn)+, -(Rn) and the remaining mode-6 codes
                w(regR(n));
                r(regM(n));
                break;
        }
    }
};
}  // namespace

// Both sets are cleared before the first check, so a caller gets defined, empty results even for
// an instruction out of range. The return value tells whether there is a register in either set;
// false can therefore also mean a valid instruction that uses none.
bool OpcodeMatcher::getRegisters(uint64_t& written, uint64_t& read, Instruction inst, uint32_t op) {
    written = read = 0;
    if (inst < 0 || inst >= InstructionCount) return false;

    // The aggregate fills the members in declaration order, so written, read, inst and op must
    // stay in this sequence.
    Analysis a{0, 0, inst, op};
    const OpcodeEntry& e = getOpcodeEntry(inst);

    // 1. flags of the row
    if ((e.flags & OpFlagCondition) && hasField(inst, Field_CCCC)) a.rf(Field_CCCC);
    // The flags cover effects that no operand field shows, such as the jump target going to PC or
    // the return address going to the stack.
    if (e.flags & OpFlagBranch) a.w(RegPC);
    if (e.flags & OpFlagPush) {
        a.w(RegSSH);
        a.w(RegSSL);
    }
    if (e.flags & OpFlagReturn) {
        a.w(RegPC);
        a.r(RegSSH);
    }
    // Comes on top of the PC and SSH marks of a plain return when the row carries both flags.
    // RegSR is a group, so this marks EMR, MR and CCR.
    if (e.flags & OpFlagReturnFromInterrupt) a.w(RegSR);
    // A repeat uses the loop counter but has no loop end address, so LA is left to the hardware
    // loops in the else branch.
    if (e.flags & (OpFlagRepImmediate | OpFlagRepDynamic))
        a.rw(RegLC);
    else if (e.flags & OpFlagLoop) {
        a.rw(RegLC);
        a.rw(RegLA);
    }
    if (e.flags & OpFlagWritesCcr) a.w(RegCCR);

    // 2. effective address
    const bool hasMM = hasField(inst, Field_MM);
    const bool hasMMM = hasField(inst, Field_MMM);
    // Both a mode and a register field are needed to describe an address. Rows that have RRR
    // without a mode field fall through here and get their address registers in the switch below.
    if ((hasMM || hasMMM) && hasField(inst, Field_RRR)) {
        const uint32_t rrr = getFieldValue(inst, Field_RRR, op);
        const uint32_t mode = hasMM ? getFieldValue(inst, Field_MM, op) : getFieldValue(inst, Field_MMM, op);
        // Mode 6 with RRR 0 or 4 takes the address or the data from the extension word, so RRR is
        // part of the code there and not a register number. Without this test such an instruction
        // would seem to read and update R0 or R4.
        const bool immOrAbs = hasMMM && mode == 6 && (rrr == 0 || rrr == 4);
        if (!immOrAbs) a.addressMode(mode, rrr);
    }

    // 3. the second address of the X:Y move
    if (hasField(inst, Field_mm) && hasField(inst, Field_rr)) {
        // The rr field is looked up as a register id, since its two bits alone are not a full
        // register number. Subtracting RegR0 turns the id into the number 0 to 7 that addressMode
        // expects.
        const RegisterId rn = getFieldRegister(inst, Field_rr, op);
        a.addressMode(getFieldValue(inst, Field_mm, op), static_cast<uint32_t>(rn - RegR0));
    }

    // 4. per instruction
    switch (inst) {
        case Abs:
        case Add_xx:
        case Add_xxxx:
        case And_xx:
        case And_xxxx:
        case Asl_D:
        case Asr_D:
        case Dec:
        case Eor_xx:
        case Eor_xxxx:
        case Inc:
        case Neg:
        case Not:
        case Or_xx:
        case Or_xxxx:
        case Rnd:
        case Rol:
        case Ror:
        case Sub_xx:
        case Sub_xxxx: a.rwf(Field_d); break;
        case Adc:
        case Sbc:
            a.rf(Field_J);
            a.rwf(Field_d);
            break;
        case Add_SD:
        case Sub_SD:
            a.rf(Field_JJJ);
            a.rwf(Field_d);
            break;
        case Addl:
        case Addr:
        case Subl:
        // One bit encodes both operands: d selects the destination and the source is the other
        // accumulator.
        case Subr:
            a.rwf(Field_d);
            a.r(a.otherAcc());
            break;
        case And_SD:
        case Eor_SD:
        case Or_SD:
            a.rf(Field_JJ);
            a.rwf(Field_d);
            break;
        case Andi:
        case Ori: a.rwf(Field_EE); break;
        case Asl_ii:
        case Asl_S1S2D:
        case Asr_ii:
        case Asr_S1S2D:
            a.rf(Field_S);
            a.wf(Field_D);
            break;
        case Bcc_xxxx:
        case Bcc_xxx:
        case Bra_xxxx:
        case Bra_xxx:
        case Bscc_xxxx:
        case Bscc_xxx:
        case Bsr_xxxx:
        // The target is relative to PC, so PC is a source here besides being a destination through
        // the branch flag.
        case Bsr_xxx: a.r(RegPC); break;
        case Bcc_Rn:
        case Bra_Rn:
        case Bscc_Rn:
        case Bsr_Rn:
            a.r(RegPC);
            a.rf(Field_RRR);
            break;
        case Bchg_D:
        case Bclr_D:
        case Brclr_S:
        case Brset_S:
        case Bsclr_S:
        case Bset_D:
        case Bsset_S: a.rwf(Field_DDDDDD); break;
        // Leaves the loop as Enddo does, with a jump added, hence the extra PC and SR marks before
        // the shared code.
        case BRKcc:
            a.w(RegPC);
            a.rw(RegSR);
            [[fallthrough]];
        case Enddo:
            a.w(RegLA);
            a.w(RegLC);
            a.rw(RegSP);
            a.r(RegSSH);
            a.r(RegSSL);
            break;
        case Btst_D:
        case Do_S:
        case Dor_S:
        case Jclr_S:
        case Jsclr_S:
        case Jset_S:
        // These take the register as a bit operand to test or as a loop count and leave it
        // unchanged. LC of the loop forms comes from the flags.
        case Jsset_S: a.rf(Field_DDDDDD); break;
        case Clb:
            a.rwf(Field_D);
            a.r(a.otherAccD());
            break;
        case Clr: a.wf(Field_d); break;
        case Cmp_S1S2:
        case Cmpm_S1S2:
            a.rf(Field_d);
            a.rf(Field_JJJ);
            break;
        case Cmp_xxS2:
        case Cmp_xxxxS2:
        case Tst: a.rf(Field_d); break;
        case Cmpu_S1S2:
            a.rf(Field_ggg);
            a.rf(Field_d);
            break;
        case Div:
            a.rf(Field_JJ);
            a.rwf(Field_d);
            break;
        case Dmac:
            a.rwf(Field_d);
            a.rf(Field_QQQQ);
            break;
        case Extract_S1S2:
        case Extract_CoS2:
        case Extractu_S1S2:
        case Extractu_CoS2:
            a.wf(Field_D);
            a.rf(Field_s);
            break;
        case Insert_S1S2:
        case Insert_CoS2:
            a.wf(Field_D);
            a.rf(Field_qqq);
            break;
        case Lra_Rn:
            a.r(RegPC);
            a.rf(Field_RRR);
            a.wf(Field_ddddd);
            break;
        case Lra_xxxx:
            a.r(RegPC);
            a.wf(Field_ddddd);
            break;
        case Lsl_D:
        case Lsl_ii:
        case Lsr_D:
        case Lsr_ii: a.rwf(Field_D); break;
        case Lsl_SD:
        case Lsr_SD:
            a.rf(Field_sss);
            a.rwf(Field_D);
            break;
        case Lua_ea:
        case Move_xx: a.wf(Field_ddddd); break;
        case Lua_Rn:
            a.rf(Field_RRR);
            // The modifier number is taken straight from opcode bits 10 to 8.
            a.r(regM((op >> 8) & 7));
            a.wf(Field_dddd);
            break;
        case Mac_S1S2:
        case Macr_S1S2:
            a.rf(Field_QQQ);
            a.rwf(Field_d);
            break;
        case Mac_Sn:
        case Macr_Sn:
            a.rf(Field_QQ);
            a.rwf(Field_d);
            break;
        case Maci:
        case Macri:
            a.rf(Field_qq);
            a.rwf(Field_d);
            break;
        case Mac_su:
            a.rf(Field_QQQQ);
            a.rwf(Field_d);
            break;
        case Max:
        case Maxm:
            a.r(RegA);
            a.r(RegB);
            a.w(RegB);
            break;
        case Merge:
            a.rf(Field_SSS);
            a.wf(Field_D);
            break;
        case Mover:
            a.rf(Field_eeeee);
            a.wf(Field_ddddd);
            break;
        case Movex_ea:
        case Movex_aa:
        case Movey_ea:
        // The row's address part was handled above; what is left is the data register, whose
        // direction follows W.
        case Movey_aa: a.byW(a.f(Field_dd)); break;
        case Movex_Rnxxxx:
        case Movey_Rnxxxx:
            a.rf(Field_RRR);
            // The displacement is added under the modifier of Rn, so Mn is a source. Rn is not
            // updated and is marked as read alone.
            a.r(regM(getFieldValue(inst, Field_RRR, op)));
            a.byW(a.f(Field_DDDDDD));
            break;
        case Movex_Rnxxx:
        case Movey_Rnxxx:
            a.rf(Field_RRR);
            a.r(regM(getFieldValue(inst, Field_RRR, op)));
            a.byW(a.f(Field_DDDD));
            break;
        case Movexr_ea:
            // Two moves in one instruction: d to F has a fixed direction, while ff is loaded or
            // stored according to W.
            a.rf(Field_d);
            a.wf(Field_F);
            a.byW(a.f(Field_ff));
            break;
        case Movexr_A:
            a.rwf(Field_d);
            a.r(RegX0);
            break;
        case Moveyr_ea:
            a.rf(Field_d);
            a.wf(Field_e);
            a.byW(a.f(Field_ff));
            break;
        case Moveyr_A:
            a.rwf(Field_d);
            a.r(RegY0);
            break;
        case Movel_ea:
        case Movel_aa: a.byW(a.f(Field_L)); break;
        // The two moves have separate direction bits, W for ee and w for ff. With W 1 and w 0, ee
        // is written and ff is read.
        case Movexy:
            a.byW(a.f(Field_ee));
            if (getFieldValue(inst, Field_w, op))
                a.wf(Field_ff);
            else
                a.rf(Field_ff);
            break;
        case Movec_ea:
        case Movec_aa: a.byW(a.f(Field_DDDDD)); break;
        case Movec_S1D2:
            // Both operands are registers, so W swaps source and destination and both sides change
            // sets together.
            if (a.wbit()) {
                a.wf(Field_DDDDD);
                a.rf(Field_eeeeee);
            } else {
                a.wf(Field_eeeeee);
                a.rf(Field_DDDDD);
            }
            break;
        case Movec_xx: a.wf(Field_DDDDD); break;
        case Movem_ea:
        case Movem_aa: a.byW(a.f(Field_dddddd)); break;
        case Movep_Spp:
        case Movep_SXqq:
        case Movep_SYqq:
            // W describes the peripheral side here: 1 sends the register out, so it is read. This
            // is the reverse of byW, which must not be used for these forms.
            if (a.wbit())
                a.rf(Field_dddddd);
            else
                a.wf(Field_dddddd);
            break;
        case Rep_S: a.rf(Field_dddddd); break;
        case Mpy_S1S2:
        case Mpyr_S1S2:
            a.wf(Field_d);
            a.rf(Field_QQQ);
            break;
        case Mpy_Sn:
        case Mpyr_Sn:
            a.wf(Field_d);
            a.rf(Field_QQ);
            break;
        case Mpy_su:
            a.wf(Field_d);
            a.rf(Field_QQQQ);
            break;
        case Mpyi:
        case Mpyri:
            a.wf(Field_d);
            a.rf(Field_qq);
            break;
        case Norm:
            a.rwf(Field_d);
            a.rf(Field_RRR);
            break;
        case Normf: a.rf(Field_sss); break;
        // The destination counts as written even for a transfer whose condition may fail at run
        // time, because the sets are derived from the opcode alone.
        case Tcc_S1D1:
        case Tfr:
            a.rf(Field_JJJ);
            a.wf(Field_d);
            break;
        case Tcc_S1D1S2D2:
            a.rf(Field_ttt);
            a.wf(Field_TTT);
            a.rf(Field_JJJ);
            a.wf(Field_d);
            break;
        case Tcc_S2D2:
            a.rf(Field_ttt);
            a.wf(Field_TTT);
            break;
        case Vsl: a.rf(Field_S); break;
        default: break;
    }

    // Drops bits 49 to 63, which belong to no register id.
    written = a.written & g_registerMaskAll;
    read = a.read & g_registerMaskAll;
    return written || read;
}

bool OpcodeMatcher::getRegistersForOpcode(uint64_t& written, uint64_t& read, uint32_t op) const {
    written = read = 0;
    // The two entries are the instructions that share one opcode, as an ALU operation and its
    // parallel move do. An unused entry is InstructionNone and is skipped.
    Instruction parts[2];
    getInstructionTypes(op, parts[0], parts[1]);
    for (Instruction inst : parts) {
        if (inst == InstructionNone || inst == Nop) continue;
        // No initial values are needed, since getRegisters clears both before doing anything else.
        uint64_t w, r;
        getRegisters(w, r, inst, op);
        // The union loses the order of the two halves: a register read by one and written by the
        // other is found in both sets.
        written |= w;
        read |= r;
    }
    return written || read;
}
}  // namespace dsp56k
