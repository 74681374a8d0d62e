// The bit-test branches and jumps: BRCLR, BRSET, BSCLR, BSSET (relative) and JCLR, JSET,
// JSCLR, JSSET (absolute), each on X or Y memory through an effective address, a short absolute
// address, a pp or qq peripheral register, or a register. The word after the opcode is the
// displacement or the target; the operand is read once per execution, then bit n decides. The
// next-PC slot is locked across the region, so both paths leave it in one host register. No
// CCR bit changes.

#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_offsets.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/scratch_pool.h"
#include "dsp56k/jit/translator_table.h"
#include "dsp56k/peripherals/poll_skip.h"

namespace dsp56k {
namespace {
enum class Operand { Ea, Aa, Pp, Qq, Reg };

template <Instruction I, Operand F>
void readOperand(JitOps& ops, JitBlock& block, DspValue& word, TWord op) {
    const EMemArea area = getFieldValue<I, Field_S>(op) ? MemArea_Y : MemArea_X;
    if constexpr (F == Operand::Ea) {
        DspValue address(block, true);
        ops.effectiveAddress(address, getFieldValue<I, Field_MMM>(op), getFieldValue<I, Field_RRR>(op), true, false);
        ops.readMemOrPeriph(word, area, address, I);
    } else if constexpr (F == Operand::Aa) {
        block.mem().readDspMemory(word, area, getFieldValue<I, Field_aaaaaa>(op));
    } else if constexpr (F == Operand::Pp) {
        block.mem().readPeriph(word, area, 0xFFFFC0 + getFieldValue<I, Field_pppppp>(op), I);
    } else if constexpr (F == Operand::Qq) {
        block.mem().readPeriph(word, area, 0xFFFF80 + getFieldValue<I, Field_qqqqqq>(op), I);
    } else {
        ops.readDDDDDD(word, getFieldValue<I, Field_DDDDDD>(op));
    }
}

// A wait on a serial port's flag that branches to itself: ahead of the instruction, the
// skip of its idle passes (the interpreter runs the same one). The counters are brought up to
// this instruction first, since the skip reads them.
template <Instruction I>
void emitPollSkip(JitOps& ops, TWord op, bool selfBranch) {
    JitBlock& block = ops.block();
    const PollSkipFunction skip = selectPollSkip(block.dsp().getPeripherals(0), I, op, selfBranch);
    if (!skip) return;
    block.checkpointRequested = true;
    ArgRegGuard dspArg(block, 0);
    block.asm_().lea(x86::rcx, x86::ptr(x86::rbx, jitOffsets::dspObject));
    block.stack().call(reinterpret_cast<const void*>(skip));
}

template <Instruction I, Operand F, bool BitSet, bool Relative, bool Subroutine>
void bitBranch(JitOps& ops, TWord op) {
    JitBlock& block = ops.block();
    auto& a = block.asm_();
    // the ea forms take the address-register modes only; the core reads no operand for the
    // others, which stay with it
    if constexpr (F == Operand::Ea) {
        if (getFieldValue<I, Field_MMM>(op) == 6) {
            ops.op_Interpret(op);
            return;
        }
    }
    const TWord ext = ops.fetchExtWord() & 0xFFFFFF;
    const uint32_t bit = getFieldValue<I, Field_bbbbb>(op);
    if constexpr (I == Brclr_qq || I == Brset_qq || I == Jclr_qq || I == Jset_qq)
        emitPollSkip<I>(ops, op, Relative ? ext == 0 : ext == ops.pc());

    DspValue target(block);
    if (Relative)
        target.setImm24(static_cast<int32_t>((ops.pc() + ext) & 0xFFFFFF));
    else
        target.setImm24(static_cast<int32_t>(ext));

    ops.addCcrRead(ccr::All);
    DspValue pc(block, slot::PC, true, true);
    DspValue word(block);
    // the register forms read first (a read of SSH pops), outside the region, into a scratch
    // register that the region's releases leave alone
    ScratchReg copy(block, false);
    if constexpr (F == Operand::Reg) {
        readOperand<I, F>(ops, block, word, op);
        copy.acquire();
        a.mov(copy.r32(), x86::gpd(word.get().id()));
        word.release();
    }
    ops.IfElse(
        [&](const asmjit::Label& skip) {
            if constexpr (F != Operand::Reg) {
                readOperand<I, F>(ops, block, word, op);
                block.regs().releaseAll();
            }
            const x86::Gpd w = F == Operand::Reg ? copy.r32() : x86::gpd(word.get().id());
            a.test(w, asmjit::imm(static_cast<uint32_t>(1u << bit)));
            if (BitSet)
                a.jz(skip);
            else
                a.jnz(skip);
            word.release();
        },
        [&] {
            if (Subroutine)
                ops.jsr(target);
            else
                ops.jmp(target);
        },
        nullptr, false, true, true);
}
}  // namespace

#define DSP56K_JIT_BIT_BRANCH(NAME, FORM, SET, REL, SUB) \
    void JitOps::op_##NAME(TWord op) { bitBranch<NAME, Operand::FORM, SET, REL, SUB>(*this, op); }
#define DSP56K_JIT_BIT_BRANCH_FORMS(BASE, SET, REL, SUB) \
    DSP56K_JIT_BIT_BRANCH(BASE##_ea, Ea, SET, REL, SUB)  \
    DSP56K_JIT_BIT_BRANCH(BASE##_aa, Aa, SET, REL, SUB)  \
    DSP56K_JIT_BIT_BRANCH(BASE##_pp, Pp, SET, REL, SUB)  \
    DSP56K_JIT_BIT_BRANCH(BASE##_qq, Qq, SET, REL, SUB)  \
    DSP56K_JIT_BIT_BRANCH(BASE##_S, Reg, SET, REL, SUB)

DSP56K_JIT_BIT_BRANCH_FORMS(Brclr, false, true, false)
DSP56K_JIT_BIT_BRANCH_FORMS(Brset, true, true, false)
DSP56K_JIT_BIT_BRANCH_FORMS(Bsclr, false, true, true)
DSP56K_JIT_BIT_BRANCH_FORMS(Bsset, true, true, true)
DSP56K_JIT_BIT_BRANCH_FORMS(Jclr, false, false, false)
DSP56K_JIT_BIT_BRANCH_FORMS(Jset, true, false, false)
DSP56K_JIT_BIT_BRANCH_FORMS(Jsclr, false, false, true)
DSP56K_JIT_BIT_BRANCH_FORMS(Jsset, true, false, true)

#undef DSP56K_JIT_BIT_BRANCH_FORMS
#undef DSP56K_JIT_BIT_BRANCH

void registerBitBranchTranslators(TranslatorTable& t) {
#define DSP56K_JIT_SET_FORMS(BASE)            \
    t.set(BASE##_ea, &JitOps::op_##BASE##_ea); \
    t.set(BASE##_aa, &JitOps::op_##BASE##_aa); \
    t.set(BASE##_pp, &JitOps::op_##BASE##_pp); \
    t.set(BASE##_qq, &JitOps::op_##BASE##_qq); \
    t.set(BASE##_S, &JitOps::op_##BASE##_S);
    DSP56K_JIT_SET_FORMS(Brclr)
    DSP56K_JIT_SET_FORMS(Brset)
    DSP56K_JIT_SET_FORMS(Bsclr)
    DSP56K_JIT_SET_FORMS(Bsset)
    DSP56K_JIT_SET_FORMS(Jclr)
    DSP56K_JIT_SET_FORMS(Jset)
    DSP56K_JIT_SET_FORMS(Jsclr)
    DSP56K_JIT_SET_FORMS(Jsset)
#undef DSP56K_JIT_SET_FORMS
}
}  // namespace dsp56k
