#pragma once

// Jit: the recompiler of one DSP object. It turns DSP56300 program memory into host x86-64
// code one block at a time and keeps the compiled blocks in one code cache (JitBlockChain) per
// addressing and arithmetic mode (JitDspMode). It publishes the current chain's per-address
// entry table to the DSP object, whose execution entry and the generated trampolines call
// through it, and keeps compiled code coherent with P memory and with DO loops.
//
// The Jit installs itself into its DSP (DSP::setRecompiler) when it is built and removes
// itself when it is destroyed; DSP::setEngine chooses it to run the steps.
//
// Code generation that fails (an exception in a translator, an emitter error) is caught where
// a block is created: the cache is rolled back, the failure is logged and counted (failed(),
// lastFailure()), and the instruction at that address runs in the interpreter instead, so the
// DSP keeps running correctly and the host never sees the exception.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include <asmjit/x86.h>

#include "dsp56k/core/recompiler_link.h"
#include "dsp56k/jit/block_builder.h"
#include "dsp56k/jit/block_chain.h"
#include "dsp56k/jit/code_block.h"
#include "dsp56k/jit/jit_emitter.h"
#include "dsp56k/jit/jit_profiling.h"
#include "dsp56k/jit/jit_types.h"

namespace dsp56k {
class DSP;

class Jit final : public IRecompiler {
public:
    // The pooled unit of code generation: a code holder, an emitter on it and a block compiler.
    struct EmitterBundle {
        asmjit::CodeHolder code;
        std::unique_ptr<JitEmitter> emitter;
        std::unique_ptr<JitBlock> block;
        asmjit::StringLogger logger;
    };

    explicit Jit(DSP& dsp);
    ~Jit() override;
    Jit(const Jit&) = delete;
    Jit& operator=(const Jit&) = delete;

    // ---- IRecompiler ----
    void notifyPMemWrite(uint32_t address) override;
    void setDspMode() override;
    JitEntryFunc recreateStub() const override { return &funcRecreate; }
    JitEntryFunc currentChainEntry(uint32_t pc) const override;
    void execOne(uint32_t pc, JitEntryFunc f) override;
    bool execUntilCycles(uint64_t target) override;
    void announceBlocks(DspDebugger& debugger) override;

    // ---- running ----
    void run(uint32_t pc);
    void recreate(uint32_t pc);
    void resetChains();

    // ---- DO loops ----
    void addLoop(uint32_t doAddress, uint32_t end);
    void removeLoop(uint32_t doAddress);
    // removes the loop of a destroyed block unless a block of another chain still holds it
    void removeLoopOf(uint32_t doAddress, const JitBlockRuntimeData* destroyed);
    void moveLoopEnd(uint32_t doAddress, uint32_t newEnd);
    void checkLoopEndsOnStack();

    void destroyCoveringBlocks(uint32_t address);
    void destroyCoveringBlocksNotStartingAt(uint32_t address);

    // ---- pools ----
    EmitterBundle* acquireEmitter(uint32_t blockStart);
    void releaseEmitter(EmitterBundle* bundle);
    JitBlockRuntimeData* acquireRuntimeData();
    void releaseRuntimeData(JitBlockRuntimeData* record);

    // ---- settings ----
    JitSettings& settings() { return m_settings; }
    const JitSettings& settings() const { return m_settings; }
    JitSettings settingsFor(uint32_t blockStart) const;
    // Applies the DSP link's switches (VQ4K_DSPNOVOLATILE, VQ4K_DSPSTEP, VQ4K_DSPDOITER,
    // VQ4K_DSPLINK, VQ4K_DSPBLOCK) to the settings, after setting vectorAreaInterruptAware and
    // clearing the link flags as the link does.
    void applyEnvironmentSwitches();

    // ---- state ----
    DSP& dsp() { return m_dsp; }
    JitTrampolines& trampolines() { return m_trampolines; }
    asmjit::JitRuntime& blockRuntime() { return m_blockRuntime; }
    JitBlockChain* currentChain() const { return m_currentChain; }
    size_t chainCount() const { return m_chains.size(); }
    uint64_t blockCount() const { return m_currentChain ? m_currentChain->blockCount() : 0; }
    uint64_t codeBytes() const { return m_currentChain ? m_currentChain->codeBytes() : 0; }
    bool isVolatileP(uint32_t a) const { return m_volatileP.count(a) != 0; }
    const JitAddressSet& volatileP() const { return m_volatileP; }
    const JitLoopMap& doLoops() const { return m_doLoops; }
    const JitAddressSet& loopEnds() const { return m_loopEnds; }
    const JitAddressSet& hotEntries() const { return m_hotEntries; }
    uint32_t recreateCount(uint32_t pc) const;
    uint64_t maxPWritten() const { return m_maxPWritten; }
    // Blocks are announced to a profiler and their listings written (a profiler is attached,
    // or a test installed a writer).
    bool profiling() const { return m_sourceWriter != nullptr; }
    JitSourceWriter* sourceWriter() const { return m_sourceWriter.get(); }
    void setSourceWriter(std::unique_ptr<JitSourceWriter> writer);
    void forEachBlock(const std::function<void(JitDspMode, const JitBlockRuntimeData&)>& visitor) const;

    // Compilation failures (the DSP kept running through the interpreter).
    bool failed() const { return m_failures != 0; }
    uint64_t failureCount() const { return m_failures; }
    const std::string& lastFailure() const { return m_lastFailure; }
    uint32_t lastFailurePc() const { return m_lastFailurePc; }

    // Diagnostics: keeps the host code of every block as text (JitBlockRuntimeData::hostListing).
    void setCaptureListings(bool on) { m_captureListings = on; }
    bool captureListings() const { return m_captureListings; }
    // Blocks compiled and destroyed since construction.
    uint64_t compiledBlocks() const { return m_compiledBlocks; }
    uint64_t destroyedBlocks() const { return m_destroyedBlocks; }
    // Total time spent compiling blocks, in nanoseconds.
    uint64_t compileNanoseconds() const { return m_compileNanoseconds; }
    void addCompileTime(uint64_t ns) { m_compileNanoseconds += ns; }
    // Instructions the peephole passes changed or removed since construction.
    uint64_t peepholeChanges() const { return m_peepholeChanges; }
    // Instructions run as the interpreter's steps inside compiled blocks since construction.
    uint64_t steppedInstructions() const { return m_steppedInstructions; }

    // ---- used by the code cache ----
    JitEntryFunc selectEntryFunction(const JitBlockRuntimeData& block) const;
    void onBlockCompiled(JitDspMode mode, const JitBlockRuntimeData& block);
    void onBlockDestroyed(JitDspMode mode, const JitBlockRuntimeData& block);
    void onCompileFailure(uint32_t pc, const std::string& what);
    void noteRecreate(uint32_t pc);
    void runPeepholePasses(JitEmitter& emitter);
    static bool insideRecompiler();

    // ---- entry functions of the tables ----
    static void DSP56K_HOSTCALL funcCreate(DspRegs* regs, uint32_t pc);
    static void DSP56K_HOSTCALL funcRecreate(DspRegs* regs, uint32_t pc);
    static void DSP56K_HOSTCALL entryPWrite(DspRegs* regs, uint32_t pc);
    static void DSP56K_HOSTCALL entryPWriteModeChange(DspRegs* regs, uint32_t pc);
    static void DSP56K_HOSTCALL entryModeChange(DspRegs* regs, uint32_t pc);
    static void DSP56K_HOSTCALL entryModeChangeStack(DspRegs* regs, uint32_t pc);
    static void DSP56K_HOSTCALL entryRun(DspRegs* regs, uint32_t pc);
    // Steps [first, end) of the block that starts at start (run_limits.h; hookFirst: the exec
    // hook may be due before the first of them); notes where a run ended inside it.
    void stepInsideBlock(uint32_t start, uint32_t first, uint32_t end, bool hookFirst = false,
                         bool stopAtEvent = false);
    // The way into a block whose test found that not all its instructions may run before the
    // dispatch loop's turn (run_limits.h): works out DSP::blockCycleLimit again; returns 1 when
    // the block may run after all (its instructions but the last take cyclesBeforeLast cycles),
    // else steps its instructions [pc, end) as the interpreter does and returns 0.
    static uint32_t DSP56K_HOSTCALL blockGuard(DSP* dsp, uint32_t pc, uint32_t cyclesBeforeLast, uint32_t end);
    // After an instruction of a block that called into the emulator (which may have queued an
    // interrupt or moved the next peripheral event): 1 when the rest of the block may run as
    // compiled, as the block's test at its entry has it for the instructions after this one
    // (the instruction's own counts are not in the counters yet; the rest's instructions but
    // the last take restBeforeLast cycles), else 0.
    static uint32_t DSP56K_HOSTCALL restGuard(DSP* dsp, uint32_t instructions, uint32_t cycles,
                                              uint32_t restBeforeLast);
    // The way on from an instruction for which restGuard gave 0 (its counts added, the
    // registers stored, PC = next): the block returns to the dispatch loop, which gives the
    // exec hook its turn and goes on at next (in the tail of the block that starts at start).
    static void DSP56K_HOSTCALL leaveAt(DSP* dsp, uint32_t start, uint32_t next);
    // Generated code of a block that changes several P words in one run (a repeated P write):
    // the address recorded before the next changed word replaces it.
    static void DSP56K_HOSTCALL noteEarlierPWrite(DspRegs* regs, uint32_t address);
    // The pending P write record that generated code fills (address, then word), and the
    // addresses recorded before the last one.
    uint32_t* pendingPWriteRecord() { return m_pendingPWrite; }
    const std::vector<uint32_t>& earlierPWrites() const { return m_earlierPWrites; }

private:
    static Jit& fromRegs(DspRegs* regs);
    // Destroys every chain (the current one included).
    void destroyChains();
    // Runs the block just compiled at pc (from its entry), when a run is in progress.
    void runCompiled(DspRegs* regs, uint32_t pc);
    // A run that ended inside a block goes on there as the interpreter's steps, to the block's
    // end (the block stays); false when pc is not where such a run ended.
    bool resumeInside(uint32_t pc);
    // An interrupt that came back into a block (a vector's words, or an RTI) goes on there:
    // splitting the block at every place an interrupt lands would cut loop bodies into blocks
    // that no longer loop on their own.
    bool resumeAfterInterrupt(uint32_t pc);
    // Goes on at pc inside a block (pc is not its start) in the block's tail (block_chain.h),
    // made when it is first needed; where no tail can be made, as the interpreter's steps to the
    // block's end.
    void goOnInside(DspRegs* regs, const JitBlockRuntimeData& block, uint32_t pc);
    // Runs the form with exits of the block (or tail) that starts at pc; false when it has none.
    bool runWithExits(uint32_t pc);

    void onGeneratedPWrite(uint32_t pc);
    void invalidateGeneratedPWrite(uint32_t address);
    // Runs the instruction at pc in the interpreter (after a compilation failure).
    void interpretAt(uint32_t pc);
    void recordFailure(uint32_t pc, const std::string& what);

    DSP& m_dsp;
    asmjit::JitRuntime m_blockRuntime;
    JitTrampolines m_trampolines;
    std::unordered_map<JitDspMode, std::unique_ptr<JitBlockChain>> m_chains;
    JitBlockChain* m_currentChain = nullptr;
    // M0-M7 and SR's mode bits as setDspMode last saw them (the current chain's mode is theirs)
    struct ModeInputs {
        uint32_t m[8];
        uint32_t srBits;
    } m_modeInputs{};
    std::unordered_map<uint32_t, uint32_t> m_recreateCounts;
    JitAddressSet m_hotEntries;
    JitAddressSet m_volatileP;
    JitLoopMap m_doLoops;
    JitAddressSet m_loopEnds;
    std::vector<std::unique_ptr<EmitterBundle>> m_emitterPool;
    std::vector<std::unique_ptr<JitBlockRuntimeData>> m_runtimeDataPool;
    JitSettings m_settings;
    uint64_t m_maxPWritten = 0;
    // written by generated code: the P address written by the block that just ran, then the word
    uint32_t m_pendingPWrite[2] = {0xFFFFFFFF, 0};
    // the P addresses that block changed before the recorded one
    std::vector<uint32_t> m_earlierPWrites;
    // P addresses whose block could not be compiled: they run in the interpreter
    JitAddressSet m_uncompilable;
    // where a run ended inside a block (0xFFFFFFFF: none)
    uint32_t m_resumePc = 0xFFFFFFFF;
    uint64_t m_failures = 0;
    std::string m_lastFailure;
    uint32_t m_lastFailurePc = 0;
    bool m_captureListings = false;
    uint64_t m_compiledBlocks = 0;
    uint64_t m_destroyedBlocks = 0;
    uint64_t m_compileNanoseconds = 0;
    uint64_t m_peepholeChanges = 0;
    uint64_t m_steppedInstructions = 0;
    std::unique_ptr<JitSourceWriter> m_sourceWriter;
};
}  // namespace dsp56k
