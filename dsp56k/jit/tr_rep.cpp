// REP: the instruction after it runs count times (at least once, as in the core), with LC
// holding the remaining count while it runs and its value from before the REP afterwards. The
// repeated instruction is translated inside the REP's own code: up to four copies one after
// the other for a small immediate count, otherwise a first copy and a copy in a host loop that
// keeps the registers the first copy loaded in their host registers (rep_loop), with no
// condition code pending at its borders (and before its head, where the instruction allows, the
// stretches of loop_passes.h). REP #n of a DIV is the fused division; REP #n of a NOP only adds
// time.

#include <algorithm>
#include <stdexcept>

#include "dsp56k/core/timing.h"
#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/jit_offsets.h"
#include "dsp56k/jit/jit_ops.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
namespace {
constexpr uint32_t g_maxUnrolled = 4;

uint32_t repeatCount12(TWord op) { return ((op & 0xF) << 8) | ((op >> 8) & 0xFF); }

// The cycles of one execution of the repeated word: the larger of its two parts.
uint32_t cyclesOf(const OpcodeMatcher& matcher, TWord op) {
    if (op == 0) return instructionCycles(Nop, 0);
    Instruction first = InstructionNone, second = InstructionNone;
    matcher.getInstructionTypes(op, first, second);
    uint32_t c = 0;
    for (Instruction i : {first, second})
        if (i != InstructionNone) c = std::max(c, instructionCycles(i, op));
    return std::max<uint32_t>(c, 1);
}
}  // namespace

// Whether the word after a REP may be repeated in generated code: a straight-line instruction
// (no transfer, loop, return or REP of its own) that has a translator.
bool JitOps::isRepeatable(const OpcodeMatcher& matcher, TWord next) {
    if (next == 0) return true;
    if (!isTranslatable(matcher, next, 0)) return false;
    Instruction first = InstructionNone, second = InstructionNone;
    matcher.getInstructionTypes(next, first, second);
    constexpr uint32_t excluded = OpFlagBranch | OpFlagLoop | OpFlagReturn | OpFlagRepImmediate | OpFlagRepDynamic |
                                  OpFlagDoLoop | OpFlagReturnFromInterrupt | OpFlagPush;
    for (Instruction i : {first, second}) {
        if (i == InstructionNone) continue;
        if (OpcodeMatcher::getFlags(i, InstructionNone) & excluded) return false;
        if (i == Wait || i == Stop || i == Enddo || i == BRKcc) return false;
    }
    return true;
}

void JitOps::rep_copy(uint32_t repeatedPc, TWord op, TWord ext) {
    translateOpcode(repeatedPc, op, ext);
    m_pc = m_repPc;
}

void JitOps::rep_exec(DspValue& count) {
    auto& a = m_asm;
    const uint32_t repPc = m_pc;
    const uint32_t repWords = m_instructionWords;
    const uint32_t p = (repPc + repWords) & 0xFFFFFF;
    TWord op, ext;
    m_block.dsp().memory.getOpcode(p, op, ext);
    const uint32_t u = cyclesOf(m_opcodeMatcher, op);
    const uint32_t words = std::max<uint32_t>(1, m_opcodeMatcher.getOpWordCount(op));
    m_repPc = repPc;

    // the repeated instruction sees exact condition codes on every pass
    m_ccrRead |= ccr::All;
    ccr_computeAll();

    if (count.isImmediate()) {
        const uint32_t n = std::max<uint32_t>(1, count.imm24());
        count.release();
        m_blockRuntimeData.instructionCount += n;
        m_blockRuntimeData.cycleCount += (n - 1) * u;
        if (op == 0) {
            m_instructionWords = repWords + words;
            return;
        }
        if (n <= g_maxUnrolled) {
            DspValue savedLc(m_block);
            savedLc.makeTemp(DspValue::Temp24);
            {
                DspValue lc(m_block, slot::LC, true, false);
                a.mov(savedLc.r32(), lc.r32());
            }
            ScratchReg keep(m_block);
            a.mov(keep.r32(), savedLc.r32());
            savedLc.release();
            m_block.stack().push(keep.r64());
            keep.release();
            for (uint32_t k = 0; k < n; ++k) {
                m_dspRegFile.setLC(DspValue(m_block, static_cast<int32_t>(n - 1 - k), DspValue::Immediate24));
                m_repMode = k + 1 == n ? RepMode::Last : k == 0 ? RepMode::First : RepMode::Loop;
                rep_copy(p, op, ext);
            }
            finishRepeat(repPc, repWords + words);
            return;
        }
        count = DspValue(m_block, static_cast<int32_t>(n), DspValue::Immediate24);
    }

    // the loop: LC = max(count, 1) - 1, the old LC on the host stack
    {
        ScratchReg keep(m_block);
        {
            DspValue lc(m_block, slot::LC, true, false);
            a.mov(keep.r32(), lc.r32());
        }
        m_block.stack().push(keep.r64());
    }
    if (count.isImmediate()) {
        const uint32_t n = std::max<uint32_t>(1, count.imm24());
        count.release();
        DspValue lc(m_block, slot::LC, false, true);
        a.mov(lc.r32(), n - 1);
    } else {
        DspValue n(m_block);
        n.makeTemp(DspValue::Temp24);
        a.mov(n.r32(), x86::gpd(count.get().id()));
        count.release();
        {
            ScratchReg one(m_block);
            a.mov(one.r32(), 1);
            a.test(n.r32(), n.r32());
            a.cmovz(n.r32(), one.r32());
        }
        {
            // the time the block does not count: n instructions (it counts the REP and its
            // instruction as one) and (n - 1) * u cycles
            ScratchReg t(m_block);
            a.mov(t.r32(), n.r32());
            a.add(x86::qword_ptr(x86::rbx, jitOffsets::dspInstructions), t.r64());
            a.dec(t.r32());
            if (u != 1) a.imul(t.r32(), t.r32(), u);
            a.add(x86::qword_ptr(x86::rbx, jitOffsets::dspCycles), t.r64());
            m_block.noteUnforeseenTime();
        }
        a.dec(n.r32());
        DspValue lc(m_block, slot::LC, false, true);
        a.mov(lc.r32(), n.r32());
    }
    rep_loop(p, op, ext);
    finishRepeat(repPc, repWords + words);
}

// The executions of a counted REP: LC holds the remaining count, counted down before each
// execution after the first, as in the core. The first execution runs on its own and loads
// what the instruction uses, with LC; the others run in a host loop that starts with the
// registers where the first left them, and each pass brings them back there, so that values
// (and the count) stay in host registers from one execution to the next. Every slot held at
// the loop head counts as written (a later pass may change it); both ways out leave the
// registers as the head has them.
// The condition codes: an instruction that reads none of them leaves its own pending after
// each execution, as after the first, so the passes compute none (the next pass replaces
// them); the last pass's stay pending after the REP. One that reads them computes them all
// after each execution.
void JitOps::rep_loop(uint32_t p, TWord op, TWord ext) {
    auto& a = m_asm;
    DspRegisterCache& cache = m_block.regs();

    const uint32_t readBefore = m_ccrRead;
    m_ccrRead = 0;
    m_repMode = RepMode::First;
    rep_copy(p, op, ext);
    const bool pendingAcross = m_ccrRead == 0;
    m_ccrRead |= readBefore;
    if (!pendingAcross) ccr_computeAll();
    // LC in the cache from here on (the instruction may read it: it sees its own count)
    cache.get(slot::LC, true, false);
    DspRegisterCache::Mapping head = cache.mapping();
    // a head with parked values, or with a whole X or Y (kept with its words by the pair
    // code), is not brought back: such a loop starts with only LC
    if (!cache.canRestore(head) || head.gp[slot::X] >= 0 || head.gp[slot::Y] >= 0) {
        cache.releaseAll();
        cache.get(slot::LC, true, false);
        head = cache.mapping();
    }
    for (uint32_t s = 0; s < slot::Count; ++s)
        if (head.gp[s] >= 0) cache.setWritten(s);
    const DspRegisterCache::State headState = cache.state();
    const uint32_t headDirty = m_ccrDirty;

    const asmjit::Label loop = a.newLabel();
    const asmjit::Label end = a.newLabel();
    a.test(cache.gpRegOf(slot::LC).r32(), cache.gpRegOf(slot::LC).r32());
    a.jz(end);

    a.bind(loop);
    {
        const x86::Gpq lc = cache.get(slot::LC, true, true);
        a.dec(lc.r32());
    }
    m_repMode = RepMode::Loop;
    rep_copy(p, op, ext);
    if (!pendingAcross) ccr_computeAll();
    if (m_ccrDirty != headDirty)
        throw std::runtime_error("DSP JIT: the REP loop's passes leave other condition codes pending than its head");
    // the count in its head register (where the pass left it elsewhere, it is brought back
    // with the rest), tested after the pass's stores and moves
    if (!cache.emitRestore(head)) throw std::runtime_error("DSP JIT: the REP loop cannot restore its registers");
    const x86::Gpd lcHead = x86::gpd(static_cast<uint32_t>(head.gp[slot::LC]));
    a.test(lcHead, lcHead);
    a.jnz(loop);
    asmjit::BaseNode* const backEdge = a.cursor();

    a.bind(end);
    cache.setState(headState);
    m_ccrDirty = headDirty;
    // straight data-ALU code: all copies but the last in stretches of passes, before the loop's
    // head
    if (m_repValues.empty()) {
        const asmjit::Label stretches = m_block.emitLoopPasses(head, loop, JitBlock::LoopPassKind::Repeat, p);
        if (stretches.isValid()) m_block.retryStretchAt(backEdge, loop, stretches);
    }
}

// The copies are done: what the first copy kept for the others is given back, LC gets its value
// from before the REP back, and the context describes the REP with its instruction again.
void JitOps::finishRepeat(TWord repPc, uint32_t instructionWords) {
    m_repMode = RepMode::None;
    m_repValues.clear();
    {
        ScratchReg keep(m_block);
        m_block.stack().pop(keep.r64());
        DspValue lc(m_block, slot::LC, false, true);
        m_asm.mov(lc.r32(), keep.r32());
    }
    m_pc = repPc;
    m_instructionWords = instructionWords;
    m_resultFlags |= resultFlag::LCWritten;
}

// ---- translators ----

void JitOps::op_Rep_xxx(TWord op) {
    if (isFusedRepDiv(m_opcodeMatcher, op, m_opWordB)) {
        ++m_instructionWords;
        rep_div(m_opWordB, repeatCount12(op));
        return;
    }
    DspValue count(m_block, static_cast<int32_t>(repeatCount12(op)), DspValue::Immediate24);
    rep_exec(count);
}

void JitOps::op_Rep_S(TWord op) {
    DspValue count(m_block);
    readDDDDDD(count, field<Rep_S, Field_dddddd>(op));
    count.toTemp();
    m_asm.and_(x86::gpd(count.reg().id()), 0xFFFFFF);
    rep_exec(count);
}

void JitOps::op_Rep_ea(TWord op) {
    // the address-register modes (isTranslatable leaves mode 6 to the interpreter); memory
    // only, as in the core
    DspValue address(m_block, true);
    effectiveAddress<Rep_ea>(address, op);
    DspValue count(m_block);
    m_block.mem().readDspMemory(count, (op & 0x40) ? MemArea_Y : MemArea_X, address);
    address.release();
    count.toTemp();
    rep_exec(count);
}

void JitOps::op_Rep_aa(TWord op) {
    DspValue count(m_block);
    m_block.mem().readDspMemory(count, (op & 0x40) ? MemArea_Y : MemArea_X, field<Rep_aa, Field_aaaaaa>(op));
    count.toTemp();
    rep_exec(count);
}

void registerRepTranslators(TranslatorTable& t) {
    t.set(Rep_xxx, &JitOps::op_Rep_xxx);
    t.set(Rep_S, &JitOps::op_Rep_S);
    t.set(Rep_ea, &JitOps::op_Rep_ea);
    t.set(Rep_aa, &JitOps::op_Rep_aa);
}
}  // namespace dsp56k
