#include "dsp56k/core/dsp.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>

#include "dsp56k/core/logging.h"
#include "dsp56k/core/timing.h"

namespace dsp56k {
namespace {
std::atomic<DSP::Handler> g_defaultResolver{nullptr};

struct ExecPeripheralsEntry {
    uint32_t kindX;
    uint32_t kindY;
    DSP::ExecHook hook;
};

std::mutex g_execPeripheralsMutex;
std::vector<ExecPeripheralsEntry>& execPeripheralsTable() {
    static std::vector<ExecPeripheralsEntry> table{
        {IPeripherals::KindNop, IPeripherals::KindNop, &DSP::execPeripheralsNop}};
    return table;
}

// Rate-limited notice of a PC outside P memory: the first time and every 1024th time
// per thread.
void reportPcOutsideP(TWord pc, TWord pSize) {
    static thread_local uint64_t count = 0;
    if ((count++ & 1023) == 0)
        std::fprintf(stderr,
                     "[JIT] execOneEnsureRun: pc 0x%06X outside the compiled program window (0x%X) - not dispatching\n",
                     pc, pSize);
}
}  // namespace

// ---- construction and reset ----

DSP::DSP(Memory& memory, IPeripherals* x, IPeripherals* y)
    : memory(memory),
      peripheralsX(x),
      peripheralsY(y),
      regFile(regs, lazyCcr, &DSP::setMHook, this),
      resolveHandler(getDefaultResolver()) {
    if (!x || !y) {
        DSP56K_LOG("a DSP needs an X-side and a Y-side peripheral set, got " << (x   ? "an X side only"
                                                                                 : y ? "a Y side only"
                                                                                     : "neither"));
        throw std::invalid_argument("DSP: both peripheral sets are required");
    }

    execPeripherals = findExecPeripherals(x->kind, y->kind);
    if (!execPeripherals) {
        // A pair without a registered hook would leave the first step calling nothing: refuse it.
        DSP56K_LOG("no peripheral exec hook for X side kind " << x->kind << " with Y side kind " << y->kind);
        throw std::invalid_argument("DSP: unsupported pair of peripheral sets (X kind " + std::to_string(x->kind) +
                                    ", Y kind " + std::to_string(y->kind) + ")");
    }
    execHook = execPeripherals;

    if (!resolveHandler) resolveHandler = &DSP::op_NoInterpreter;

    instructionCache.reset();

    memory.setDSP(this);

    peripheralsX->setDSP(this);
    peripheralsY->setDSP(this);

    resizeOpcodeCache();

    resetHardware();
}

DSP::~DSP() {
    if (memory.getDSP() == this) memory.setDSP(nullptr);
}

void DSP::resetHardware() {
    resetPeripherals();

    // M0-M7 linear, R and N zero, SP, SC, SZ, the deferred CCR, SR, VBA, OMR and PC.
    regFile.resetRegisters();

    // IPR-C and IPR-P cleared.
    peripheralsX->write(0xFFFFFF, 0);
    peripheralsX->write(0xFFFFFE, 0);

    instructionCache.reset();
    regs.sr &= ~SR_CE;

    instructions = 0;
    cycles = 0;

    if (jit) jit->setDspMode();
}

void DSP::resetSoft() {
    const uint64_t i = instructions;
    const uint64_t c = cycles;
    resetHardware();
    instructions = i;
    cycles = c;

    pendingInterrupts.clear();
    interruptPending = 0;
    interruptState = 0;
    execHook = execPeripherals;
}

void DSP::terminate() {
    terminated = true;
    peripheralsX->terminate();
    peripheralsY->terminate();
}

void DSP::resetPeripherals() {
    peripheralsX->reset();
    if (peripheralsY != peripheralsX) peripheralsY->reset();
}

// ---- peripheral exec hooks ----

void DSP::registerExecPeripherals(uint32_t kindX, uint32_t kindY, ExecHook hook) {
    std::lock_guard lock(g_execPeripheralsMutex);
    auto& table = execPeripheralsTable();
    for (auto& e : table) {
        if (e.kindX == kindX && e.kindY == kindY) {
            e.hook = hook;
            return;
        }
    }
    table.push_back({kindX, kindY, hook});
}

DSP::ExecHook DSP::findExecPeripherals(uint32_t kindX, uint32_t kindY) {
    std::lock_guard lock(g_execPeripheralsMutex);
    for (const auto& e : execPeripheralsTable()) {
        if (e.kindX == kindX && e.kindY == kindY) return e.hook;
    }
    return nullptr;
}

void DSP56K_HOSTCALL DSP::execPeripheralsNop(DSP* dsp) {
    IPeripherals& px = *dsp->peripheralsX;
    if (dsp->instructions < px.nextExec) return;
    px.nextExec = dsp->instructions + 0x4000;
    dsp->processInjectedInterrupts();
}

// ---- engines ----

void DSP::setDefaultResolver(Handler resolver) { g_defaultResolver.store(resolver); }
DSP::Handler DSP::getDefaultResolver() { return g_defaultResolver.load(); }

void DSP::setRecompiler(IRecompiler* recompiler) {
    jit = recompiler;
    if (!jit) {
        entryTable = nullptr;
        engine = Engine::Interpreter;
        return;
    }
    jit->setDspMode();
}

void DSP::setEngine(Engine e) {
    if (e == Engine::Recompiler && !jit) {
        DSP56K_LOG("no recompiler installed, the DSP keeps interpreting");
        return;
    }
    engine = e;
}

void DSP::op_NoInterpreter(DSP& dsp, TWord) { dsp.errNotImplemented("(no interpreter installed)"); }

// ---- execution ----

void DSP::exec() {
    execHook(this);
    execOneEnsureRun(regs.pc);
}

void DSP::execUntil(uint64_t targetCycles) {
    if (cycles >= targetCycles) return;
    if (engine == Engine::Recompiler && jit && jit->execUntilCycles(targetCycles)) return;
    while (cycles < targetCycles) {
        execHook(this);
        execOneEnsureRun(regs.pc);
    }
}

void DSP::execOneEnsureRun(TWord pc) {
    const TWord pSize = memory.size(MemArea_P);
    if (pc >= pSize) {
        reportPcOutsideP(pc, pSize);
        return;
    }

    if (engine != Engine::Recompiler || !jit || !entryTable) {
        // pc is inside P and so inside the opcode cache, which has one slot per P word
        stepAt(pc);
        return;
    }

    JitEntryFunc f = entryTable[pc];
    if (f && f == jit->recreateStub()) {
        static thread_local uint32_t count = 0;
        if (count < 20) {
            ++count;
            std::fprintf(stderr, "[TR] execOneEnsureRun RECREATE pc=0x%06X chainTable=%p caller=%p\n", pc,
                         reinterpret_cast<void*>(jit->currentChainEntry(pc)), __builtin_return_address(0));
        }
    }

    // A stub that only compiles is followed by a run of the block it produced. An entry that
    // executed code (it counted instructions) ends the step, even when the entry at pc changed
    // meanwhile (a block that destroyed itself by a P write, or a mode change that switched
    // tables): running again would execute its instructions twice.
    for (uint32_t run = 0; run < 16 && f; ++run) {
        const uint64_t before = instructions;
        jit->execOne(pc, f);
        if (instructions != before) return;
        const JitEntryFunc g = entryTable[pc];
        if (g == f || !g) return;
        f = g;
    }
}

void DSP::interpretOne() {
    execHook(this);
    stepInterpreter();
}

void DSP::stepInterpreter() {
    const TWord pc = regs.pc;
    if (pc >= opcodeCache.size()) {
        reportPcOutsideP(pc, memory.size(MemArea_P));
        return;
    }
    stepAt(pc);
}

void DSP::stepAt(TWord pc) {
    pcCurrent = pc;
    srAtStart = regs.sr;
    TWord op, ext;
    memory.getOpcode(pc, op, ext);
    extensionWord = ext;
    regs.pc = (pc + 1) & g_mask24;
    executeCachedOpcode(op);
}

void DSP::executeCachedOpcode(TWord op) {
    const TWord pc = pcCurrent;
    instructionLength = 1;
    const Handler h = opcodeCache[pc].handler;
    (h ? h : resolveHandler)(*this, op);
    if (pcCurrent == pc) {
        ++instructions;
        cycles += getInstructionCycles(pc);
    }
}

void DSP::execParallel(TWord op) {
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

TWord DSP::fetchOpcode() {
    TWord op, ext;
    memory.getOpcode(regs.pc, op, ext);
    extensionWord = ext;
    regs.pc = (regs.pc + 1) & g_mask24;
    return op;
}

// ---- P memory ----

void DSP::writePMemory(TWord address, TWord value) {
    value &= g_mask24;
    const TWord old = memory.get(MemArea_P, address);
    if (address < memory.size(MemArea_P)) memory.set(MemArea_P, address, value);
    if (address < opcodeCache.size() && old != value) {
        opcodeCache[address].handler = nullptr;
        cyclesCache[address] = 0;
        if (jit) jit->notifyPMemWrite(address);
    }
}

void DSP::invalidateOpcodeCacheEntry(TWord address) {
    if (address < opcodeCache.size()) {
        opcodeCache[address].handler = nullptr;
        cyclesCache[address] = 0;
    }
}

void DSP::invalidateOpcodeCacheEntryAndNotify(TWord address) {
    invalidateOpcodeCacheEntry(address);
    if (jit) jit->notifyPMemWrite(address);
}

void DSP::resizeOpcodeCache() {
    // Fresh zero pages: every slot unresolved, every cycle count unknown.
    const TWord pSize = memory.size(MemArea_P);
    opcodeCache.resize(pSize);
    cyclesCache.resize(pSize);
}

// ---- peripheral access ----

namespace {
TWord peripheralAddress(uint32_t form, TWord address) {
    switch (form) {
        case 1: return ((address + 0xFFFF80) | 0xFF0000) & g_mask24;
        case 2: return ((address + 0xFFFFC0) | 0xFF0000) & g_mask24;
        default: return (address | 0xFF0000) & g_mask24;
    }
}
}  // namespace

TWord DSP::readPeriph(uint32_t side, uint32_t form, TWord address, Instruction inst) {
    return getPeripherals(side)->read(peripheralAddress(form, address), inst);
}

void DSP::writePeriph(uint32_t side, uint32_t form, TWord address, TWord value) {
    getPeripherals(side)->write(peripheralAddress(form, address), value);
}

void DSP::setIPRC(TWord v) { peripheralsX->write(0xFFFFFF, v); }
void DSP::setIPRP(TWord v) { peripheralsX->write(0xFFFFFE, v); }
TWord DSP::getIPRC() const { return peripheralsX->read(0xFFFFFF, Nop); }
TWord DSP::getIPRP() const { return peripheralsX->read(0xFFFFFE, Nop); }

// ---- timing ----

uint32_t DSP::getInstructionCycles(TWord address) {
    // at least one cycle; at most what a cache entry holds
    auto count = [&] { return std::clamp<uint32_t>(getInstructionCyclesUncached(address), 1, 255); };
    if (address >= cyclesCache.size()) return count();
    uint8_t& c = cyclesCache[address];
    if (!c) c = static_cast<uint8_t>(count());
    return c;
}

uint32_t DSP::getInstructionCyclesUncached(TWord address) const {
    const TWord op = memory.peek(MemArea_P, address);
    Instruction first = InstructionNone, second = InstructionNone;
    opcodeMatcher.getInstructionTypes(op, first, second);
    return opcodeCycles(first, second, op);
}

// ---- interpreter program control ----

void DSP::doLoop(int64_t count, TWord lastAddress) {
    if (count == 0) {
        if (!(regs.sr & SR_SC)) {
            regs.pc = (lastAddress + 1) & g_mask24;
            return;
        }
        count = 65536;
    }
    execDoLoop(count, lastAddress);
}

void DSP::execDoLoop(int64_t count, TWord lastAddress) {
    const TWord doAddress = pcCurrent;

    // LA:LC as one entry, then the loop start and SR.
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

    const uint8_t sc = regs.sc;
    ++instructions;
    cycles += getInstructionCycles(doAddress);

    while (!terminated) {
        interpretOne();

        // Left by an instruction that removed the loop's entries (ENDDO, BRKcc, a jump out).
        if (static_cast<int8_t>(regs.sc - sc) < 0) return;

        if (regs.pc == ((regs.la + 1) & g_mask24)) {
            if (!(regs.sr & SR_LF)) return;
            if (!(regs.sr & SR_FV)) {
                if (regs.lc < 2) {
                    regs.pc = (regs.la + 1) & g_mask24;
                    finishDoLoop();
                    return;
                }
                --regs.lc;
            }
            regs.pc = regFile.ssh();
        }
    }
}

void DSP::finishDoLoop() {
    const TWord savedSr = regFile.ssl();
    regs.sr = (regs.sr & ~(SR_LF | SR_FV)) | (savedSr & (SR_LF | SR_FV));
    regFile.decSP();
    regs.lc = regFile.ssl();
    regs.la = regFile.ssh();
    regFile.decSP();
}

void DSP::repeatNext(TWord count) {
    const TWord repAddress = pcCurrent;
    const TWord savedLc = regs.lc;
    ++instructions;
    cycles += getInstructionCycles(repAddress);

    // The repeated instruction, fetched once.
    const TWord pc = regs.pc;
    if (pc >= opcodeCache.size()) {
        reportPcOutsideP(pc, memory.size(MemArea_P));
        return;
    }
    TWord op, ext;
    memory.getOpcode(pc, op, ext);
    pcCurrent = pc;
    srAtStart = regs.sr;
    extensionWord = ext;
    regs.pc = (pc + 1) & g_mask24;
    regs.lc = count > 1 ? count - 1 : 0;
    executeCachedOpcode(op);
    const TWord pcAfter = regs.pc;

    while (regs.lc > 0) {
        --regs.lc;
        pcCurrent = pc;
        regs.pc = (pc + 1) & g_mask24;
        executeCachedOpcode(op);
    }

    regs.pc = pcAfter;
    regs.lc = savedLc;
}

// ---- modifier decode ----

void DSP::setMHook(void* context, uint32_t index, uint32_t value) { static_cast<DSP*>(context)->set_m(index, value); }

void DSP::set_m(uint32_t index, TWord value) {
    const ModifierDecode d = applyModifier(regs, index, value);
    if (d.nonPowerOfTwo)
        DSP56K_LOG_AT(1430,
                      "Configured multiple-wrap-around mode with non power-of-two size!" << DSP56K_HEX(d.moduloMask));
}
}  // namespace dsp56k
