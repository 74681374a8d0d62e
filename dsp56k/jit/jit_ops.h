#pragma once

// JitOps: the translation context of one DSP instruction. The block emitter makes one per
// instruction; it decodes the opcode into one or two Instruction values, splits a parallel
// instruction into its data-ALU part and its move part, and calls the translator of each part
// through the dispatch table (one member per Instruction, op_ followed by the instruction's
// name). Translators read and update the per-instruction state below (words consumed, CCR bits
// read and written, block-level side effects) and emit through the block's emitter, taking
// registers through the register cache, DspValue and the scoped holders.
//
// The services translators build on are members too, grouped by the file that implements
// them:
//   jit_ops.cpp           dispatch, errNotImplemented, the interpreter fallback
//   ops_ccr.cpp           lazy condition codes, CCR setters, saturation, IfElse
//   ops_conditions.cpp    the sixteen conditions
//   ops_operands.cpp      register operand fields, limiting and scaling, value forms
//   ops_agu.cpp           effective addresses and address-register updates
//   ops_memory.cpp        memory and peripheral operands
//   ops_move_operands.cpp operands of the data moves, P-memory writes
//   ops_stack.cpp         system-stack pushes, jumps, subroutine jumps and returns
//   ops_hostcalls.cpp     calls into host functions
// and the translators in one file per instruction family (tr_*.cpp), each registering its
// translators in the dispatch table through one function (see translator_table.h).

#include <cstdint>
#include <functional>
#include <vector>

#include <asmjit/x86.h>

#include "dsp56k/core/decoder.h"
#include "dsp56k/core/instruction.h"
#include "dsp56k/core/opcode_fields.h"
#include "dsp56k/interpreter/handlers.h"
#include "dsp56k/jit/block_info.h"
#include "dsp56k/jit/dsp_value.h"
#include "dsp56k/jit/jit_types.h"
#include "dsp56k/jit/jitmem.h"

namespace dsp56k {
namespace x86 = asmjit::x86;
class JitBlock;
class DspRegFile;
class JitEmitter;

// High and low word of an L: move.
struct DspValuePair {
    DspValue hi;
    DspValue lo;
    explicit DspValuePair(JitBlock& block) : hi(block), lo(block) {}
};

// Binds a label at the end of its scope.
class AutoBindLabel {
public:
    explicit AutoBindLabel(JitEmitter& a);
    ~AutoBindLabel();
    AutoBindLabel(const AutoBindLabel&) = delete;
    AutoBindLabel& operator=(const AutoBindLabel&) = delete;
    const asmjit::Label& get() const { return m_label; }
    operator const asmjit::Label&() const { return m_label; }

private:
    JitEmitter& m_asm;
    asmjit::Label m_label;
};

// x86 condition codes (the numbering of jcc, setcc and cmovcc).
namespace hostCc {
constexpr uint32_t O = 0, NO = 1, B = 2, AE = 3, E = 4, NE = 5, BE = 6, A = 7, S = 8, NS = 9, PE = 10, PO = 11, L = 12,
                   GE = 13, LE = 14, G = 15;
}  // namespace hostCc

enum class RepMode : uint32_t { None = 0, First = 1, Loop = 2, Last = 3 };

// Result flags of an instruction (block-level side effects).
namespace resultFlag {
constexpr uint32_t PWritten = 0x1;
constexpr uint32_t LCWritten = 0x2;
constexpr uint32_t LAWritten = 0x4;
}  // namespace resultFlag

class JitOps {
public:
    using Translator = void (JitOps::*)(TWord op);

    JitOps(JitBlock& block, JitBlockRuntimeData& runtimeData, JitOpsMode mode = JitOpsMode::Normal);
    ~JitOps();
    JitOps(const JitOps&) = delete;
    JitOps& operator=(const JitOps&) = delete;

    // ==== dispatch (jit_ops.cpp) ====
    void translateAt(uint32_t pc);
    void translateOpcode(uint32_t pc, TWord op, TWord opB);
    // The opcode runs in the interpreter (it has no translator).
    void interpretOpcode(uint32_t pc, TWord op, TWord opB);
    void translateSingle(Instruction inst, TWord op);
    void translateParallel(Instruction move, Instruction alu, TWord op);
    void errNotImplemented(TWord op);
    // Runs the whole opcode in the interpreter (instructions without a translator).
    void op_Interpret(TWord op);

    // Whether an instruction has a translator of its own (the Parts leave some to
    // errNotImplemented: those count as translated).
    static bool hasTranslator(Instruction inst);
    // Whether every part of the opcode at pc has a translator (for a REP, also the repeated
    // instruction).
    static bool isTranslatable(const OpcodeMatcher& matcher, TWord op, TWord nextWord);

    // ==== per-instruction state ====
    uint32_t pc() const { return m_pc; }
    TWord opWordA() const { return m_opWordA; }
    TWord opWordB() const { return m_opWordB; }
    uint32_t instructionWords() const { return m_instructionWords; }
    Instruction instruction() const { return m_instruction; }
    Instruction aluInstruction() const { return m_aluInstruction; }
    uint32_t ccrRead() const { return m_ccrRead; }
    uint32_t ccrWritten() const { return m_ccrWritten; }
    uint32_t resultFlags() const { return m_resultFlags; }
    void setLoopEndEmitted(bool v) { m_loopEndEmitted = v; }
    // The cycles the block counts for this instruction (the interpreter fallback needs them).
    void setStaticCycles(uint32_t cycles) { m_staticCycles = cycles; }
    JitOpsMode mode() const { return m_mode; }
    JitBlock& block() const { return m_block; }

    template <Instruction I, Field F>
    static constexpr uint32_t field(TWord op) {
        return getFieldValue<I, F>(op);
    }

    // ==== lazy condition codes and CCR updates (ops_ccr.cpp) ====
    void ccr_markDirty(const x86::Gp& value, uint32_t bits);
    void ccr_computeDirty(uint32_t mask);
    void ccr_computeAll();
    void ccr_computeDirtyWith(const x86::Gp& reg, uint32_t mask);
    void ccr_updateFromValue(const x86::Gp& t, uint32_t bits);
    void ccr_setBits(uint32_t bits);
    void ccr_clearBits(uint32_t bits);
    void ccr_markClean(uint32_t bits);
    void ccr_bitFromByte(const x86::Gp& byteReg, uint32_t bit, bool alreadyShifted);
    void ccr_bitFromHostCond(uint32_t bit, uint32_t hostCondition);
    void ccr_bitFromValueBit(const x86::Gp& value, uint32_t sourceBit, uint32_t ccrBit);
    void ccr_n_fromBit63(const x86::Gp& v) { ccr_bitFromValueBit(v, 63, 3); }
    void ccr_n_fromBit55(const x86::Gp& v) { ccr_bitFromValueBit(v, 55, 3); }
    void ccr_n_fromBit23(const x86::Gp& v) { ccr_bitFromValueBit(v, 23, 3); }
    void ccr_z_fromEqual() { ccr_bitFromHostCond(2, 4); }
    void ccr_c_fromBelow() { ccr_bitFromHostCond(0, 2); }
    void ccr_vl_fromByte(const x86::Gp& byteReg);
    void ccr_vl_fromHostCond(uint32_t hostCondition);
    void ccr_c_update_vl_ifOverflow();
    void ccr_v_ifMostNegative(const x86::Gp& value);
    void ccr_l_fromV();
    void ccr_getC(const x86::Gp& reg);
    void ccr_getBit(const x86::Gp& reg, uint32_t bit);
    void ccr_s_update(const x86::Gp& value);
    // Directly after a host add or subtract whose V was cleared before it: V and L set on a
    // host overflow (out of line), C untouched.
    void ccr_vl_ifOverflow();
    // Instead of clearing V before the add: directly after a host add or subtract of a result
    // in the accumulator layout, the result saved with Z, N, U, E and V pending; a host
    // overflow (out of line) sets L and marks the saved copy in its bit 0, from which V is
    // derived when it is read. Not where the result is not saved as it stands (saturation, no
    // CCR updates): see ccr_canDeferOverflowV.
    void ccr_markDirtyWithOverflowV(const x86::Gp& value, uint32_t bits);
    bool ccr_canDeferOverflowV() const { return !isSaturationModeOp() && !m_disableCcrUpdates; }
    // N from DSP bit 47 of a value in the accumulator layout (host bit 55).
    void ccr_n_fromAccumulatorBit47(const x86::Gp& acc);
    bool isSaturationModeOp() const;
    void alu_saturate48(const x86::Gp& value);
    bool ccrClearBeforeSet() const { return m_ccrClearBeforeSet; }
    void setCcrClearBeforeSet(bool v) { m_ccrClearBeforeSet = v; }
    uint32_t& ccrDirtyRef() { return m_ccrDirty; }
    void addCcrRead(uint32_t bits) { m_ccrRead |= bits; }
    void addCcrWritten(uint32_t bits) { m_ccrWritten |= bits; }

    // Conditional code: condition(elseLabel) jumps to elseLabel when the condition is false.
    void IfElse(const std::function<void(const asmjit::Label&)>& condition, const std::function<void()>& then,
                const std::function<void()>& otherwise, bool hasElse, bool flushCcr, bool releaseRegisters);
    void If(const std::function<void(const asmjit::Label&)>& condition, const std::function<void()>& then,
            bool flushCcr, bool releaseRegisters) {
        IfElse(condition, then, nullptr, false, flushCcr, releaseRegisters);
    }
    // Computes every pending bit (the borders of conditional code).
    void flushPendingCcr() { ccr_computeAll(); }

    // ==== conditions (ops_conditions.cpp) ====
    // Emits the flag set-up of condition cc and returns the x86 condition (0-15) that holds
    // exactly when the DSP condition does.
    uint32_t hostConditionFor(uint32_t cc);
    void setFromCondition(const x86::Gp& byteReg, uint32_t cc);
    void checkCondition(uint32_t cc, const std::function<void()>& body, bool flushCcr);
    template <Instruction I>
    void checkCondition(TWord op, const std::function<void()>& body, bool flushCcr) {
        checkCondition(conditionField(I, op), body, flushCcr);
    }
    static uint32_t conditionField(Instruction inst, TWord op);

    // ==== register operand fields (ops_operands.cpp) ====
    uint32_t fetchExtWord();
    void fetchExtWordImm(DspValue& dst);

    void getXY0(DspValue& dst, uint32_t xy, bool signExtend, uint32_t shift = 0);
    void getXY1(DspValue& dst, uint32_t xy, bool signExtend, uint32_t shift = 0);
    void setXY0(uint32_t xy, const DspValue& value);
    void setXY1(uint32_t xy, const DspValue& value);

    void readDDDDDD(DspValue& dst, uint32_t code);
    void writeDDDDDD(uint32_t code, DspValue& value, bool shortImmediate = false);
    // A direct reference into the cache, or an empty value (read with readDDDDDD and write
    // back with writeDDDDDD then).
    DspValue refDDDDDD(uint32_t code, bool read, bool write);

    void getControlReg(DspValue& dst, uint32_t code);
    void setControlReg(uint32_t code, DspValue& value);

    void read_ee(DspValue& dst, uint32_t code);
    void write_ee(uint32_t code, DspValue& value);
    void read_ff(DspValue& dst, uint32_t code);
    void write_ff(uint32_t code, DspValue& value);
    void readWordOrAlu(DspValue& dst, uint32_t code, uint32_t firstWord);
    void writeWordOrAlu(uint32_t code, DspValue& value, uint32_t firstWord);

    void readQQQQ(DspValue& s1, bool signExtend1, DspValue& s2, bool signExtend2, uint32_t code, uint32_t shift1);
    void read_QQ(DspValue& dst, uint32_t code);
    void read_qq(DspValue& dst, uint32_t code);
    void read_qqPlain(DspValue& dst, uint32_t code);
    void read_qqq(DspValue& dst, uint32_t code);
    void read_sss(DspValue& dst, uint32_t code);
    void getEE(ScratchReg& scratch, uint32_t code);
    void setEE(ScratchReg& scratch, uint32_t code);

    void readLLL(uint32_t code, DspValue& hi, DspValue& lo);
    void writeLLL(uint32_t code, DspValue& hi, DspValue& lo);

    void readJJJ(const x86::Gp& dst64, uint32_t code, uint32_t acc);
    DspValue getJJJ(uint32_t code, uint32_t acc);
    void getXY0AsAccumulator(const x86::Gp& dst64, uint32_t xy);
    void getXY1AsAccumulator(const x86::Gp& dst64, uint32_t xy);
    // dst64 = a 24-bit word register in accumulator format (sixteen-bit form under SA)
    void signExtendWordToAccumulator(const x86::Gp& dst64, const x86::Gp& src);

    void getSR(DspValue& dst);
    void setSR(DspValue& value);
    void getCCR(DspValue& dst);
    void setCCR(DspValue& value);
    void getMR(DspValue& dst);
    void setMR(DspValue& value);
    void getSSH(DspValue& dst);
    void setSSH(DspValue& value);
    void getSSL(DspValue& dst);
    void setSSL(DspValue& value);

    void getAluLimited(DspValue& dst, uint32_t acc);
    void setAluFromMove(uint32_t acc, DspValue& value, bool wordForm);
    void getALU0(DspValue& dst, uint32_t acc);
    void getALU1(DspValue& dst, uint32_t acc);
    void getALU2(DspValue& dst, uint32_t acc);
    void setALU0(uint32_t acc, DspValue& value);
    void setALU1(uint32_t acc, DspValue& value);
    void setALU2(uint32_t acc, DspValue& value);
    void getXY(const x86::Gp& dst, bool y);

    void transferLimited24(const x86::Gp& dst32, const x86::Gp& acc64);
    void transferLimited16(const x86::Gp& dst32, const x86::Gp& acc64);
    void transferLimited48(const x86::Gp& dst64, const x86::Gp& acc64);
    void scaleAndLimit(const x86::Gpq& d, const x86::Gp& acc64, uint32_t extraShift, int64_t lowest);

    void saDecode(const x86::Gp& v);
    void saEncodeInPlace(const x86::Gp& v);
    bool isSixteenBitArithmetic() const;
    // dst (64-bit) = src (an accumulator) scaled by the scaling mode, as a 56-bit value
    // sign-extended to 64 bits and shifted right by extraShift (S1 scales up, else S0 down)
    void scaleForMove(const x86::Gp& dst, const x86::Gp& src, uint32_t extraShift);

    void movIfDiffers(const x86::Gp& dst, const x86::Gp& src);
    void maskAlu(const x86::Gp& reg);
    void signExtend24Shifted(const x86::Gp& dst, const x86::Gp& src, uint32_t shift);
    void signExtend24To56(const x86::Gp& r);
    void signExtend48To56(const x86::Gp& dst, const x86::Gp& src);
    void signExtend48To64(const x86::Gp& r);
    void signExtend56To64(const x86::Gp& dst, const x86::Gp& src);
    void signExtend56To64InPlace(const x86::Gp& r);
    void toAccumulatorLayout(const x86::Gp& r);
    void fromAccumulatorLayout(const x86::Gp& r);
    void signExtendWord(const x86::Gp& dst, const x86::Gp& src);

    // ==== effective addresses and AGU (ops_agu.cpp) ====
    // An address through an Rn of JitBlock::addressProven comes out marked as plain memory.
    void effectiveAddress(DspValue& out, uint32_t mmm, uint32_t rrr, bool updateRn, bool wantUpdated);
    void effectiveAddressOf(DspValue& out, uint32_t mmm, uint32_t rrr, bool updateRn, bool wantUpdated);
    template <Instruction I>
    void effectiveAddress(DspValue& out, TWord op) {
        effectiveAddress(out, getFieldValue<I, Field_MMM>(op), getFieldValue<I, Field_RRR>(op), true, false);
    }
    void effectiveAddressXY(DspValue& out, uint32_t mm, uint32_t rrr);
    void addressRnOffset(DspValue& out, uint32_t rrr, int32_t displacement);
    void agu_incDec(const x86::Gp& reg, uint32_t n, bool increment);
    void agu_add(const x86::Gp& reg, const x86::Gp& offset, uint32_t n, bool add);
    void agu_incDecForClass(uint32_t cls, const x86::Gp& reg, uint32_t n, bool increment);
    void agu_addForClass(uint32_t cls, const x86::Gp& reg, const x86::Gp& offset, uint32_t n, bool add);
    void agu_incDecModulo(const x86::Gp& reg, uint32_t n, bool increment);
    void agu_incModulo(const x86::Gp& reg, uint32_t n);
    void agu_addModulo(const x86::Gp& reg, const x86::Gp& offset, uint32_t n, bool add);
    void agu_incDecMultiWrap(const x86::Gp& reg, uint32_t n, bool increment);
    void agu_addMultiWrap(const x86::Gp& reg, const x86::Gp& offset, uint32_t n, bool add);
    void agu_incDecBitReverse(const x86::Gp& reg, uint32_t n, bool increment);
    void agu_addBitReverse(const x86::Gp& reg, const x86::Gp& offset, uint32_t n, bool add);
    void emitBitReverse24(const x86::Gp& reg);

    // ==== memory and peripheral operands (ops_memory.cpp) ====
    enum EaKind : uint32_t { EaImmediate = 0, EaPeripheral = 1, EaMemory = 2, EaRuntime = 3 };
    bool isPeripheralAddress(uint32_t address) const;
    uint32_t peripheralBase() const;
    EaKind eaKindOf(Instruction inst, TWord op) const;
    void readMemOrPeriph(DspValue& dst, EMemArea area, DspValue& address, Instruction inst);
    void writeMemOrPeriph(EMemArea area, DspValue& address, DspValue& value);
    void emitDynamicPeriphReport(const x86::Gp& address);
    static bool DSP56K_HOSTCALL writeDynamicPeriphListing(DSP* dsp, uint32_t pc);
    void readPeriphShort(DspValue& dst, EMemArea area, uint32_t address, Instruction inst);
    void writePeriphShort(EMemArea area, uint32_t address, DspValue& value);

    // ==== system stack, jumps and returns (ops_stack.cpp) ====
    // with the stack-error check of the interpreter (a push at SP 15, a pop at SP 0)
    void incSP();
    void decSP();
    void checkStackError(bool underflow);
    void setSSHSSL(DspValue& ssh, DspValue& ssl);
    void pushPCSR();
    void jmp(DspValue& target);
    void jmp(uint32_t target);
    void jsr(DspValue& target);
    void jsr(uint32_t target);
    void rts();
    void rti();
    // branches and jumps (tr_branches.cpp): out = this instruction's address + displacement
    // (24 bits); a register displacement is consumed
    void relativeTarget(DspValue& out, DspValue& displacement);
    void registerDisplacement(DspValue& out, uint32_t rrr);
    void bra(DspValue& displacement);
    void bsr(DspValue& displacement);
    void jumpIf(uint32_t cc, DspValue& target);
    void callIf(uint32_t cc, DspValue& target);
    void getInterruptState(const x86::Gp& reg);
    void setInterruptState(uint32_t state);

    // ==== calls into host functions (ops_hostcalls.cpp) ====
    void emitHostCall(const void* function, uint32_t argument);
    void emitHostCall2(const void* function, uint32_t argument1, uint32_t argument2);
    void emitHostCallReg(const void* function, const x86::Gp& reg);
    void emitHostCall3(const void* function, uint32_t argument1, uint32_t argument2, uint32_t argument3);

    // ==== core-owned program control (tr_program_control.cpp) ====
    // The instruction runs in its emulator function (program_control_calls.h), which is given
    // the opcode, the address and the block's cycles for it; the block ends after it.
    static bool endsBlockInCore(Instruction inst);
    void coreHandler(TWord op, const void* function);
    void prepareInterpretedCall();

    // ==== IFcc (tr_conditional.cpp): the ALU part of op under its condition ====
    void ifcc(TWord op, bool keepCcr);

    // ==== REP (tr_rep.cpp) ====
    static bool isRepeatable(const OpcodeMatcher& matcher, TWord next);
    void rep_exec(DspValue& count);
    void rep_copy(uint32_t repeatedPc, TWord op, TWord ext);
    void rep_loop(uint32_t repeatedPc, TWord op, TWord ext);
    void finishRepeat(TWord repPc, uint32_t instructionWords);

    // ==== DO loops (tr_loops.cpp) ====
    void do_exec(DspValue& count, uint32_t loopAddress);
    void do_begin(DspValue* count, uint32_t loopAddress);
    // laInMemory: LA is not in the register cache and is written to DspRegs directly.
    void do_end(const x86::Gp& scratch, bool laInMemory = false);
    void do_pushBoth();
    void enddo();
    void emitLoopEnd(bool startsAtLoopBegin, bool forever, uint32_t blockStart, uint32_t addressAfterLoop);
    // The iteration test of a loop end after the word at last: LF clear, or LA (la, or DspRegs
    // when la is not valid) naming another word (the active loop ends elsewhere, as after an
    // ENDDO of an inner loop), jumps to skip (neither is tested with last g_noAddress: the
    // block tested them when it was entered); a counted loop with LC <= 1 jumps to finished,
    // else LC is decremented; then PC = the loop start (start itself when constantStart, else
    // the high word of SS) and a jump to iterated (skip when not given); iteratedAt receives
    // the node after which code inserted runs before that jump.
    void emitLoopIterate(const x86::Gpd& sr, const x86::Gpd& lc, const x86::Gpq& pc, const x86::Gpd& la, uint32_t last,
                         bool forever, bool constantStart, uint32_t start, asmjit::Label finished, asmjit::Label skip,
                         asmjit::Label iterated = asmjit::Label(), asmjit::BaseNode** iteratedAt = nullptr);
    // Jumps to skip unless LA (la, or DspRegs when la is not valid) is last (nothing when last is
    // g_noAddress: the test was made before).
    void emitLoopEndsHere(const x86::Gpd& la, uint32_t last, asmjit::Label skip);

    // ==== translators: one per instruction of the table ====
#define DSP56K_JIT_DECLARE_TRANSLATOR(INST, NAME) void op_##INST(TWord op);
    DSP56K_INTERPRETER_HANDLERS(DSP56K_JIT_DECLARE_TRANSLATOR)
    DSP56K_JIT_DECLARE_TRANSLATOR(Movex_ea, _)
    DSP56K_JIT_DECLARE_TRANSLATOR(Movex_aa, _)
    DSP56K_JIT_DECLARE_TRANSLATOR(Movey_ea, _)
    DSP56K_JIT_DECLARE_TRANSLATOR(Movey_aa, _)
#undef DSP56K_JIT_DECLARE_TRANSLATOR

    // ---- shared bodies of the translators ----
    // add and subtract (tr_arithmetic.cpp)
    void alu_add(uint32_t acc, const x86::Gp& operand);
    void alu_sub(uint32_t acc, const x86::Gp& operand);
    void alu_addSub(uint32_t acc, const x86::Gp& operand, bool subtract);
    void alu_addShortImm(uint32_t acc, uint32_t value, bool subtract);
    void alu_addSubLong(uint32_t acc, TWord word, bool subtract);
    void alu_adcSbc(uint32_t acc, uint32_t j, bool subtract);
    void alu_doubledAddSub(uint32_t acc, bool subtract);
    void alu_halvedAddSub(uint32_t acc, bool subtract);
    void alu_negAbs(uint32_t acc, bool absolute);
    void alu_abs(const x86::Gp& value);
    // compares (tr_compare.cpp)
    void alu_cmp(uint32_t acc, const x86::Gp& operand, bool magnitude);
    // multiplies (tr_multiply.cpp): s1 holds the first operand (shifted left by 9 - postShift)
    // and receives the product, s2 is a register or a 24-bit immediate
    void alu_mpyMac(uint32_t acc, DspValue& s1, DspValue& s2, bool negate, bool accumulate, bool round,
                    uint32_t postShift);
    void alu_mpyMacQQQ(TWord op);
    void alu_mpyMacByConstant(TWord op, bool powerOfTwo);
    void alu_mpyMacMixed(TWord op, bool accumulate);
    // rounding (tr_rounding.cpp); clearV: V not yet cleared by the instruction
    void alu_rnd(const x86::Gp& value, bool clearV);
    // division (tr_divide.cpp): REP #count followed by the DIV opcode divOp, as one unit
    void rep_div(TWord divOp, uint32_t count);
    static bool isFusedRepDiv(const OpcodeMatcher& matcher, TWord repOp, TWord next);
    void op_RepImmediateDiv(TWord op);
    // logic (tr_logic.cpp): D1 with a 24-bit source, which is consumed
    void alu_and(uint32_t acc, DspValue& s);
    void alu_or(uint32_t acc, DspValue& s);
    void alu_eor(uint32_t acc, DspValue& s);
    void alu_orEor(uint32_t acc, DspValue& s, bool exclusive);
    void alu_logicImmediate(uint32_t ee, uint32_t imm, bool orForm);
    // the register (JJ), #xx and #xxxx forms of AND, OR and EOR
    enum class LogicOp { And, Or, Eor };
    enum class LogicForm { Register, Short, Long };
    void alu_logicForm(TWord op, LogicOp logic, LogicForm form);
    // shifts (tr_shift.cpp): ASL / ASR of accumulator src into dst by a register count of 0 to
    // 63 (countReg, consumed) or by the immediate count; setC: C from the shift
    void alu_asl(uint32_t src, uint32_t dst, DspValue* countReg, uint32_t count, bool setC);
    void alu_asr(uint32_t src, uint32_t dst, DspValue* countReg, uint32_t count, bool setC);
    // LSL / LSR of D1 by an immediate or a register count (modulo 32); the count is consumed
    void alu_lsl(uint32_t acc, DspValue& count);
    void alu_lsr(uint32_t acc, DspValue& count);
    void alu_shiftD1(uint32_t acc, DspValue& count, bool left);
    void maskShiftCount(DspValue& count, uint32_t mask);
    // the translators of the one-bit, immediate and register forms of ASL/ASR and LSL/LSR
    enum class ShiftForm { One, Immediate, Register };
    void alu_arithmeticShift(TWord op, bool left, ShiftForm form);
    void alu_logicalShift(TWord op, bool left, ShiftForm form);
    void alu_rotate(uint32_t acc, bool left);
    // X:ea / Y:ea moves and their register-to-memory parts
    void move_ea(EMemArea area, uint32_t mmm, uint32_t rrr, uint32_t ddddd, bool write, Instruction inst);

    // bit fields (tr_bit_fields.cpp): width (control bits 17-12) and offset (bits 5-0)
    void bitFieldControl(DspValue& control, const x86::Gp& width, const x86::Gp& offset);
    void alu_extract(uint32_t d, uint32_t s2, DspValue& control, bool isSigned);
    void alu_insert(uint32_t d, DspValue& source, DspValue& control);

    // ---- operands of the data moves (ops_move_operands.cpp) ----
    // Fills the DspValue it is given with a source word (a load, a register copy, an immediate).
    using ValueProducer = std::function<void(DspValue&)>;
    // Writes the register of a 6-bit code from the producer; X0-Y1, R0-R7 and N0-N7 receive the
    // word straight in their host register. alsoRead: the instruction reads the register too, so
    // that its old value is loaded first.
    void moveToDDDDDD(uint32_t code, bool usePoolTemp, const ValueProducer& producer, bool alsoRead);
    // Whether the instruction (decoder register masks) reads the register of a 6-bit code.
    static bool instructionReads(Instruction inst, TWord op, uint32_t code);
    // The operand of an MMMRRR field in X or Y: the immediate extension word, a constant
    // peripheral or memory address, or an effective address with its register update.
    EaKind readEaOperand(DspValue& dst, uint32_t mmm, uint32_t rrr, EMemArea area, Instruction inst);
    EaKind writeEaOperand(uint32_t mmm, uint32_t rrr, EMemArea area, DspValue& value);
    // The source of a register-to-memory move (readDDDDDD, readLLL). In a REP the first copy
    // keeps a converted source (a limited accumulator, a sixteen-bit form) in m_repValues and the
    // later copies store the kept value; a plain register is read from its host register again.
    // updatedCode: the register the move's own address update changes (never kept), or -1.
    void readMoveSource(DspValue& dst, uint32_t code, int32_t updatedCode);
    void readMoveSourceLong(uint32_t code, DspValue& hi, DspValue& lo);
    // The P operand of MOVE(M) and MOVEP (P has no peripherals).
    void readPOperand(DspValue& dst, uint32_t mmm, uint32_t rrr);
    // A P-memory word written from generated code: stored and recorded for the invalidation of
    // compiled code only when it changes.
    void writePMem(DspValue& address, DspValue& value);

private:
    friend class CcrClearScope;

    JitBlock& m_block;
    JitBlockRuntimeData& m_blockRuntimeData;
    const OpcodeMatcher& m_opcodeMatcher;
    DspRegFile& m_dspRegFile;
    JitEmitter& m_asm;
    uint32_t& m_ccrDirty;
    bool m_ccrClearBeforeSet = true;
    uint32_t m_ccrRead = 0;
    uint32_t m_ccrWritten = 0;
    uint32_t m_pc = 0;
    TWord m_opWordA = 0;
    TWord m_opWordB = 0;
    uint32_t m_instructionWords = 1;
    Instruction m_instruction = static_cast<Instruction>(InstructionCount);
    Instruction m_aluInstruction = static_cast<Instruction>(InstructionCount);
    uint32_t m_resultFlags = 0;
    RepMode m_repMode = RepMode::None;
    std::vector<DspValue> m_repValues;
    bool m_loopEndEmitted = false;
    uint32_t m_repPc = 0;
    JitOpsMode m_mode;
    bool m_disableCcrUpdates = false;
    uint32_t m_staticCycles = 1;
};

// Clears CCR bits at once and tells the bit setters of the context not to clear them again
// while the scope lives (a host add or subtract whose carry and overflow become C, V and L).
class CcrClearScope {
public:
    CcrClearScope(JitOps& ops, uint32_t bits);
    ~CcrClearScope();
    CcrClearScope(const CcrClearScope&) = delete;
    CcrClearScope& operator=(const CcrClearScope&) = delete;

private:
    JitOps& m_ops;
};
}  // namespace dsp56k
