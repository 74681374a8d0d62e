#pragma once

// JitBlock compiles one block of DSP program code (a run of consecutive P instructions from
// the address the dispatcher asked for to where the analysis decides) into one host function
// taking (DspRegs*, pc) that leaves the next PC in the register block. It owns everything a
// block's compilation needs: the stack helper, the scratch pools, the register file with the
// pending condition codes, the register cache and the memory-access generator. It lives in a
// pooled emitter bundle of the Jit and is reset for every block.
//
// Emission: the analysis (getInfo) decides where the block ends; then every instruction is
// translated through JitOps, the instruction and cycle counts are added to the DSP object,
// the loop-end code is emitted when the block ends a DO-loop body, the pending condition codes
// that successors may need are computed, and the block returns or jumps into a linked block.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <set>
#include <vector>

#include "dsp56k/core/decoder.h"
#include "dsp56k/core/mmu_array.h"
#include "dsp56k/jit/block_info.h"
#include "dsp56k/jit/jit_emitter.h"
#include "dsp56k/jit/jit_stack.h"
#include "dsp56k/jit/jit_types.h"
#include "dsp56k/jit/jitmem.h"
#include "dsp56k/jit/reg_file.h"
#include "dsp56k/jit/register_cache.h"
#include "dsp56k/jit/scratch_pool.h"

namespace dsp56k {
class DSP;
class JitBlockChain;
struct JitCacheEntry;

using JitLoopMap = std::map<uint32_t, uint32_t>;
using JitAddressSet = std::set<uint32_t>;
using JitCacheTable = MmuArray<JitCacheEntry>;

class JitBlock {
public:
    JitBlock(JitEmitter& emitter, DSP& dsp, uint32_t* pendingPWrite, const JitSettings& settings);
    JitBlock(const JitBlock&) = delete;
    JitBlock& operator=(const JitBlock&) = delete;

    void reset(const JitSettings& settings);
    // Rebinds the emitter (the bundle rebuilds it for every block).
    void setEmitter(JitEmitter& emitter) { m_emitter = &emitter; }
    // The next emit compiles the tail of this block (block_chain.h), or a block of its own.
    void setTailOf(const JitBlockRuntimeData* block) { m_tailOf = block; }
    // The next emit compiles the form of the block with exits: before each of its instructions
    // but the first, where it may not start before DSP::blockCycleLimit (run_limits.h), the block
    // stores the registers and returns with PC at it (Jit::leaveAt). It makes one pass of a loop
    // body, and it has no test at its entry: it runs where the block's own test found that not
    // all of its instructions may start before the limit (Jit::blockGuard).
    void setWithExits(bool on) { m_withExits = on; }

    // The block analysis: where the block that starts at pc ends and what it contains.
    // tailOf: the block whose tail is analysed (from pc, inside it, to its end at the latest;
    // its cells do not end the tail).
    static void getInfo(JitBlockInfo& info, DSP& dsp, uint32_t pc, const JitSettings& settings,
                        const JitCacheTable* cache, const JitAddressSet& volatileP, const JitLoopMap& doLoops,
                        const JitAddressSet& loopEnds, std::vector<uint32_t>* cycles, const JitAddressSet* hotEntries,
                        const JitBlockRuntimeData* tailOf = nullptr);

    // Compiles the block at pc into the bundle's code holder. Errors travel as exceptions.
    bool emit(JitBlockRuntimeData& r, JitBlockChain* chain, uint32_t pc, const JitCacheTable* cache,
              const JitAddressSet& volatileP, const JitLoopMap& doLoops, const JitAddressSet& loopEnds, bool profiling);

    // ---- parts ----
    JitEmitter& asm_() { return *m_emitter; }
    DSP& dsp() { return m_dsp; }
    JitStackHelper& stack() { return m_stack; }
    ScratchRegPool& gpPool() { return m_gpScratch; }
    ScratchRegPool& xmmPool() { return m_xmmScratch; }
    DspRegFile& regFile() { return m_regFile; }
    DspRegisterCache& regs() { return m_regs; }
    Jitmem& mem() { return m_mem; }
    const JitSettings& settings() const { return m_settings; }
    JitBlockChain* chain() const { return m_chain; }
    JitBlockRuntimeData* runtimeData() const { return m_runtimeData; }
    uint32_t* pendingPWrite() const { return m_pendingPWrite; }
    // the DspRegs address (what rbx holds in generated code)
    const void* regsAddress() const;

    bool raxInUse = false;
    bool rcxInUse = false;
    bool checkpointRequested = false;
    // Code after the block, at `at`: a call of `function` with the DSP and up to three
    // arguments, whose return ends the block.
    void deferCallAndReturn(const asmjit::Label& at, uint64_t function, std::initializer_list<uint32_t> args);
    std::vector<std::function<void()>> deferredCode;

    // ---- mode of the chain the block is compiled for (none outside a chain) ----
    bool hasMode() const { return m_hasMode; }
    JitDspMode mode() const { return m_mode; }
    // Rn (0-7) was found at the entry of the host loop to stay inside its area in every pass.
    bool addressInRange(uint32_t n) const { return m_addressesInRange & (1u << (n & 7)); }
    // Every address through Rn (0-7) in the passes of this run of the host loop was found at
    // the entry to lie in plain memory, and its steps of one to stay inside 24 bits.
    bool addressProven(uint32_t n) const { return m_addressesProven & (1u << (n & 7)); }
    // A host register that holds a host address for the whole body of a host loop (loaded
    // before the loop head), and that address; nullptr when there is none.
    const x86::Gpq& memoryBase() const { return m_memoryBase; }
    const uint32_t* memoryBasePtr() const { return m_memoryBasePtr; }
    // The address class of Mi (fixed by the mode), or -1 without a mode.
    int32_t getModeClass(uint32_t i) const {
        return m_hasMode ? static_cast<int32_t>(jitMode::addressClass(m_mode, i)) : -1;
    }
    // An SR bit (by its number) as the mode fixes it; false without a mode.
    bool modeSrBit(uint32_t bit) const { return m_hasMode && ((1u << bit) & (m_mode >> 8) & 0xFFFF00); }
    // Compiles without a chain but with a fixed mode (tests of the translators).
    void setModeOverride(bool hasMode, JitDspMode mode) {
        m_modeOverride = true;
        m_hasMode = hasMode;
        m_mode = mode;
    }

    // ---- code helpers ----
    // add qword [host], value (an immediate, or a 64-bit register)
    void addToHostMem(const asmjit::Operand& value, const void* host);
    void addCounters(asmjit::BaseNode* position, uint32_t instructions, uint32_t cycles);
    void loadBlockAddress(const x86::Gpq& reg, const JitBlockRuntimeData& other);
    void jumpToBlock(const JitBlockRuntimeData& other, uint32_t hostCondition);
    void jumpToEitherBlock(const JitBlockRuntimeData& taken, const JitBlockRuntimeData& notTaken);

    // Host listing capture (diagnostics): the code holder gets a string logger.
    void setCaptureListing(bool on) { m_captureListing = on; }
    bool captureListing() const { return m_captureListing; }

    // The translator mode of the block being compiled.
    JitOpsMode opsMode() const { return m_opsMode; }
    // Whether the emitter wrote the fall-through PC into slot 34 at the block start.
    bool wroteFallThroughPc() const { return m_wroteNextPc; }
    uint32_t blockStart() const { return m_blockStart; }

    // Before the head of a host loop or of a REP's loop whose body is straight data-ALU code with
    // parallel moves (loop_passes.h): the stretches that make the passes the general loop makes
    // before its last, where the body and the registers allow. Returns the stretches' entry, or
    // an invalid label with nothing emitted. How their passes are accounted for: a host loop
    // that takes its passes from LC, one that counts them in g_passCount (they are added to
    // it), one whose body adds its counts as it goes (a pass's instructions and cycles are
    // `perPass`: the stretch adds its passes'), or the copies of a REP (whose time is counted at
    // its start; the instruction at repeatedPc).
    enum class LoopPassKind { LoopFromLc, LoopCounted, LoopCountedInBody, Repeat };
    struct PassCounts {
        uint32_t instructions, cycles;
    };
    asmjit::Label emitLoopPasses(const DspRegisterCache::Mapping& head, const asmjit::Label& loopHead,
                                 LoopPassKind kind, uint32_t repeatedPc = 0, PassCounts perPass = {0, 0});
    // The loop's back edge `jump` (a JG or JNZ to its head) goes to the stretches' entry instead
    // where the stretch before the pass ended at a modulo register's wrap.
    void retryStretchAt(asmjit::BaseNode* jump, const asmjit::Label& head, const asmjit::Label& entry);

private:
    struct Checkpoint {
        asmjit::BaseNode* position;
        uint32_t instructions;
        uint32_t cycles;
    };

    // The loop end after the last instruction of a loop body. With a valid fusedHead the
    // iteration may jump straight there (a host loop whose mapping at the loop end is
    // headMapping): true when it does.
    // With passesFromLc, a fused iteration that falls through adds the passes it made since
    // the head was entered (LC then, in g_passStep's low word, less LC now) to the pass count.
    // loopBlock: the loop that iterates here starts at pc (else its start is taken from the
    // stack).
    bool emitLoopEndCode(JitBlockRuntimeData& r, bool loopBlock, bool forever, uint32_t pc, uint32_t nextPc,
                         const asmjit::Label& iterated, asmjit::BaseNode** iteratedAt, const asmjit::Label& fusedHead,
                         const DspRegisterCache::Mapping* headMapping, bool passesFromLc, const asmjit::Label& leave);
    // The address registers whose accesses one check at the host loop's entry may cover (bits
    // by n): the body is one XY double load through (Rn)+ of two linear registers (each moved
    // by one a pass and by nothing else), alone or with an ALU operation.
    // xRegister receives the n of the X load's register.
    uint32_t addressesCheckedAtEntry(uint32_t pc, uint32_t& xRegister) const;
    static bool needsSaveInBlockOrRcx(const x86::Gp& reg);
    // DO #n or DOR #n with n > 0 (the loop is entered)
    static bool isDoWithCount(const OpcodeMatcher& matcher, TWord op);
    static bool isRepeatOpcode(const OpcodeMatcher& matcher, TWord op);
    // The jump to target for the next pass of a loop that repeats inside the block: the next PC
    // is the block's start, and all the pass's instructions may start before the dispatch
    // loop's turn (the block's instructions but the last take cyclesBeforeLast cycles).
    void emitLoopTest(const x86::Gp& nextPcReg, const x86::Gp& lcReg, uint32_t pc, const asmjit::Label& target,
                      uint32_t cyclesBeforeLast);
    // Inserts at `at` (before the head of a host loop) the code that sets DSP::loopPassLimit
    // for the passes of this entry, the body's counts being the same in every pass.
    void emitLoopPassLimit(asmjit::BaseNode* at, uint32_t cyclesBeforeLast, uint32_t bodyCycles);
    // A block of one instruction that runs as the interpreter's step (BlockKindSteppedLoopEnd).
    bool emitSteppedBlock(JitBlockRuntimeData& r, uint32_t pc, uint32_t nextPc);
    // Inserts at `at` (the block's very start) the test that all the block's instructions may
    // start before DSP::blockCycleLimit (run_limits.h), with Jit::blockGuard as its slow way.
    void emitBlockGuard(asmjit::BaseNode* at, uint32_t pc, uint32_t cyclesBeforeLast, uint32_t end);
    // After an instruction of the block that starts at start that called into the emulator (its
    // counts given), before the instruction at next: the block's test again for the instructions
    // from next on (Jit::restGuard); where it fails, the registers are stored and the block
    // returns with PC = next (Jit::leaveAt), where the dispatch loop goes on after the exec hook's
    // turn. The rest's cycles are filled in once the block's instructions are all translated
    // (m_restGuards).
    void emitRestGuard(JitBlockRuntimeData& r, uint32_t start, uint32_t next, uint32_t instructions, uint32_t cycles);
    // The way out of the block before the instruction at next: the registers and SR stored, the
    // counts given added, PC = next (Jit::leaveAt), and the block returns. The register cache
    // is as before it afterwards, for the code that follows.
    void emitWayOut(JitBlockRuntimeData& r, uint32_t start, uint32_t next, uint32_t instructions, uint32_t cycles);

public:
    // Code just emitted may have changed what the dispatch loop tests between two blocks (a
    // call into the host: an interrupt queued, a peripheral event moved, time counted) or
    // counted time of its own: in the body of a host loop, the loop's run ends after this pass.
    void noteUnforeseenTime();

private:
    uint32_t* m_pendingPWrite;
    JitEmitter* m_emitter;
    DSP& m_dsp;
    JitStackHelper m_stack;
    ScratchRegPool m_xmmScratch;
    ScratchRegPool m_gpScratch;
    DspRegFile m_regFile;
    DspRegisterCache m_regs;
    Jitmem m_mem;
    JitSettings m_settings;
    JitBlockChain* m_chain = nullptr;
    JitBlockRuntimeData* m_runtimeData = nullptr;
    const JitBlockRuntimeData* m_tailOf = nullptr;
    bool m_withExits = false;
    std::vector<uint32_t> m_cyclesPerInstruction;
    std::vector<Checkpoint> m_checkpoints;
    bool m_hasMode = false;
    JitDspMode m_mode = 0;
    bool m_modeOverride = false;
    bool m_captureListing = false;
    bool m_profiling = false;
    JitOpsMode m_opsMode = JitOpsMode::Normal;
    bool m_wroteNextPc = false;
    // the host loop's block tests LF when it is entered (not in its passes)
    bool m_lfTestedAtEntry = false;
    // the address registers the host loop's entry checks against their areas (bits by n)
    uint32_t m_addressesInRange = 0;
    uint32_t m_addressesProven = 0;
    x86::Gpq m_memoryBase;
    const uint32_t* m_memoryBasePtr = nullptr;
    uint32_t m_blockStart = 0;
    // the register cache where the loop end of a host loop iterates (the non-fused form)
    DspRegisterCache::State m_iterationState;
    bool m_hasIterationState = false;
    // the register cache's mapping at each jump to the way out of a host loop
    std::vector<DspRegisterCache::Mapping> m_leaveMappings;
    // the instructions of a host loop's body are being translated
    bool m_inHostLoopBody = false;
    // the instruction being translated calls into the emulator (noteUnforeseenTime)
    bool m_unforeseenInInstruction = false;
    // the rest guards of the block: the argument that takes the rest's cycles, and the cycles
    // of the block's instructions up to the guarded one
    struct RestGuard {
        asmjit::BaseNode* restCycles;
        uint32_t cyclesAfter;
    };
    std::vector<RestGuard> m_restGuards;
    // where the way out of a rest guard restores the block's saved registers and returns
    asmjit::Label m_restExit;
    // the fused loop end's jump back to the host loop's head (emitLoopEndCode)
    asmjit::BaseNode* m_fusedBackEdge = nullptr;
};

// The words of the instruction at an address as a block takes it: a REP with the instruction
// it repeats. An undecodable word counts as one word.
uint32_t getInstructionWords(DSP& dsp, uint32_t address);
// The loop end address (LA + 1) of a DO or DOR; false for every other instruction.
bool getLoopEndAddress(uint32_t& out, Instruction inst, uint32_t pc, uint32_t extensionWord);
}  // namespace dsp56k
