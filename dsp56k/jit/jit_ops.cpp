#include "dsp56k/jit/jit_ops.h"

#include <cstdio>

#include "dsp56k/core/dsp.h"
#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/translator_table.h"

namespace dsp56k {
namespace {
constexpr Instruction g_noInstruction = static_cast<Instruction>(InstructionCount);

// SR bits a subroutine jump inside a vector clears when it makes the interrupt long.
constexpr uint32_t g_longInterruptSrClear = 0x38C00;

// An instruction without a translator, run by the interpreter from generated code. The block
// ends after it (its PC is whatever the interpreter leaves) and counts it as one instruction
// of its static cycles; what the interpreter counted instead replaces that here.
void DSP56K_HOSTCALL jitInterpretInstruction(DSP* dsp, uint32_t pc, uint32_t staticCycles) {
    DspRegs& regs = dsp->regs;
    IPeripherals& px = *dsp->peripheralsX;
    if (dsp->execHook == dsp->execPeripherals && dsp->instructions >= px.nextExec) dsp->execPeripherals(dsp);

    // While the words of an interrupt vector run, PC keeps the interrupted program's address
    // and a subroutine jump makes the interrupt long, as in the interpreter's vector step.
    const bool vector = dsp->interruptState == 2;
    const uint32_t spBefore = regs.sp;
    dsp->pcCurrent = pc;
    dsp->srAtStart = regs.sr;
    TWord op, ext;
    dsp->memory.getOpcode(pc, op, ext);
    dsp->extensionWord = ext;
    if (!vector) regs.pc = (pc + 1) & g_mask24;
    dsp->executeCachedOpcode(op);
    if (vector && dsp->interruptState == 2 && regs.sp == spBefore + 1) {
        regs.sr &= ~g_longInterruptSrClear;
        dsp->interruptState = 3;
        dsp->execHook = &DSP::execHookNop;
    }
    dsp->flushLazyCcr();
    dsp->instructions -= 1;
    dsp->cycles -= staticCycles;
}
}  // namespace

AutoBindLabel::AutoBindLabel(JitEmitter& a) : m_asm(a), m_label(a.newLabel()) {}
AutoBindLabel::~AutoBindLabel() { m_asm.bind(m_label); }

JitOps::JitOps(JitBlock& block, JitBlockRuntimeData& runtimeData, JitOpsMode mode)
    : m_block(block),
      m_blockRuntimeData(runtimeData),
      m_opcodeMatcher(block.dsp().getOpcodeMatcher()),
      m_dspRegFile(block.regFile()),
      m_asm(block.asm_()),
      m_ccrDirty(block.regFile().ccrDirty()),
      m_instruction(g_noInstruction),
      m_aluInstruction(g_noInstruction),
      m_mode(mode) {}

JitOps::~JitOps() = default;

bool JitOps::hasTranslator(Instruction inst) {
    return inst >= 0 && inst < static_cast<Instruction>(g_translatedInstructionCount) &&
           translatorTable().get(inst) != nullptr;
}

bool JitOps::isTranslatable(const OpcodeMatcher& matcher, TWord op, TWord nextWord) {
    if (op == 0) return true;
    if (!isParallelOpcode(op)) {
        const OpcodeEntry* e = matcher.findNonParallelOpcodeInfo(op);
        if (!e || !hasTranslator(e->instruction)) return false;
        if (OpcodeMatcher::isRepeat(*e)) {
            // the stand-in REP translator takes only a REP #xx of a DIV
            if (translatorTable().get(e->instruction) == &JitOps::op_RepImmediateDiv)
                return isFusedRepDiv(matcher, op, nextWord);
            // REP ea takes the address-register modes only (mode 6 stays with the core)
            if (e->instruction == Rep_ea && getFieldValue<Rep_ea, Field_MMM>(op) == 6) return false;
            return isFusedRepDiv(matcher, op, nextWord) || isRepeatable(matcher, nextWord);
        }
        return true;
    }
    const OpcodeEntry* move = matcher.findParallelMoveOpcodeInfo(op);
    if (!move) return false;
    const OpcodeEntry* alu = (op & 0xFF) ? matcher.findParallelAluOpcodeInfo(op) : nullptr;
    if (move->instruction == Move) return !alu || hasTranslator(alu->instruction);
    if (!hasTranslator(move->instruction)) return false;
    return !alu || hasTranslator(alu->instruction);
}

void JitOps::translateAt(uint32_t pc) {
    TWord op, ext;
    m_block.dsp().memory.getOpcode(pc, op, ext);
    translateOpcode(pc, op, ext);
}

void JitOps::translateOpcode(uint32_t pc, TWord op, TWord opB) {
    m_pc = pc;
    m_opWordA = op;
    m_opWordB = opB;
    m_instructionWords = 1;

    if (op == 0) {
        m_instruction = m_aluInstruction = Nop;
        m_block.regs().setParallel(false, 63);
        return;
    }
    if (!isParallelOpcode(op)) {
        const OpcodeEntry* e = m_opcodeMatcher.findNonParallelOpcodeInfo(op);
        if (!e) {
            op_Interpret(op);
            return;
        }
        translateSingle(e->instruction, op);
        return;
    }
    const OpcodeEntry* move = m_opcodeMatcher.findParallelMoveOpcodeInfo(op);
    if (!move) {
        op_Interpret(op);
        return;
    }
    const OpcodeEntry* alu = (op & 0xFF) ? m_opcodeMatcher.findParallelAluOpcodeInfo(op) : nullptr;
    switch (move->instruction) {
        case Ifcc:
        case Ifcc_U:
            if (alu) translateSingle(move->instruction, op);
            return;
        case Move:
            if (alu) translateSingle(alu->instruction, op);
            return;
        default:
            if (alu)
                translateParallel(move->instruction, alu->instruction, op);
            else
                translateSingle(move->instruction, op);
            return;
    }
}

void JitOps::interpretOpcode(uint32_t pc, TWord op, TWord opB) {
    m_pc = pc;
    m_opWordA = op;
    m_opWordB = opB;
    m_instructionWords = 1;
    m_instruction = m_aluInstruction = g_noInstruction;
    m_block.regs().setParallel(false, 63);
    op_Interpret(op);
}

void JitOps::translateSingle(Instruction inst, TWord op) {
    m_instruction = m_aluInstruction = inst;
    m_block.regs().setParallel(false, 63);
    const Translator t = translatorTable().get(inst);
    if (!t) {
        op_Interpret(op);
        return;
    }
    (this->*t)(op);
}

void JitOps::translateParallel(Instruction move, Instruction alu, TWord op) {
    m_instruction = Parallel;
    m_aluInstruction = alu;
    uint64_t written = 0, read = 0;
    OpcodeMatcher::getRegisters(written, read, move, op);
    DspRegisterCache& cache = m_block.regs();
    cache.setParallel(true, written | read);

    const Translator ta = translatorTable().get(alu);
    const Translator tm = translatorTable().get(move);
    if (!ta || !tm) {
        cache.setParallel(false, 63);
        op_Interpret(op);
        return;
    }
    (this->*ta)(op);
    // The move part reads the accumulators from before the instruction (the ALU part wrote
    // their copies) and writes the accumulators themselves. Where both parts write one
    // accumulator, the ALU part's result wins unless it equals the value from before the
    // instruction (then the move's value stays), as in the interpreter.
    PoolTempReg before[2] = {PoolTempReg(m_block, false), PoolTempReg(m_block, false)};
    bool conflict[2] = {false, false};
    for (uint32_t acc = 0; acc < 2; ++acc) {
        const uint64_t accBits = acc ? 0x38 : 0x07;
        if (!cache.isLocked(slot::aluCopy(acc)) || !(written & accBits)) continue;
        conflict[acc] = true;
        before[acc].acquire();
        cache.read(before[acc].r64(), slot::alu(acc));
    }
    cache.setParallel(true, 0);
    (this->*tm)(op);
    for (uint32_t acc = 0; acc < 2; ++acc) {
        if (!conflict[acc]) continue;
        cache.unlock(slot::aluCopy(acc));
        {
            DspValue copy(m_block, slot::aluCopy(acc), true, false);
            DspValue result(m_block, slot::alu(acc), true, true);
            m_asm.cmp(copy.r64(), before[acc].r64());
            m_asm.cmovne(result.r64(), copy.r64());
        }
        cache.discard(slot::aluCopy(acc));
        before[acc].release();
    }
    cache.mergeWriteCopies();
    cache.setParallel(false, 63);
}

void JitOps::errNotImplemented(TWord op) {
    std::fprintf(stderr, "*** JIT errNotImplemented: opcode=$%06X\n", op);
    std::fflush(stderr);
    if (op == 0) return;
    Instruction first = InstructionNone, second = InstructionNone;
    m_opcodeMatcher.getInstructionTypes(op, first, second);
    m_instructionWords = OpcodeMatcher::getOpWordCount(op, first, second);
    if (!m_instructionWords) m_instructionWords = 1;
}

// Before a call that runs this instruction in emulator code: the function sees exact condition
// codes, every register in DspRegs and counters up to this instruction, and the PC it leaves is
// not overwritten by the fall-through value.
void JitOps::prepareInterpretedCall() {
    m_ccrRead |= ccr::All;
    m_ccrWritten |= ccr::All;
    ccr_computeAll();
    m_ccrDirty = 0;
    DspRegisterCache& cache = m_block.regs();
    cache.discard(slot::PC);
    cache.releaseAll();
    m_block.checkpointRequested = true;

    uint32_t words = getInstructionWords(m_block.dsp(), m_pc);
    if (!words) words = 1;
    m_instructionWords = words;
}

void JitOps::op_Interpret(TWord op) {
    // the block ends after this instruction (kind BlockKindInterpreted)
    prepareInterpretedCall();
    (void)op;
    emitHostCall2(reinterpret_cast<const void*>(&jitInterpretInstruction), m_pc, m_staticCycles);
}
}  // namespace dsp56k
