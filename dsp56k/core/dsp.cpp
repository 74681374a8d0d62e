/*
 * Constructs, wires up and resets the DSP core, and handles its choice of engine, P memory writes,
 * peripheral access and cycle counts. The constructor picks up the process-wide default resolver
 * and the exec hook for its pair of peripheral kinds, so both have to be registered beforehand.
 * Opcode cache entries are shared state: cycle queries fill in their counts on demand, and a P
 * write that changes a word clears its entry and tells the recompiler.
 */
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

// Guards the table below; registering and looking up both take it before touching an entry.
std::mutex g_execPeripheralsMutex;
std::vector<ExecPeripheralsEntry>& execPeripheralsTable() {
    // A function-local static is built on first use, so hooks can be registered during static
    // initialisation of other source files, whatever their order.
    static std::vector<ExecPeripheralsEntry> table{
        {IPeripherals::KindNop, IPeripherals::KindNop, &DSP::execPeripheralsNop}};
    return table;
}

}  // namespace

// ---- construction and reset ----

DSP::DSP(Memory& memory, IPeripherals* x, IPeripherals* y)
    : memory(memory),
      peripheralsX(x),
      peripheralsY(y),
      regFile(regs, lazyCcr, &DSP::setMHook, this),
      resolveHandler(getDefaultResolver()) {
    // Both refusals come before memory and peripherals are given this pointer, so a throw leaves
    // neither pointing at an object that was never completed.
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

    // Keeps the resolver from being null: without an installed interpreter, op_NoInterpreter
    // reports the problem when it is called.
    if (!resolveHandler) resolveHandler = &DSP::op_NoInterpreter;
    regFile.setStackErrorHook(&DSP::stackErrorHook);

    instructionCache.reset();

    memory.setDSP(this);

    peripheralsX->setDSP(this);
    peripheralsY->setDSP(this);

    resizeOpcodeCache();

    resetHardware();
}

DSP::~DSP() {
    // Another DSP may have attached itself to this memory since; its link must not be cut.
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
    // Has to follow resetRegisters, which sets SR as a whole; the cache enable bit then ends up
    // clear to match the emptied cache.
    regs.sr &= ~SR_CE;

    instructions = 0;
    cycles = 0;

    if (jit) jit->setDspMode();
}

void DSP::resetSoft() {
    // resetHardware zeroes both counters, so they are saved around it and time keeps running on
    // across a soft reset.
    const uint64_t i = instructions;
    const uint64_t c = cycles;
    resetHardware();
    instructions = i;
    cycles = c;

    pendingInterrupts.clear();
    interruptPending = 0;
    interruptState = 0;
    // Drops whatever hook was active and goes back to plain peripheral execution, in line with the
    // interrupt state cleared above.
    execHook = execPeripherals;
}

void DSP::terminate() {
    terminated = true;
    peripheralsX->terminate();
    peripheralsY->terminate();
}

void DSP::resetPeripherals() {
    peripheralsX->reset();
    // One object may serve both sides; it is then reset only once.
    if (peripheralsY != peripheralsX) peripheralsY->reset();
}

// ---- peripheral exec hooks ----

void DSP::registerExecPeripherals(uint32_t kindX, uint32_t kindY, ExecHook hook) {
    std::lock_guard lock(g_execPeripheralsMutex);
    auto& table = execPeripheralsTable();
    for (auto& e : table) {
        // A pair registered again gets its hook replaced instead of a second entry. DSPs that
        // already exist keep the pointer they looked up when constructed.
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
        // The pair is ordered: X kind 1 with Y kind 2 does not match an entry for X kind 2 with Y
        // kind 1.
        if (e.kindX == kindX && e.kindY == kindY) return e.hook;
    }
    return nullptr;
}

void DSP56K_HOSTCALL DSP::execPeripheralsNop(DSP* dsp) {
    IPeripherals& px = *dsp->peripheralsX;
    // Returns early until the instruction count reaches nextExec, so injected interrupts are
    // polled about every 0x4000 instructions: a poll at 5 sets the next one to 0x4005.
    if (dsp->instructions < px.nextExec) return;
    px.nextExec = dsp->instructions + 0x4000;
    dsp->processInjectedInterrupts();
}

// ---- engines ----

void DSP::setDefaultResolver(Handler resolver) { g_defaultResolver.store(resolver); }
DSP::Handler DSP::getDefaultResolver() { return g_defaultResolver.load(); }

void DSP::setRecompiler(IRecompiler* recompiler) {
    jit = recompiler;
    // Removing the recompiler also drops its entry table and falls back to interpreting.
    // Installing one does not switch engines; that takes a later call to setEngine.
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

// ---- P memory ----

void DSP::writePMemory(TWord address, TWord value) {
    value &= g_mask24;
    // The old word is read before the store, because the comparison below decides whether the
    // decoded entry is stale. Rewriting the same value keeps the handler, the cycle count and any
    // recompiled code.
    const TWord old = memory.get(MemArea_P, address);
    if (address < memory.size(MemArea_P)) memory.set(MemArea_P, address, value);
    if (address < opcodeCache.size() && old != value) {
        opcodeCache[address].handler = nullptr;
        opcodeCache[address].cycles = 0;
        if (jit) jit->notifyPMemWrite(address);
    }
}

void DSP::invalidateOpcodeCacheEntry(TWord address) {
    if (address < opcodeCache.size()) {
        opcodeCache[address].handler = nullptr;
        opcodeCache[address].cycles = 0;
    }
}

void DSP::invalidateOpcodeCacheEntryAndNotify(TWord address) {
    invalidateOpcodeCacheEntry(address);
    // Unlike writePMemory, this notifies the recompiler without comparing values or checking the
    // address against the cache size.
    if (jit) jit->notifyPMemWrite(address);
}

void DSP::resizeOpcodeCache() {
    // Fresh zero pages: every slot unresolved, every cycle count unknown.
    const TWord pSize = memory.size(MemArea_P);
    opcodeCache.resize(pSize);
}

// ---- peripheral access ----

namespace {
TWord peripheralAddress(uint32_t form, TWord address) {
    // Forms 1 and 2 add a short offset to a base: 5 becomes 0xFFFF85 in form 1 and 0xFFFFC5 in
    // form 2. Otherwise the address gets its top byte set, so 0xFFC5 becomes 0xFFFFC5.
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
    // Addresses beyond the cache have no slot and are decoded again on each call.
    if (address >= opcodeCache.size()) return count();
    // Zero means not yet counted, which is why count() never returns less than 1. The upper limit
    // fits the byte: 300 would be stored as 255, not wrapped to 44.
    uint8_t& c = opcodeCache[address].cycles;
    if (!c) c = static_cast<uint8_t>(count());
    return c;
}

uint32_t DSP::getInstructionCyclesUncached(TWord address) const {
    const TWord op = memory.peek(MemArea_P, address);
    // A parallel opcode can decode to two instructions, so both go into the count. The extension
    // word is not looked at.
    Instruction first = InstructionNone, second = InstructionNone;
    opcodeMatcher.getInstructionTypes(op, first, second);
    return opcodeCycles(first, second, op);
}

// ---- modifier decode ----

void DSP::setMHook(void* context, uint32_t index, uint32_t value) { static_cast<DSP*>(context)->set_m(index, value); }
void DSP::stackErrorHook(void* context, bool underflow) { static_cast<DSP*>(context)->onStackError(underflow); }

void DSP::set_m(uint32_t index, TWord value) {
    const ModifierDecode d = applyModifier(regs, index, value);
    // This only logs; the modifier stays as applyModifier left it.
    if (d.nonPowerOfTwo)
        DSP56K_LOG_AT(1430,
                      "Configured multiple-wrap-around mode with non power-of-two size!" << DSP56K_HEX(d.moduloMask));
}
}  // namespace dsp56k
