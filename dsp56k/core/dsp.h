#pragma once

// One emulated DSP56300 core: the register block, the interrupt machinery, the opcode cache of
// the interpreter and the links to its memory, its two peripheral sets and, when one is
// installed, its recompiler.
//
// Generated code addresses the members from memory up to the end of the deferred
// condition-code state relative to regs, so their order is fixed.
//
// Engines. Without a recompiler the DSP interprets: every P word has an opcode-cache slot
// (zero pages, so untouched slots cost nothing) whose null handler means "resolve on first
// execution"; the step then calls the resolver, which is the interpreter's op_ResolveCache
// (installed per process with setDefaultResolver or per DSP with setResolver). The resolver
// stores the handler (and, for parallel instructions, the move and ALU handlers that
// execParallel runs) into opcodeSlot(pcCurrent) and runs it. Handlers are plain functions
// (DSP&, opcode). A recompiler installs itself with setRecompiler and is then selectable with
// setEngine; it is told of every P word that changes outside generated code.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dsp56k/core/agu.h"
#include "dsp56k/core/debugger.h"
#include "dsp56k/core/decoder.h"
#include "dsp56k/core/fixed_ring.h"
#include "dsp56k/core/host_call.h"
#include "dsp56k/core/instruction.h"
#include "dsp56k/core/icache.h"
#include "dsp56k/core/memory.h"
#include "dsp56k/core/recompiler_link.h"
#include "dsp56k/core/registers.h"
#include "dsp56k/core/types.h"
#include "dsp56k/core/zero_page_array.h"
#include "dsp56k/core/peripheral_interface.h"

namespace dsp56k {
class Disassembler;

// Register numbering of the register dump and of the by-index accessors.
enum DspRegIndex : uint32_t {
    DspRegX = 0,
    DspRegY,
    DspRegA,
    DspRegB,
    DspRegX0,
    DspRegX1,
    DspRegY0,
    DspRegY1,
    DspRegA0,
    DspRegA1,
    DspRegA2,
    DspRegB0,
    DspRegB1,
    DspRegB2,
    DspRegPC,
    DspRegSR,
    DspRegOMR,
    DspRegLA,
    DspRegLC,
    DspRegSSH,
    DspRegSSL,
    DspRegSP,
    DspRegEP,
    DspRegSZ,
    DspRegSC,
    DspRegVBA,
    DspRegIPRC,
    DspRegIPRP,
    DspRegBCR,
    DspRegDCR,
    DspRegAAR0,
    DspRegAAR1,
    DspRegAAR2,
    DspRegAAR3,
    DspRegR0,
    DspRegR1,
    DspRegR2,
    DspRegR3,
    DspRegR4,
    DspRegR5,
    DspRegR6,
    DspRegR7,
    DspRegN0,
    DspRegN1,
    DspRegN2,
    DspRegN3,
    DspRegN4,
    DspRegN5,
    DspRegN6,
    DspRegN7,
    DspRegM0,
    DspRegM1,
    DspRegM2,
    DspRegM3,
    DspRegM4,
    DspRegM5,
    DspRegM6,
    DspRegM7,
    DspRegHIT,
    DspRegMISS,
    DspRegREPLACE,
    DspRegCYC,
    DspRegICTR,
    DspRegCNT1,
    DspRegCNT2,
    DspRegCNT3,
    DspRegCNT4,
    DspRegCount
};
static_assert(DspRegCount == 67);

// Width in bits of each DspRegIndex entry.
extern const std::array<uint8_t, DspRegCount> g_dspRegWidths;
extern const std::array<const char*, DspRegCount> g_dspRegNames;

class DSP {
public:
    // A hook run at the start of every step (and compared by generated code).
    using ExecHook = void(DSP56K_HOSTCALL*)(DSP* dsp);
    // An interpreter handler: runs the instruction op at pcCurrent.
    using Handler = void (*)(DSP& dsp, TWord op);

    // One opcode-cache slot: the handler and, for parallel instructions and IFcc, the move and
    // ALU handlers. A null handler means "not resolved yet": the step then calls the resolver
    // (the interpreter's op_ResolveCache), which stores the handler that fits the opcode.
    // The slot also keeps the instruction's cycle count (0 until known), next to the handler
    // that the run loop reads with it.
    struct OpcodeSlot {
        Handler handler;
        Handler move;
        Handler alu;
        uint8_t cycles = 0;
    };

    struct InterruptPriority {
        int32_t level;     // < 0 disabled; 0-2 maskable by SR I1:I0; 3 and above never masked
        int32_t tieBreak;  // among equal levels the smaller one is taken first
    };
    using InterruptPriorityFunc = std::function<InterruptPriority(uint32_t vector)>;
    using InterruptFunc = std::function<void()>;

    struct RegChange {
        uint32_t reg;
        uint32_t oldValue;
        uint32_t newValue;
        uint32_t pc;
        uint32_t ictr;
    };

    // Which engine runs the steps. The recompiler can only be chosen once one is installed.
    enum class Engine : uint32_t {
        Interpreter,
        Recompiler,
    };

    // Vectors of the core's own exceptions (offsets from VBA), all of level 3.
    static constexpr uint32_t VectorStackError = 0x02;
    static constexpr uint32_t VectorIllegal = 0x04;
    static constexpr uint32_t VectorTrap = 0x08;

    static constexpr uint32_t PendingRingSize = 1024;
    static constexpr uint32_t InjectedRingSize = 32;
    static constexpr uint32_t InterruptFuncBase = 256;

    DSP(Memory& memory, IPeripherals* x, IPeripherals* y);
    ~DSP();
    DSP(const DSP&) = delete;
    DSP& operator=(const DSP&) = delete;

    // ---- lifetime ----
    void resetHardware();
    void resetSoft();
    void terminate();

    // ---- execution ----
    // One step: the exec hook, then the instruction at PC. A PC outside P runs nothing: the
    // step idles to the next peripheral event instead (idleOutsideP).
    void exec();
    // Steps while cycles is below the target and terminate() has not been called.
    void execUntil(uint64_t targetCycles);
    void execOneEnsureRun(TWord pc);
    // interpreter step: hook, fetch, slot, end of a loop iteration
    void interpretOne();
    // runs the slot of pcCurrent with op (no hook, no fetch)
    void executeCachedOpcode(TWord op);
    // the step at pc, which must be inside P: the instruction, its counts, the loop end; the
    // exec hook is not called
    void stepAt(TWord pc);
    // a parallel instruction whose slot holds a move and an ALU handler
    void execParallel(TWord op);

    void setEngine(Engine e);
    Engine getEngine() const { return engine; }

    // The recompiler installs itself here (null removes it; the DSP then interprets). The
    // next mode change publishes its entry table.
    void setRecompiler(IRecompiler* recompiler);
    IRecompiler* getRecompiler() const { return jit; }

    // The interpreter's resolver (op_ResolveCache), run for every unresolved slot.
    // setDefaultResolver sets the process-wide one that every DSP built later starts with.
    void setResolver(Handler resolver) { resolveHandler = resolver ? resolver : &DSP::op_NoInterpreter; }
    Handler getResolver() const { return resolveHandler; }
    static void setDefaultResolver(Handler resolver);
    static Handler getDefaultResolver();

    // ---- P memory and the opcode cache ----
    void writePMemory(TWord address, TWord value);
    void invalidateOpcodeCacheEntry(TWord address);
    void invalidateOpcodeCacheEntryAndNotify(TWord address);
    void resizeOpcodeCache();
    OpcodeSlot& opcodeSlot(TWord address) { return opcodeCache[address]; }
    size_t opcodeCacheSize() const { return opcodeCache.size(); }

    // ---- peripherals ----
    void resetPeripherals();
    // side 0 X, 1 Y; form 0: address | 0xFF0000, 1: address + 0xFFFF80, 2: address + 0xFFFFC0
    TWord readPeriph(uint32_t side, uint32_t form, TWord address, Instruction inst);
    void writePeriph(uint32_t side, uint32_t form, TWord address, TWord value);
    void setIPRC(TWord v);
    void setIPRP(TWord v);
    TWord getIPRC() const;
    TWord getIPRP() const;

    // Registers the exec hook for a pair of peripheral-set kinds (X side, Y side). The
    // pair Nop + Nop is built in; each concrete set registers its own pairs (execPeripheralsX
    // below serves sets whose exec returns the distance to their next event). A hook must do
    // nothing while the instruction counter is below the X side's nextExec: the
    // interpreter's run loop does not call it then.
    static void registerExecPeripherals(uint32_t kindX, uint32_t kindY, ExecHook hook);
    static ExecHook findExecPeripherals(uint32_t kindX, uint32_t kindY);

    template <typename PeripheralsX>
    static void DSP56K_HOSTCALL execPeripheralsX(DSP* dsp) {
        IPeripherals& px = *dsp->peripheralsX;
        if (dsp->instructions < px.nextExec) return;
        const uint32_t d = static_cast<PeripheralsX&>(px).exec();
        px.nextExec = dsp->instructions + d;
        dsp->processInjectedInterrupts();
    }
    static void DSP56K_HOSTCALL execPeripheralsNop(DSP* dsp);

    // ---- timing ----
    uint32_t getInstructionCycles(TWord address);
    uint32_t getInstructionCyclesUncached(TWord address) const;

    // ---- interrupts ----
    void queueInterrupt(uint32_t value);
    uint32_t registerInterruptFunc(InterruptFunc func);
    bool hasPendingInterrupt(uint32_t value) const;
    void injectInterrupt(uint32_t vector);
    void processInjectedInterrupts();
    void setInterruptPriority(InterruptPriorityFunc func) { interruptPriority = std::move(func); }
    bool isInterruptMasked(uint32_t vector) const;
    void execInterrupt(uint32_t vector);
    bool runInterrupt(uint32_t vector);
    void selectInterruptByPriority();
    void setInterruptMaskFromPriority(uint32_t vector);
    // The P address of a vector: VBA's bits 23-8 above the vector's bits 7-0 (VBA's low byte
    // reads as zero on the chip).
    TWord vectorAddress(uint32_t vector) const { return (regs.vba & 0xFFFF00) | (vector & 0xFF); }
    // A push onto the full system stack or a pop from the empty one (see registers.h): logged
    // (capped) and the stack-error interrupt queued.
    void onStackError(bool underflow);
    size_t pendingInterruptCount() const { return pendingInterrupts.size(); }
    uint32_t pendingInterrupt(size_t i) const { return pendingInterrupts.entry(i); }
    // entries that did not fit into the pending ring
    uint64_t droppedInterruptCount() const { return droppedInterrupts; }

    static void DSP56K_HOSTCALL execInterruptHook(DSP* dsp);
    static void DSP56K_HOSTCALL restoreExecHook(DSP* dsp);
    // The hook after a turn that went to an interrupt (its start, its end, a job) rather than to
    // the peripherals: the interrupt hook where one waits or the peripherals' run is due (it
    // hands over to them at the next turn), the peripherals' otherwise. A run due now belongs to
    // the turn before the next instruction, not to code of the instruction the turn precedes.
    ExecHook hookAfterInterruptTurn() const;
    static void DSP56K_HOSTCALL execHookNop(DSP* dsp);

    // WAIT for generated code: idle time to the next peripheral event until an interrupt
    // waits (or the DSP is terminated)
    void op_Wait();
    // WAIT of the interpreter: one idle advance per step; while nothing waits the WAIT stays
    // at its address and runs again in the next step, so every run ends at its target
    void waitStep();
    // Idle time of one step: both counters advance to the X side's next event (at least 32)
    // and the peripherals run.
    void idleToNextEvent();
    // A step at a PC outside P: reported, then idle time.
    void idleOutsideP(TWord pc);
    // Reports a PC outside P once per address (capped per process).
    void reportOutsideP(TWord pc);
    // DEBUG and a true DEBUGcc
    void op_Debug();

    // ---- hardware loops and REP (rules in dsp_stepping.cpp) ----
    // DO and DOR: a count of 0 skips the loop (PC = LA + 1) unless SC is set (then 65,536);
    // any other count enters it through execDoLoop. count < 0: DO FOREVER.
    void doLoop(int64_t count, TWord lastAddress);
    // Enters a loop: LA:LC pushed, LA and LC set, PC:SR pushed (PC is the first body word),
    // FV cleared (counted) or set (forever), LF set. Nothing of the body runs here.
    void execDoLoop(int64_t count, TWord lastAddress);
    // The most words one step runs through: a REP and a two-word instruction.
    static constexpr TWord g_maxStepWords = 3;
    // Whether a step whose words run from 'first' up to the word before 'end' includes the
    // loop's last address: then the step ends an iteration.
    static constexpr bool loopStepEnds(TWord first, TWord end, TWord la) {
        return ((la - first) & g_mask24) < ((end - first) & g_mask24);
    }
    // After a step that began at 'first' while LF is set: ends the iteration when the step
    // included LA (endLoopIteration: count down and start over at SSH, or leave the loop).
    void endLoopStep(TWord first);
    void endLoopIteration(TWord first, TWord end);
    // ENDDO and the end of the last iteration: LF and FV from the loop's SR entry, both
    // entries popped, LA and LC restored. PC is not changed.
    void finishDoLoop();
    // REP: the next instruction count times (once for 0 and 1) within this step.
    void repeatNext(TWord count);

    // ---- address generation ----
    void set_m(uint32_t index, TWord value);
    TWord postUpdateMM(uint32_t mm, uint32_t index);
    TWord effectiveAddressMMMRRR(uint32_t mmm, uint32_t rrr);
    TWord fetchExtensionWord();
    TWord offsetRn(uint32_t index, int32_t step) const;

    // ---- bit fields and accumulator helpers ----
    int64_t alu_extract(uint32_t dst, uint32_t src, TWord control, bool fromRegister);
    int64_t alu_extractu(uint32_t dst, uint32_t src, TWord control, bool fromRegister);
    int64_t alu_insert(uint32_t dst, TWord source, TWord control, bool fromRegister);
    BitFieldControl decodeBitFieldControl(TWord control, bool fromRegister) const;
    void alu_abs(uint32_t index);
    void alu_neg(uint32_t index);
    void alu_not(uint32_t index);
    void alu_tst(uint32_t index);
    void aluCompare(uint32_t index, int64_t operandShifted, bool magnitude);
    void setAccumulator(uint32_t index, int64_t value56) { regFile.setAccumulator(index, value56); }
    TWord readSSS(uint32_t code) const { return regFile.readSSS(code); }
    TWord readQQQ(uint32_t code) const { return regFile.readQQQ(code); }

    // ---- register accessors ----
    DspRegs& getRegs() { return regs; }
    DspRegisterFile& registers() { return regFile; }
    TWord getPC() const { return regs.pc; }
    void setPC(TWord pc) { regs.pc = pc & g_mask24; }
    TWord getSR() { return regFile.getSR(); }
    void setSR(TWord sr) { regFile.setSR(sr); }
    void flushLazyCcr() { regFile.flushLazyCcr(); }
    void pushPCSR() { regFile.pushPCSR(); }
    void popPCSR() { regFile.popPCSR(); }
    void decSP() { regFile.decSP(); }
    void incSP() { regFile.incSP(); }
    TWord fetchOpcode();
    uint64_t& getInstructionCounter() { return instructions; }
    uint64_t& getCycles() { return cycles; }
    int32_t getInterruptState() const { return interruptState; }
    OpcodeMatcher& getOpcodeMatcher() { return opcodeMatcher; }
    InstructionCache& getInstructionCache() { return instructionCache; }
    Memory& getMemory() { return memory; }
    IPeripherals* getPeripherals(uint32_t side) const { return side ? peripheralsY : peripheralsX; }

    // ---- diagnostics ----
    bool readRegisterByIndex(uint32_t index, TWord& out);
    bool getRegisterValue(uint32_t index, uint64_t& out);
    bool writeRegisterByIndex(uint32_t index, TWord value);
    bool writeRegisterByIndex56(uint32_t index, int64_t value56);
    struct State {
        int64_t x, y, a, b;                             // 56-bit values (X and Y sign-extended from bit 47)
        std::vector<std::pair<uint32_t, TWord>> words;  // (DspRegIndex, value)
    };
    State getState();
    std::string formatRegister(uint32_t index);
    std::string formatRegisters();
    std::string coreDumpText();
    void coreDump();
    void dumpRegisters();
    void traceOp(TWord pc, TWord op, TWord ext, uint32_t length);
    std::string traceLine(TWord pc, TWord op, TWord ext, uint32_t length);
    void recordRegisterChanges();
    std::string stackIndent() const;
    void logSC(const char* func);
    void dumpCCCC();
    void errNotImplemented(const char* name);
    void setDebugger(DspDebugger* hook);
    DspDebugger* getDebugger() const { return debugger; }

    // The disassembler of this DSP (null when none is attached) and how its text is made.
    // Attaching gives the peripheral sets the chance to register their symbols with it.
    using DisassembleFunc = std::string (*)(Disassembler& d, TWord pc, TWord op, TWord ext);
    void setDisassembler(Disassembler* d, DisassembleFunc func);
    std::string disassemble(TWord pc, TWord op, TWord ext);

    // Fallback resolver while no interpreter is installed: reports the instruction as not
    // implemented and skips it.
    static void op_NoInterpreter(DSP& dsp, TWord op);

    // ------------------------------------------------------------------------------------
    // Members. Order from memory to lazyCcr is fixed (generated code addresses them relative
    // to regs).
    Memory& memory;
    IPeripherals* peripheralsX;
    IPeripherals* peripheralsY;
    void* externalBus = nullptr;
    TWord pcCurrent = 0xFFFFFF;
    TWord srAtStart = 0;  // SR at the start of a single step (the run loop leaves it alone)
    TWord extensionWord = 0;
    uint32_t instructionLength = 0;
    bool terminated = false;
    ExecHook execPeripherals = nullptr;
    IRecompiler* jit = nullptr;
    DspRegs regs{};
    uint64_t instructions = 0;
    uint64_t cycles = 0;
    // Used by the recompiler's generated code only: the cycle count below which it may start
    // an instruction without giving the dispatch loop its turn first (0: to be worked out
    // again), and the value of LC at which a DO loop that runs inside one compiled block
    // leaves it.
    uint64_t blockCycleLimit = 0;
    int32_t interruptState = 0;
    uint32_t loopPassLimit = 0;
    ExecHook execHook = nullptr;
    const JitEntryFunc* entryTable = nullptr;
    LazyCcr lazyCcr{};

    FixedRing<PendingRingSize> pendingInterrupts;
    FixedRing<InjectedRingSize> injectedInterrupts;
    std::vector<InterruptFunc> interruptFuncs;
    uint64_t vectorCounts[256]{};
    uint32_t interruptPending = 0;
    InterruptPriorityFunc interruptPriority;
    OpcodeMatcher opcodeMatcher;
    ZeroPageArray<OpcodeSlot> opcodeCache;
    InstructionCache instructionCache;
    std::vector<RegChange> regChanges;
    uint64_t prevRegs[DspRegCount]{};
    uint32_t traceFlags = 0;
    std::string text;
    Disassembler* disassembler = nullptr;
    DspDebugger* debugger = nullptr;

    // Beyond the fixed part.
    DspRegisterFile regFile;
    Handler resolveHandler;
    Engine engine = Engine::Interpreter;
    DisassembleFunc disassembleFunc = nullptr;
    uint64_t droppedInterrupts = 0;
    // The last step that executed STOP: its address and the instruction count before it (a
    // STOP logs once per entry into the stopped state, not on every repeated step).
    struct StopState {
        TWord address = 0xFFFFFFFF;
        uint64_t instruction = 0;
    } stopState;
    // A REP is running its instruction (a REP met then does nothing).
    bool repeating = false;
    // Where the program went on after the last interrupt (a fast interrupt's vector or an
    // RTI), set when the exec hook is restored; 0xFFFFFFFF before the first.
    TWord interruptReturnPc = 0xFFFFFFFF;
    // Used by the recompiler's generated code only: what the start of a stretch of a loop's
    // passes worked out (the recompiler's loop_passes.h), per address register of the loop's
    // plan a host pointer and the step of an update by Nn in bytes, the passes, whether another
    // stretch may follow a general pass, and a place for the XMM register the call may change.
    struct LoopPassesRun {
        uint64_t pointer[8] = {};
        int64_t step[8] = {};
        uint64_t passes = 0;
        uint64_t savedXmm = 0;
        uint32_t retry = 0;
    } loopPasses;
    // Tests and diagnostics: told of every interrupt the core takes, once its vector's words
    // have run. A long interrupt's record has the PC and SR its subroutine jump pushed.
    struct InterruptTaken {
        uint32_t vector;
        TWord pc;  // the interrupted program's next instruction
        TWord sr;  // SR as the interrupt found it
        uint64_t cycles;
        uint64_t instructions;
        bool isLong;
        TWord pushedPc;
        TWord pushedSr;
    };
    std::function<void(const InterruptTaken&)> interruptObserver;
    // extensionWord holds P[pcCurrent + 1]: the single steps fetch it with the opcode, the run
    // loop leaves it to the first instruction that consumes it (fetchExtensionWord).
    bool extensionWordFetched = true;
    // The last PC outside P that was reported (each address is reported once).
    TWord outsidePReported = 0xFFFFFFFF;

private:
    void alu_storeNegation(uint32_t index, int64_t r);
    static void setMHook(void* context, uint32_t index, uint32_t value);
    static void stackErrorHook(void* context, bool underflow);

    // The words of the instruction at pc (inside P): the extension word kept, pcCurrent and
    // srAtStart set; returns the opcode.
    TWord fetchAt(TWord pc);
    void interpretUntil(uint64_t targetCycles);
    void reportNestedRepeat(TWord address, const char* what = "REP");
    void takeOldestJob();
    void takeEntry(size_t index);
    void runVectorInterpreted(TWord address);
    void popPending(size_t index);
};

// ---- the parts of a step that run for every instruction ----

inline void DSP::endLoopStep(TWord first) {
    const TWord end = (pcCurrent + instructionLength) & g_mask24;
    if (!loopStepEnds(first, end, regs.la)) return;
    // the usual end of an iteration of a counted loop, the rest in endLoopIteration
    if (!(regs.sr & SR_FV) && regs.lc >= 2) {
        --regs.lc;
        regs.pc = hiword(regs.ss[regs.sp & 15]);
        return;
    }
    endLoopIteration(first, end);
}

inline void DSP::execParallel(TWord op) {
    const OpcodeSlot& slot = opcodeCache[pcCurrent];
    const int64_t a = regs.a;
    const int64_t b = regs.b;

    slot.alu(*this, op);

    const int64_t aluA = regs.a;
    const int64_t aluB = regs.b;
    regs.a = a;
    regs.b = b;

    slot.move(*this, op);

    if (aluA != a) regs.a = aluA;
    if (aluB != b) regs.b = aluB;
}

// ---- hardware loops: entering and leaving (the rules are dsp_stepping.cpp's) ----

inline void DSP::doLoop(int64_t count, TWord lastAddress) {
    if (repeating) [[unlikely]] {
        // A DO or DOR as the instruction of a REP: the family's programs may not do this, and
        // each repetition would push a loop that no step counts. It does nothing.
        reportNestedRepeat(pcCurrent, "DO");
        return;
    }
    if (count == 0) {
        if (!(regs.sr & SR_SC)) {
            regs.pc = (lastAddress + 1) & g_mask24;
            return;
        }
        count = 65536;
    }
    execDoLoop(count, lastAddress);
}

inline void DSP::execDoLoop(int64_t count, TWord lastAddress) {
    // LA:LC as one entry, then the loop start (PC, the first body word) and SR.
    regFile.incSP();
    regs.ss[regs.sp & 15] = makeReg48(regs.la, regs.lc);
    regs.la = lastAddress & g_mask24;
    if (count >= 0) {
        regs.lc = static_cast<TWord>(count) & g_mask24;
        regFile.pushPCSR();
        regs.sr &= ~SR_FV;
    } else {
        regFile.pushPCSR();
        regs.sr |= SR_FV;
    }
    regs.sr |= SR_LF;
}

inline void DSP::finishDoLoop() {
    const TWord savedSr = regFile.ssl();
    regs.sr = (regs.sr & ~(SR_LF | SR_FV)) | (savedSr & (SR_LF | SR_FV));
    regFile.decSP();
    regs.lc = regFile.ssl();
    regs.la = regFile.ssh();
    regFile.decSP();
}

// ---- address generation: every operand of the interpreter goes through these ----

inline TWord DSP::postUpdateMM(uint32_t mm, uint32_t index) { return aguPostUpdate(regs, mm, index & 7); }

inline TWord DSP::effectiveAddressMMMRRR(uint32_t mmm, uint32_t rrr) {
    mmm &= 7;
    rrr &= 7;
    TWord& r = regs.r[rrr];
    const TWord old = r;
    const TWord n = regs.n[rrr], m = regs.m[rrr], mask = regs.moduloMask[rrr], size = regs.moduloSize[rrr];
    switch (mmm) {
        case 0: r = aguSub(old, n, m, mask, size); return old;  // (Rn)-Nn
        case 1: r = aguAdd(old, n, m, mask, size); return old;  // (Rn)+Nn
        case 2: r = aguSub(old, 1, m, mask, size); return old;  // (Rn)-
        case 3: r = aguAdd(old, 1, m, mask, size); return old;  // (Rn)+
        case 4: return old;                                     // (Rn)
        case 5: return aguAdd(old, n, m, mask, size);           // (Rn+Nn)
        case 7: r = aguSub(old, 1, m, mask, size); return r;    // -(Rn)
        default:
            // 110 000 absolute address, 110 100 immediate data, both in the extension word
            if (rrr == 0 || rrr == 4) return fetchExtensionWord();
            return g_invalid24;
    }
}

inline TWord DSP::fetchExtensionWord() {
    ++instructionLength;
    // While the words of a vector run, PC keeps the interrupted program's address.
    if (interruptState != 2) regs.pc = (regs.pc + 1) & g_mask24;
    if (!extensionWordFetched) {
        TWord op;
        memory.getOpcode(pcCurrent, op, extensionWord);
        extensionWordFetched = true;
    }
    return extensionWord;
}

// Host-call entries of generated code (the DSP object first).
void DSP56K_HOSTCALL execWaitHost(DSP* dsp, uint32_t unused);
void DSP56K_HOSTCALL execDebugHost(DSP* dsp, uint32_t op);
int64_t DSP56K_HOSTCALL execBitFieldHost(DSP* dsp, uint32_t control, uint32_t packed);
}  // namespace dsp56k
