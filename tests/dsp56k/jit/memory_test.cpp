// Memory and peripheral access code: constant and run-time addresses, addresses outside the
// memory, peripheral registers read through a direct pointer or a call, the peripherals run
// before an access when their next event is due, and the external-bus window.

#include <gtest/gtest.h>

#include "dsp56k/core/logging.h"
#include "dsp56k/jit/external_bus.h"
#include "tests/dsp56k/jit/jit_harness.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace {
constexpr TWord g_stop = 0x000087;
// MOVE X:ea,X0 and MOVE X0,X:ea with the absolute address in the extension word
constexpr TWord g_readXabs = 0x44F000, g_writeXabs = 0x447000;
// MOVE X:(R0),X0 and MOVE X0,X:(R0)
constexpr TWord g_readXr0 = 0x44E000, g_writeXr0 = 0x446000;
}  // namespace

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

namespace {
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
}  // namespace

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

namespace {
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
}  // namespace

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
