#pragma once

// Test scaffolding for the DSP object: a small memory, peripheral sets that count what the
// DSP asks of them, a recompiler stand-in that records notifications, and a resolver that
// executes the handful of instructions these tests need (NOP, INC, JMP, JSR, RTI, ENDDO).
// The real instruction handlers are the interpreter's; this resolver exists only here.

#include <cstdint>
#include <string>
#include <vector>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/logging.h"
#include "dsp56k/core/memory.h"
#include "dsp56k/core/peripheral_interface.h"
#include "tests/dsp56k/core/log_capture.h"

namespace dsp56k::test {
struct NoValidator : IMemoryValidator {
    bool memRead(EMemArea, TWord) const override { return true; }
    bool memWrite(EMemArea, TWord, TWord) const override { return true; }
};

// A peripheral set of a kind of its own whose exec counts its calls and can queue an
// interrupt on a given call.
class CountingPeripherals final : public IPeripherals {
public:
    static constexpr uint32_t TestKind = 9;

    CountingPeripherals() : IPeripherals(TestKind) {
        DSP::registerExecPeripherals(TestKind, KindNop, &DSP::execPeripheralsX<CountingPeripherals>);
    }

    uint32_t read(uint32_t address, Instruction) override {
        if (address == 0xFFFFFF) return iprc;
        if (address == 0xFFFFFE) return iprp;
        return 0;
    }
    uint32_t* getRegisterPointer(uint32_t, Instruction) override { return nullptr; }
    void write(uint32_t address, uint32_t value) override {
        ++writes;
        if (address == 0xFFFFFF) iprc = value;
        if (address == 0xFFFFFE) iprp = value;
    }
    void reset() override { ++resets; }
    void setSymbols(Disassembler&) override {}
    void terminate() override { ++terminates; }

    uint32_t exec() {
        ++execs;
        if (queueOnExec >= 0 && execs == static_cast<uint64_t>(queueOnExec)) dsp->queueInterrupt(queueVector);
        return distance;
    }

    uint64_t execs = 0;
    uint32_t resets = 0;
    uint32_t writes = 0;
    uint32_t terminates = 0;
    uint32_t iprc = 0, iprp = 0;
    uint32_t distance = 100;
    int64_t queueOnExec = -1;
    uint32_t queueVector = 0;
};

// Records what the DSP tells its recompiler; entry functions come from a table the test fills.
class FakeRecompiler final : public IRecompiler {
public:
    explicit FakeRecompiler(DSP& dsp, size_t tableSize) : m_dsp(dsp), table(tableSize, nullptr) {}

    void notifyPMemWrite(uint32_t address) override { notified.push_back(address); }
    void setDspMode() override {
        ++modeChanges;
        m_dsp.entryTable = table.data();
    }
    JitEntryFunc recreateStub() const override { return recreate; }
    JitEntryFunc currentChainEntry(uint32_t pc) const override { return pc < table.size() ? table[pc] : nullptr; }
    void execOne(uint32_t pc, JitEntryFunc f) override {
        ++execOnes;
        f(&m_dsp.regs, pc);
    }
    bool execUntilCycles(uint64_t) override { return false; }
    void announceBlocks(DspDebugger&) override {}

    DSP& m_dsp;
    std::vector<JitEntryFunc> table;
    JitEntryFunc recreate = nullptr;
    std::vector<uint32_t> notified;
    uint32_t modeChanges = 0;
    uint32_t execOnes = 0;
};

// ---- the test resolver ----

// Addresses executed by the test handlers, in order.
inline std::vector<uint32_t>& executedAddresses() {
    static std::vector<uint32_t> v;
    return v;
}

inline void testNop(DSP& dsp, TWord) { executedAddresses().push_back(dsp.pcCurrent); }
inline void testInc(DSP& dsp, TWord op) {
    executedAddresses().push_back(dsp.pcCurrent);
    int64_t& acc = (op & 1) ? dsp.regs.b : dsp.regs.a;
    acc = asSigned(asUnsigned(acc) + (1ull << 8));
}
inline void testJmp(DSP& dsp, TWord op) {
    executedAddresses().push_back(dsp.pcCurrent);
    dsp.regs.pc = op & 0xFFF;
}
inline void testJsr(DSP& dsp, TWord op) {
    executedAddresses().push_back(dsp.pcCurrent);
    dsp.registers().jsr(op & 0xFFF);
}
inline void testRti(DSP& dsp, TWord) {
    executedAddresses().push_back(dsp.pcCurrent);
    dsp.popPCSR();
    dsp.interruptState = 1;
    dsp.execHook = &DSP::restoreExecHook;
}
inline void testEnddo(DSP& dsp, TWord) {
    executedAddresses().push_back(dsp.pcCurrent);
    dsp.finishDoLoop();
}
// "DEBUG" stands in for a two-word instruction: it consumes the extension word.
inline void testTwoWord(DSP& dsp, TWord) {
    executedAddresses().push_back(dsp.pcCurrent);
    dsp.fetchExtensionWord();
}

inline void testResolve(DSP& dsp, TWord op) {
    Instruction first = InstructionNone, second = InstructionNone;
    dsp.getOpcodeMatcher().getInstructionTypes(op, first, second);
    DSP::Handler h = nullptr;
    switch (first) {
        case Nop: h = &testNop; break;
        case Inc: h = &testInc; break;
        case Jmp_xxx: h = &testJmp; break;
        case Jsr_xxx: h = &testJsr; break;
        case Rti: h = &testRti; break;
        case Enddo: h = &testEnddo; break;
        case Debug: h = &testTwoWord; break;
        default: h = &DSP::op_NoInterpreter; break;
    }
    dsp.opcodeSlot(dsp.pcCurrent).handler = h;
    h(dsp, op);
}

constexpr TWord opNop = 0x000000;
constexpr TWord opIncA = 0x000008;
constexpr TWord opRti = 0x000004;
constexpr TWord opEnddo = 0x00008C;
constexpr TWord opTwoWord = 0x000200;  // DEBUG, executed here as a two-word instruction
constexpr TWord opJmp(TWord a) { return 0x0C0000 | (a & 0xFFF); }
constexpr TWord opJsr(TWord a) { return 0x0D0000 | (a & 0xFFF); }

// A DSP on a small memory with the given sides and the test resolver.
struct Rig {
    explicit Rig(IPeripherals* x = nullptr, IPeripherals* y = nullptr, uint32_t words = 0x10000)
        : memory(validator, words), px(x ? x : &nopX), py(y ? y : &nopY), dsp(memory, px, py) {
        dsp.setResolver(&testResolve);
        executedAddresses().clear();
    }

    void load(TWord address, std::initializer_list<TWord> words) {
        for (TWord w : words) memory.set(MemArea_P, address++, w);
    }

    NoValidator validator;
    Memory memory;
    PeripheralsNop nopX, nopY;
    IPeripherals* px;
    IPeripherals* py;
    DSP dsp;
};
}  // namespace dsp56k::test
