// Block analysis: where a block that starts at a P address ends, and what it contains.

#include <cstdio>
#include <mutex>
#include <set>

#include "dsp56k/core/disassembly_listing.h"
#include "dsp56k/core/dsp.h"
#include "dsp56k/core/logging.h"
#include "dsp56k/core/timing.h"
#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/block_chain.h"
#include "dsp56k/jit/jit_ops.h"

namespace dsp56k {
namespace {
constexpr RegisterMask bitOf(RegisterId r) { return RegisterMask(1) << static_cast<uint32_t>(r); }
constexpr RegisterMask g_mRegs = ((RegisterMask(1) << 8) - 1) << RegM0;
constexpr RegisterMask g_srRegs = bitOf(RegEMR) | bitOf(RegMR) | bitOf(RegCCR);
constexpr RegisterMask g_modeRegs = bitOf(RegEMR) | bitOf(RegMR);

constexpr TWord g_opDorForever = 0x000202;
constexpr TWord g_opDoForever = 0x000203;

// A REP whose executions take at least this many cycles forms a block of its own.
constexpr uint32_t g_longRepeatCycles = 64;

// The count of REP #xxx (12 bits).
constexpr uint32_t repeatCountOf(TWord op) { return ((op & 0xF) << 8) | ((op >> 8) & 0xFF); }

// Decodes an opcode as the interpreter's resolver does: false for a word no row of the table
// matches (it then counts as one word).
bool decode(const OpcodeMatcher& matcher, TWord op, Instruction& first, Instruction& second) {
    first = second = InstructionNone;
    if (op == 0) {
        first = Nop;
        return true;
    }
    if (!isParallelOpcode(op))
        return matcher.findNonParallelOpcodeInfo(op) != nullptr && matcher.getInstructionTypes(op, first, second);
    if (!matcher.findParallelMoveOpcodeInfo(op)) return false;
    matcher.getInstructionTypes(op, first, second);
    return true;
}

void registersOf(Instruction inst, TWord op, RegisterMask& w, RegisterMask& r) {
    if (inst == InstructionNone || inst == Nop) return;
    uint64_t ww = 0, rr = 0;
    OpcodeMatcher::getRegisters(ww, rr, inst, op);
    w |= ww;
    r |= rr;
}

// Reports an undecodable word once per address and word.
void reportUndecodable(uint32_t address, TWord op) {
    static std::mutex m;
    static std::set<uint64_t> seen;
    std::lock_guard lock(m);
    if (!seen.insert((uint64_t(address) << 32) | op).second) return;
    std::stringstream s;
    s << "undecodable word " << DSP56K_HEX(op) << " at P:" << DSP56K_HEX(address)
      << ", the block ends before it and it runs as one word";
    logLine("getInfo", __LINE__, s.str());
}

bool isRepeat(Instruction inst) { return inst != InstructionNone && OpcodeMatcher::isRepeat(getOpcodeEntry(inst)); }

void markForeverLoop(JitBlockInfo& info, DSP& dsp, const JitLoopMap& doLoops, uint32_t endAddress) {
    if (info.flags & BlockFlagForeverLoop) return;
    for (const auto& [doAddress, end] : doLoops) {
        if (end != endAddress) continue;
        const TWord w = dsp.memory.get(MemArea_P, doAddress);
        if (w == g_opDorForever || w == g_opDoForever) info.flags |= BlockFlagForeverLoop;
        return;
    }
}
}  // namespace

uint32_t getInstructionWords(DSP& dsp, uint32_t address) {
    const OpcodeMatcher& matcher = dsp.getOpcodeMatcher();
    TWord op, ext;
    dsp.memory.getOpcode(address, op, ext);
    Instruction first, second;
    if (!decode(matcher, op, first, second)) return 1;
    uint32_t words = OpcodeMatcher::getOpWordCount(op, first, second);
    if (!words) words = 1;
    if (isRepeat(first)) {
        const TWord rep = dsp.memory.peek(MemArea_P, address + words);
        Instruction f2, s2;
        if (rep == 0 || !decode(matcher, rep, f2, s2))
            words += 1;
        else
            words += std::max<uint32_t>(1, OpcodeMatcher::getOpWordCount(rep, f2, s2));
    }
    return words;
}

bool getLoopEndAddress(uint32_t& out, Instruction inst, uint32_t pc, uint32_t extensionWord) {
    if (inst >= Do_ea && inst <= DoForever) {
        out = (extensionWord + 1) & g_mask24;
        return true;
    }
    if (inst >= Dor_ea && inst <= DorForever) {
        out = (pc + static_cast<uint32_t>(signExtend24(extensionWord)) + 1) & g_mask24;
        return true;
    }
    return false;
}

void JitBlock::getInfo(JitBlockInfo& info, DSP& dsp, uint32_t pc, const JitSettings& settings,
                       const JitCacheTable* cache, const JitAddressSet& volatileP, const JitLoopMap& doLoops,
                       const JitAddressSet& loopEnds, std::vector<uint32_t>* cycles, const JitAddressSet* hotEntries,
                       const JitBlockRuntimeData* tailOf) {
    if (cycles) cycles->clear();
    const OpcodeMatcher& matcher = dsp.getOpcodeMatcher();
    const uint32_t pSize = dsp.memory.size(MemArea_P);
    const uint32_t limit = pc < 0x100 ? pc + 2 : tailOf ? std::min(pSize, tailOf->info.pc + tailOf->info.words) : pSize;
    info.reset();
    info.pc = pc;
    bool continuing = true;
    RegisterMask mWritten = 0, mReadAfterWrite = 0;

    if (doLoops.count(pc - 2)) {
        info.flags |= BlockFlagStartsAfterDo;
        const TWord w = dsp.memory.get(MemArea_P, pc - 2);
        if (w == g_opDorForever || w == g_opDoForever) info.flags |= BlockFlagForeverLoop;
    }

    auto stop = [&](uint32_t kind) { info.kind = kind; };

    while (true) {
        const uint32_t a = pc + info.words;
        // 1. end of P memory, or of a two-word vector
        if (a >= limit) return stop(BlockKindLimit);
        // 2. overlapping a compiled block
        const uint32_t n = getInstructionWords(dsp, a);
        if (cache) {
            for (uint32_t w = a; w < a + n; ++w)
                if (w < cache->size() && (*cache)[w].block && (*cache)[w].block != tailOf)
                    return stop(BlockKindCovered);
        }
        // 3. forced boundaries
        if (info.instructions > 0 && hotEntries && hotEntries->count(a)) return stop(BlockKindCovered);

        // 4. decode
        TWord op, ext;
        dsp.memory.getOpcode(a, op, ext);
        Instruction first, second;
        if (!decode(matcher, op, first, second)) {
            reportUndecodable(a, op);
            if (info.instructions > 0) return stop(BlockKindUndecodable);
            info.words = 1;
            info.instructions = 1;
            if (cycles) cycles->push_back(1);
            return stop(loopEnds.count(a + 1) ? BlockKindSteppedLoopEnd : BlockKindInterpreted);
        }
        const uint32_t f = OpcodeMatcher::getFlags(first, second);

        // An instruction that ends a loop body but would end its block before the loop end (a
        // branch, unless the setting emits the loop end before it, which it does only for an
        // unconditional one; a return, WAIT) forms a block of its own, which runs it as the
        // interpreter's step. (BRKcc writes LC: its block ends with the loop end, below.)
        {
            const bool rep = (f & (OpFlagRepImmediate | OpFlagRepDynamic)) != 0;
            const bool conditional = hasField(first, Field_CCCC) || hasField(first, Field_bbbbb);
            const bool endsBlock = (f & OpFlagReturn) || first == Wait ||
                                   ((f & OpFlagBranch) && (!settings.supportBranchAtLoopEnd || conditional));
            const uint32_t opWords = std::max<uint32_t>(1, OpcodeMatcher::getOpWordCount(op, first, second));
            if (!rep && endsBlock && loopEnds.count(a + opWords)) {
                if (info.instructions > 0) return stop(BlockKindCovered);
                RegisterMask w = 0, r = 0;
                registersOf(first, op, w, r);
                registersOf(second, op, w, r);
                info.registersWritten = w;
                info.registersRead = r;
                // (a return that restores SR may change the mode: the entry switches the chain)
                if (w & (g_modeRegs | g_mRegs)) info.flags |= BlockFlagModeChange;
                info.words = opWords;
                info.instructions = 1;
                if (cycles)
                    cycles->push_back(
                        std::max<uint32_t>(1, std::max(instructionCycles(first, op), instructionCycles(second, op))));
                return stop(BlockKindSteppedLoopEnd);
            }
        }

        // 5. registers
        RegisterMask w = 0, r = 0;
        registersOf(first, op, w, r);
        registersOf(second, op, w, r);

        // 6. a move into LA
        if ((w & bitOf(RegLA)) && !(f & OpFlagDoLoop) && first != Enddo) info.flags |= BlockFlagWritesLA;

        // 7. the instruction a REP repeats
        const uint32_t words = std::max<uint32_t>(1, OpcodeMatcher::getOpWordCount(op, first, second));
        uint32_t repWords = 0, repCycles = 0;
        const bool rep = (f & (OpFlagRepImmediate | OpFlagRepDynamic)) != 0;
        Instruction rf = InstructionNone, rs = InstructionNone;
        TWord rop = 0;
        if (rep) {
            rop = dsp.memory.peek(MemArea_P, a + words);
            if (decode(matcher, rop, rf, rs)) {
                registersOf(rf, rop, w, r);
                registersOf(rs, rop, w, r);
                repWords = std::max<uint32_t>(1, OpcodeMatcher::getOpWordCount(rop, rf, rs));
                repCycles = std::max(instructionCycles(rf, rop), instructionCycles(rs, rop));
            } else {
                rf = rs = InstructionNone;
                repWords = 1;
                repCycles = 1;
            }
        }

        // A long REP (its executions take g_longRepeatCycles or more, or a count known only when
        // it runs) forms a block of its own: the block before it ends here, and the REP's ends
        // after it (below). The test of a block's entry runs a block only where all its
        // instructions may start before the run's limit and the next peripheral event, and the
        // interpreter's steps run the whole block where it fails: a REP of hundreds of cycles
        // among short instructions would make that happen at every other run's end. Alone, the
        // REP is one step, which the dispatch loop runs as the interpreter's run loop does.
        const bool longRep =
            rep && pc >= 0x100 &&
            ((f & OpFlagRepDynamic) || (first == Rep_xxx && repeatCountOf(op) * repCycles >= g_longRepeatCycles));
        if (longRep && info.instructions > 0) return stop(BlockKindCovered);

        // 8. in the vector table a push of SR counts as a mode change
        if (pc < 0x100 && (w & bitOf(RegSSL))) w |= bitOf(RegMR);

        // 9. mode changes
        const RegisterMask modeWrite = w & g_modeRegs;
        if (modeWrite) info.flags |= BlockFlagModeChange;
        if (w & g_mRegs) {
            mWritten |= w & g_mRegs;
            info.flags |= BlockFlagModeChange;
        }
        if (r & g_mRegs) mReadAfterWrite |= r & mWritten;
        if ((mWritten & mReadAfterWrite) && info.instructions > 0) return stop(BlockKindModeChange);

        // 10. self-modified addresses
        if (volatileP.count(a) || ((words == 2 || repWords > 0) && volatileP.count(a + 1))) {
            info.kind = BlockKindVolatileP;
            if (info.instructions > 0) return;
            continuing = false;
        }

        // 11. registers of the block
        info.registersWritten |= w;
        info.registersRead |= r;
        if ((info.registersWritten & g_srRegs) && !(info.registersRead & g_srRegs))
            info.flags |= BlockFlagSrWrittenFirst;

        // 12. - 14. length and cycles
        info.words += words;
        info.instructions += 1;
        if (cycles)
            cycles->push_back(std::max<uint32_t>(
                1, repCycles + std::max(instructionCycles(first, op), instructionCycles(second, op))));
        if (repWords) {
            info.words += repWords;
            info.instructions += 1;
        }

        // 15. DO and DOR
        uint32_t end;
        if (getLoopEndAddress(end, first, a, ext)) {
            info.loopEnd = end;
            info.loopStart = a;
            const auto it = doLoops.find(a);
            if (it != doLoops.end() && it->second != end) info.flags |= BlockFlagMovedLoop;
        }

        // 16. control flow
        if (!rep) {
            if (f & OpFlagBranch) {
                info.kind = BlockKindBranch;
                info.branchTarget = getBranchTarget(first, op, ext, a);
                info.branchConditional = hasField(first, Field_CCCC) || hasField(first, Field_bbbbb);
                if (settings.supportBranchAtLoopEnd && loopEnds.count(pc + info.words)) {
                    markForeverLoop(info, dsp, doLoops, pc + info.words);
                    if (info.branchConditional) {
                        std::stringstream s;
                        s << "Conditional branch at the end of a DO loop at " << DSP56K_HEX(a)
                          << ", supportBranchAtLoopEnd does not cover this - the loop will run a single iteration "
                             "and leave LA/LC on the stack";
                        logLine("getInfo", 341, s.str());
                    } else {
                        info.flags |= BlockFlagBranchAtLoopEnd;
                    }
                }
                return;
            }
            if (f & OpFlagReturn) return stop(BlockKindReturn);
            if (w & (bitOf(RegLA) | bitOf(RegLC))) {
                // as the last instruction of a loop body (an ENDDO, a DO or a move into LA or LC
                // there) it is followed by the loop end, which tests the loop registers as the
                // instruction leaves them
                if (loopEnds.count(pc + info.words)) {
                    info.kind = BlockKindLoopEnd;
                    markForeverLoop(info, dsp, doLoops, pc + info.words);
                    return;
                }
                return stop(BlockKindLoopRegs);
            }
            if (first == Wait) return stop(BlockKindWait);
            // BRKcc may leave the loop: it sets PC and pops the loop's entries
            if (first == BRKcc) return stop(BlockKindLoopRegs);
        }

        const bool interpreted = !JitOps::isTranslatable(matcher, op, dsp.memory.peek(MemArea_P, a + words)) ||
                                 JitOps::endsBlockInCore(first);
        if (interpreted) info.flags |= BlockFlagInterpretedInside;
        auto writesP = [](Instruction i, TWord word) {
            return (i == Movem_ea || i == Movem_aa || i == Movep_ppP || i == Movep_qqP) &&
                   getFieldValue(i, Field_W, word) == 0;
        };
        const bool pWrite = writesP(first, op) || writesP(second, op) || writesP(rf, rop) || writesP(rs, rop);
        if (rep || pWrite) info.flags |= BlockFlagRepOrPWrite;

        // 17. loop end
        if (loopEnds.count(pc + info.words)) {
            info.kind = BlockKindLoopEnd;
            markForeverLoop(info, dsp, doLoops, pc + info.words);
            return;
        }

        // 18. writes of P memory (also by the instruction a REP repeats)
        if (pWrite) return stop(BlockKindPWrite);

        // a move of SSH pushes or pops the stack; a stack error queues its interrupt, which the
        // interpreter takes before the next instruction
        if ((w | r) & bitOf(RegSSH)) return stop(BlockKindStackMove);

        // 19. mode changes
        if (modeWrite) return stop(BlockKindModeChange);

        // instructions without a translator run in the interpreter and end the block, as do
        // those whose translation calls the core's handler
        if (interpreted) return stop(BlockKindInterpreted);

        // 20. length limit
        if (!rep && pc >= 0x100 && settings.maxInstructionsPerBlock &&
            info.instructions >= settings.maxInstructionsPerBlock)
            return stop(BlockKindMaxInstructions);

        // a REP whose count is in a register takes a time known only when it runs: nothing
        // follows it in its block (whose instructions but the last have a known time); nor does
        // anything follow a long one
        if (longRep) return stop(BlockKindRepeatCount);

        // 21.
        if (!continuing) return stop(BlockKindVolatileP);
    }
}
}  // namespace dsp56k
