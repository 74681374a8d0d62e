// Memory and peripheral access code: constant and run-time addresses, addresses outside the
// memory, peripheral registers read through a direct pointer or a call, the peripherals run
// before an access when their next event is due, and the external-bus window.

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "dsp56k/core/logging.h"
#include "dsp56k/jit/external_bus.h"
#include "tests/dsp56k/jit/jit_harness.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace jit_memory {
constexpr TWord g_stop = 0x000087;
// MOVE X:ea,X0 and MOVE X0,X:ea with the absolute address in the extension word
constexpr TWord g_readXabs = 0x44F000, g_writeXabs = 0x447000;
// MOVE X:(R0),X0 and MOVE X0,X:(R0)
constexpr TWord g_readXr0 = 0x44E000, g_writeXr0 = 0x446000;

TEST(JitMemory, ConstantAndRunTimeAddressesInsideAndOutsideTheMemory) {
    QuietLog quiet;
    for (bool calls : {false, true}) {
        JitHarness h([&](JitSettings& s) { s.jitmemOption = calls; });
        h.both([](Bench& b) {
            b.mem.set(MemArea_X, 0x10, 0x123456);
            b.mem.set(MemArea_X, 0xFFFF, 0xABCDEF);
        });
        // inside, the last word, beyond the memory (reads 0, writes dropped), through R0
        h.program(0x100, {g_readXabs, 0x000010, g_writeXabs, 0x000020, g_readXabs, 0x00FFFF, g_writeXabs, 0x123456,
                          g_readXabs, 0x200000, g_readXr0, g_writeXr0, g_stop});
        for (TWord r0 : {0x000010u, 0x00FFFFu, 0x010000u, 0x7FFFFFu}) {
            h.both([&](Bench& b) {
                b.dsp.regs.r[0] = r0;
                b.dsp.regs.x = makeReg48(0, 0x777777);
            });
            h.setPC(0x100);
            ASSERT_TRUE(h.runTo(0x10C, 20)) << std::hex << r0;
        }
        EXPECT_EQ(h.recompiled().mem.get(MemArea_X, 0x20), 0x123456u);
    }
}

// A peripheral set whose register $FFFFF0 is a plain word the generated code may load directly.
class PointerPeripherals final : public IPeripherals {
public:
    PointerPeripherals() : IPeripherals(KindNop) {}
    uint32_t read(uint32_t address, Instruction) override {
        ++reads;
        return address == 0xFFFFF0 ? word : 0x5A5A5A;
    }
    uint32_t* getRegisterPointer(uint32_t address, Instruction) override {
        return address == 0xFFFFF0 ? &word : nullptr;
    }
    void write(uint32_t address, uint32_t value) override {
        ++writes;
        if (address == 0xFFFFF0) word = value;
    }
    void reset() override {}
    void setSymbols(Disassembler&) override {}
    void terminate() override {}
    uint32_t word = 0x13579B;
    uint32_t reads = 0, writes = 0;
};

TEST(JitPeripherals, DirectLoadsCallsAndTheDueTest) {
    QuietLog quiet;
    DefaultMemoryValidator validator;
    Memory mem(validator, 0x10000);
    PointerPeripherals px;
    PeripheralsNop py;
    DSP dsp(mem, &px, &py);
    installInterpreter(dsp);
    Jit jit(dsp);
    dsp.setEngine(DSP::Engine::Recompiler);
    // X:$FFFFF0 -> X0 (a direct load), X:$FFFFF1 -> X1 (a call), X0 -> X:$FFFFF1 (a call)
    const TWord words[] = {g_readXabs, 0xFFFFF0, 0x45F000, 0xFFFFF1, g_writeXabs, 0xFFFFF1, g_stop};
    TWord a = 0x100;
    for (TWord w : words) dsp.writePMemory(a++, w);
    dsp.setPC(0x100);
    // the next peripheral event is due: the access runs the peripherals first (the counts start
    // after the reset's own register writes)
    px.nextExec = 0;
    px.reads = px.writes = 0;
    dsp.exec();
    EXPECT_EQ(dsp.regs.pc, 0x106u);
    EXPECT_EQ(loword(dsp.regs.x), 0x13579Bu);
    EXPECT_EQ(hiword(dsp.regs.x), 0x5A5A5Au);
    EXPECT_EQ(px.reads, 1u) << "the register with storage was read by a call";
    EXPECT_EQ(px.writes, 1u);
    EXPECT_GT(px.nextExec, 0u) << "the peripherals did not run before the access";
    EXPECT_EQ(dsp.instructions, 4u) << "three moves and the STOP";
}

class RecordingBus : public IExternalBus {
public:
    uint32_t read(uint32_t address) override {
        lastRead = address;
        return 0x00BEEF;
    }
    void write(uint32_t address, uint32_t value) override {
        lastWrite = address;
        written = value;
    }
    uint32_t lastRead = 0, lastWrite = 0, written = 0;
};

TEST(JitPeripherals, TheExtraRangeGoesToTheExternalBus) {
    QuietLog quiet;
    Bench b;
    RecordingBus bus;
    b.dsp.externalBus = &bus;
    Jit jit(b.dsp);
    jit.settings().extraPeripheralBegin = 0xFFFFA0;
    jit.settings().extraPeripheralEnd = 0xFFFFA8;
    b.dsp.setEngine(DSP::Engine::Recompiler);
    b.program(0x100, {g_readXabs, 0xFFFFA4, g_writeXabs, 0xFFFFA5, g_stop});
    b.dsp.setPC(0x100);
    b.dsp.exec();
    EXPECT_EQ(bus.lastRead, 0xFFFFA4u);
    EXPECT_EQ(loword(b.dsp.regs.x), 0x00BEEFu);
    EXPECT_EQ(bus.lastWrite, 0xFFFFA5u);
    EXPECT_EQ(bus.written, 0x00BEEFu);
    EXPECT_TRUE(b.px.log.empty());
}

// The registers and words a short program leaves on a DSP with 2^24 words per area.
struct TopOfMemoryResult {
    uint64_t a = 0, x = 0, y = 0;
    TWord r0 = 0, r1 = 0, r4 = 0, stored = 0, storedAtZero = 0;
};

TopOfMemoryResult runAtTopOfMemory(bool recompiled) {
    DefaultMemoryValidator validator;
    Memory mem(validator, 0x1000000);
    PeripheralsNop px, py;
    DSP dsp(mem, &px, &py);
    installInterpreter(dsp);
    Jit jit(dsp);
    dsp.setEngine(recompiled ? DSP::Engine::Recompiler : DSP::Engine::Interpreter);
    // move x:(r0)+,x0 y:(r4)+,y0 / mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0 / move x0,x:(r1)+ /
    // move x1,x:(r1)+ / stop
    const TWord words[] = {0xF09800, 0xF098D2, 0x445900, 0x455900, g_stop};
    TWord at = 0x100;
    for (TWord w : words) dsp.writePMemory(at++, w);
    mem.set(MemArea_X, 0xFFFFFE, 0x400000);
    mem.set(MemArea_X, 0xFFFFFF, 0x9ABCDE);
    mem.set(MemArea_Y, 0xFFFFFF, 0x7FFFFF);
    mem.set(MemArea_Y, 0x000000, 0x812345);
    dsp.regs.r[0] = 0xFFFFFE;
    dsp.regs.r[4] = 0xFFFFFF;
    dsp.regs.r[1] = 0xFFFFFF;
    dsp.regs.x = makeReg48(0x111111, 0);
    dsp.setPC(0x100);
    for (int i = 0; i < 20 && dsp.regs.pc != 0x104; ++i) dsp.exec();
    TopOfMemoryResult r;
    r.a = static_cast<uint64_t>(dsp.regs.a);
    r.x = dsp.regs.x;
    r.y = dsp.regs.y;
    r.r0 = dsp.regs.r[0];
    r.r1 = dsp.regs.r[1];
    r.r4 = dsp.regs.r[4];
    r.stored = mem.get(MemArea_X, 0xFFFFFF);
    r.storedAtZero = mem.get(MemArea_X, 0);
    return r;
}

// An area of 2^24 words holds every address: loads and stores at its last word and past it
// (the address wraps to 0) need no range test and give what the interpreter gives.
TEST(JitMemory, AreasOfTheWholeAddressRangeAtTheirLastWord) {
    QuietLog quiet;
    const TopOfMemoryResult ref = runAtTopOfMemory(false);
    const TopOfMemoryResult rec = runAtTopOfMemory(true);
    EXPECT_EQ(ref.r0, 0x000000u);
    EXPECT_EQ(ref.r4, 0x000001u);
    EXPECT_EQ(ref.stored, 0x9ABCDEu);
    EXPECT_EQ(ref.storedAtZero, 0x111111u);
    EXPECT_EQ(rec.a, ref.a);
    EXPECT_EQ(rec.x, ref.x);
    EXPECT_EQ(rec.y, ref.y);
    EXPECT_EQ(rec.r0, ref.r0);
    EXPECT_EQ(rec.r1, ref.r1);
    EXPECT_EQ(rec.r4, ref.r4);
    EXPECT_EQ(rec.stored, ref.stored);
    EXPECT_EQ(rec.storedAtZero, ref.storedAtZero);
}

// XY loads through (Rn)+ on both sides at the edges of the 64K-word areas: the last word, the
// first address outside, the top of the 24-bit range (the increment wraps to 0) and an address
// far outside; as one block of loads, as a host loop of a MAC with the loads, and with a
// modulo R1 against a linear R5.
TEST(JitMemory, PostIncrementedXyLoadsAtTheEdgesOfTheArea) {
    QuietLog quiet;
    constexpr TWord loadXY = 0xF09800;     // move x:(r0)+,x0 y:(r4)+,y0
    constexpr TWord loadAccs = 0xFB9800;   // move x:(r0)+,a y:(r4)+,b
    constexpr TWord loadR1R5 = 0xF0B900;   // move x:(r1)+,x0 y:(r5)+,y0
    constexpr TWord macLoad = 0xF098D2;    // mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0
    const std::vector<std::vector<TWord>> programs = {
        {loadXY, loadAccs, loadXY, loadR1R5, loadR1R5, g_stop},
        // do #3,$102 / mac with the loads / stop
        {0x060380, 0x000102, macLoad, g_stop},
    };
    // the host loop's entry check passes for the first pair (its last loads are at the last
    // word) and fails for the others (one pass at a time in the interpreter)
    const TWord edges[][2] = {{0x00FFFD, 0x00FFFC}, {0x00FFFE, 0x00FFFD}, {0x00FFFD, 0x00FFFE},
                              {0x00FFFF, 0xFFFFFE}, {0xFFFFFF, 0x010000}, {0x7FFFFF, 0x00FFFF}};
    for (size_t p = 0; p < programs.size(); ++p) {
        for (const auto& e : edges) {
            std::stringstream trace;
            trace << "program " << p << std::hex << ", R0 $" << e[0] << ", R4 $" << e[1];
            SCOPED_TRACE(trace.str());
            JitHarness h;
            h.program(0x100, programs[p]);
            h.both([&](Bench& b) {
                b.mem.set(MemArea_X, 0xFFFF, 0x123456);
                b.mem.set(MemArea_Y, 0xFFFF, 0x654321);
                b.mem.set(MemArea_X, 0x0000, 0x400000);
                b.mem.set(MemArea_Y, 0x0000, 0x300000);
                b.dsp.regs.r[0] = e[0];
                b.dsp.regs.r[4] = e[1];
                b.dsp.regs.r[1] = 0x00FFFE;
                b.dsp.regFile.set_m(1, 0x000003);
                b.dsp.regs.r[5] = e[0];
            });
            h.modeChanged();
            h.setPC(0x100);
            ASSERT_TRUE(h.runTo(0x100 + static_cast<TWord>(programs[p].size()) - 1, 20));
        }
    }
}

}  // namespace jit_memory
