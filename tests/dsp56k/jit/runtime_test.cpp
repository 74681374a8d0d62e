// The recompiler's runtime: a program with a DO loop, a rewrite of its own compiled code and a
// call into the middle of a compiled block, run to a cycle target through the execUntilCycles
// trampoline and compared with the interpreter; the code cache's recompilations; calls from
// generated code into host functions; the scratch-register pool; failures of code generation
// and undecodable words.

#include <gtest/gtest.h>

#include <stdexcept>

#include "dsp56k/core/logging.h"
#include "dsp56k/jit/host_abi.h"
#include "tests/dsp56k/jit/jit_harness.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace jit_runtime {
constexpr TWord g_body = 0x123, g_mid = 0x125, g_stop = 0x122;

// The interpreter steps until its instruction counter equals the recompiled DSP's.

TEST(JitRuntime, ProgramRunsToACycleTargetAsTheInterpreterRunsIt) {
    QuietLog quiet;
    JitHarness h;
    ASSERT_TRUE(h.loadLod(dspFixturePath("jit_runtime")));
    h.setPC(0x100);
    DSP& dsp = h.recompiled().dsp;
    dsp.execUntil(2000);
    ASSERT_EQ(dsp.regs.pc, g_stop);
    ASSERT_GE(dsp.cycles, 2000u);
    catchUp(h);
    EXPECT_EQ(h.differences(), "");
    EXPECT_EQ(JitHarness::invariantViolations(dsp), "");
    EXPECT_FALSE(h.jit().failed()) << h.jit().lastFailure();

    // A of the DO loop, the two passes through body (the second one rewritten) and the call
    // into mid: 5 * 3 + (1+1+2+1) + (2+1+2+1) + (2+1) = 29; B of the nested loops: 3 * (1 + 4 * 2)
    // = 27; the loop with the call: 2 * 2 more in A.
    EXPECT_EQ(acc1(dsp.regs.a), 29u + 4u);
    EXPECT_EQ(acc1(dsp.regs.b), 27u);
    EXPECT_EQ(dsp.regs.r[4], 0x10u);
    EXPECT_EQ(dsp.regs.sp, 0u);
    EXPECT_EQ(dsp.regs.sr & 0x18000, 0u);

    // The rewritten block was compiled again; the call into mid split the block there (here
    // through the link lookup of the calling block, which compiles its target).
    JitBlockChain* chain = h.jit().currentChain();
    ASSERT_NE(chain->blockAt(g_mid), nullptr);
    EXPECT_EQ(chain->blockAt(g_mid)->info.pc, g_mid);
    EXPECT_GE(h.jit().destroyedBlocks(), 2u);
}

TEST(JitRuntime, AJumpIntoACompiledBlockRecreatesItThere) {
    QuietLog quiet;
    JitHarness h([](JitSettings& s) { s.linkBlocks = 0; });
    ASSERT_TRUE(h.loadLod(dspFixturePath("jit_runtime")));
    h.setPC(0x100);
    ASSERT_TRUE(h.runTo(g_stop, 1000));
    EXPECT_EQ(h.jit().recreateCount(g_mid), 1u);
    JitBlockChain* chain = h.jit().currentChain();
    // the block that covered mid is gone; the one compiled for the jump starts there (the word
    // the program rewrote from compiled code is volatile and may keep a block of its own)
    const JitBlockRuntimeData* atBody = chain->blockAt(g_body);
    EXPECT_TRUE(atBody == nullptr || (h.jit().isVolatileP(g_body) && atBody->info.pc + atBody->info.words <= g_mid));
    ASSERT_NE(chain->blockAt(g_mid), nullptr);
    EXPECT_EQ(chain->blockAt(g_mid)->info.pc, g_mid);
}

TEST(JitRuntime, ProgramMatchesTheInterpreterAfterEveryBlock) {
    QuietLog quiet;
    for (uint32_t maxInstructions : {0u, 1u, 2u}) {
        SCOPED_TRACE("block limit " + std::to_string(maxInstructions));
        JitHarness h([&](JitSettings& s) { s.maxInstructionsPerBlock = maxInstructions; });
        ASSERT_TRUE(h.loadLod(dspFixturePath("jit_runtime")));
        h.setPC(0x100);
        EXPECT_TRUE(h.runTo(g_stop, 1000));
    }
}

TEST(JitRuntime, PWriteDestroysTheCoveringBlockAndResetsTheInterpreterSlot) {
    QuietLog quiet;
    JitHarness h;
    // add x0,a; add x0,a; stop
    h.program(0x100, {0x200040, 0x200040, 0x000087});
    h.setPC(0x100);
    ASSERT_TRUE(h.step());
    JitBlockChain* chain = h.jit().currentChain();
    ASSERT_NE(chain->blockAt(0x101), nullptr);
    // a write from outside generated code (DMA, the host)
    h.recompiled().dsp.writePMemory(0x101, 0x200048);
    EXPECT_EQ(chain->blockAt(0x100), nullptr);
    EXPECT_EQ(chain->entry(0x100), &Jit::funcCreate);
    // the same value again changes nothing
    h.setPC(0x100);
    h.reference().dsp.writePMemory(0x101, 0x200048);
    ASSERT_TRUE(h.step());
    const uint64_t destroyed = h.jit().destroyedBlocks();
    h.recompiled().dsp.writePMemory(0x101, 0x200048);
    EXPECT_EQ(h.jit().destroyedBlocks(), destroyed);
}

// ---- calls from generated code ----

uint64_t g_calleeRsp = 0;

// A host function that records its stack pointer and clobbers every volatile register.
using HostFn = void(DSP56K_HOSTCALL*)();
HostFn makeClobberingCallee(asmjit::JitRuntime& rt) {
    asmjit::CodeHolder code;
    code.init(rt.environment());
    x86::Assembler a(&code);
    a.mov(x86::rax, asmjit::imm(reinterpret_cast<uint64_t>(&g_calleeRsp)));
    a.mov(x86::qword_ptr(x86::rax), x86::rsp);
    for (const auto& r : {x86::rax, x86::rcx, x86::rdx, x86::r8, x86::r9, x86::r10, x86::r11})
        a.mov(r, asmjit::imm(0xDEADBEEFDEADBEEFull));
    for (uint32_t i = 0; i < 6; ++i) a.pxor(x86::xmm(i), x86::xmm(i));
    a.ret();
    HostFn fn = nullptr;
    if (rt.add(&fn, &code)) return nullptr;
    return fn;
}

TEST(JitCalls, SeeAnAlignedStackAndKeepTheLiveVolatileRegisters) {
    asmjit::JitRuntime rt;
    const HostFn callee = makeClobberingCallee(rt);
    ASSERT_NE(callee, nullptr);

    for (bool extraPush : {false, true}) {
        SCOPED_TRACE(extraPush ? "with a pushed register" : "nothing pushed");
        HandBuiltBlock t;
        DspRegs& regs = t.bench.dsp.regs;
        for (uint32_t i = 0; i < 8; ++i) regs.r[i] = 0x100 * i;
        regs.n[0] = 0x10;
        regs.n[1] = 0x20;
        auto& a = t.block.asm_();
        // ten DSP registers written: nine in general-purpose registers (rdx, r8, r9, r11 among
        // them), the first one parked in xmm2
        for (uint32_t s : {slot::r(0), slot::r(1), slot::r(2), slot::r(3), slot::r(4), slot::r(5), slot::r(6),
                           slot::r(7), slot::n(0), slot::n(1)}) {
            DspValue v(t.block, s, true, true);
            a.add(v.r32(), 1);
        }
        EXPECT_TRUE(t.block.regs().isParked(slot::r(0)));
        EXPECT_TRUE(t.block.regs().isHostRegUsed(x86::rdx));
        {
            ScratchReg s(t.block);
            EXPECT_EQ(s.r64().id(), x86::r10.id());
            a.mov(s.r32(), 0x1234);
            {
                std::unique_ptr<RegPushGuard> guard;
                if (extraPush) guard = std::make_unique<RegPushGuard>(t.block, x86::rbx);
                t.block.stack().call(reinterpret_cast<const void*>(callee));
            }
            DspValue r7(t.block, slot::r(7), true, true);
            a.add(r7.r32(), s.r32());
        }
        {
            DspValue r0(t.block, slot::r(0), true, true);
            a.add(r0.r32(), 1);
        }
        t.run();
        EXPECT_EQ(g_calleeRsp & 15, 8u) << "the call instruction saw an unaligned stack";
        EXPECT_EQ(regs.r[0], 2u);
        for (uint32_t i = 1; i < 7; ++i) EXPECT_EQ(regs.r[i], 0x100 * i + 1) << "R" << i;
        EXPECT_EQ(regs.r[7], 0x700u + 1 + 0x1234);
        EXPECT_EQ(regs.n[0], 0x11u);
        EXPECT_EQ(regs.n[1], 0x21u);
    }
}

TEST(JitScratch, PoolHandsOutThreeRegistersAndRefusesAFourth) {
    HandBuiltBlock t;
    ScratchReg a(t.block), b(t.block), c(t.block);
    EXPECT_EQ(a.r64().id(), x86::r10.id());
    EXPECT_EQ(b.r64().id(), x86::r14.id());
    EXPECT_EQ(c.r64().id(), x86::r15.id());
    try {
        ScratchReg d(t.block);
        FAIL() << "a fourth scratch register was handed out";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "DSP JIT: no more temporary registers left");
    }
    // a register given back is the next one taken
    b.release();
    ScratchReg e(t.block);
    EXPECT_EQ(e.r64().id(), x86::r14.id());
    // moving passes the register on; the moved-from holder gives nothing back
    ScratchReg f(std::move(e));
    EXPECT_FALSE(e.isAcquired());
    e.release();
    EXPECT_TRUE(t.block.gpPool().isHeld(x86::r14));
}

// ---- failures ----

TEST(JitFailures, AnExceptionInCodeGenerationRollsBackAndTheDspRunsOn) {
    QuietLog quiet;
    const TWord failing = 0x104;
    JitHarness h([&](JitSettings& s) {
        s.beforeInstruction = [&](uint32_t pc) {
            if (pc == failing) throw std::runtime_error("DSP JIT: injected failure");
        };
    });
    // add x0,a (x4) from $100, a branch back (interpreted), stop
    h.program(0x100, {0x200040, 0x200040, 0x200040, 0x200040, 0x200048, 0x200048, 0x000087});
    h.setPC(0x100);
    // every block that would contain the failing instruction fails; its first instruction
    // then runs in the interpreter, and the DSP goes on
    DSP& dsp = h.recompiled().dsp;
    for (int i = 0; i < 20 && dsp.regs.pc != 0x106; ++i) {
        dsp.exec();
        catchUp(h);
        ASSERT_EQ(h.differences(), "");
    }
    EXPECT_EQ(dsp.regs.pc, 0x106u);
    EXPECT_TRUE(h.jit().failed());
    EXPECT_EQ(h.jit().failureCount(), 5u);
    EXPECT_EQ(h.jit().lastFailurePc(), failing);
    EXPECT_EQ(h.jit().lastFailure(), "DSP JIT: injected failure");
    // no cell points to a record without code; the failing blocks left nothing behind
    JitBlockChain* chain = h.jit().currentChain();
    for (TWord a = 0x100; a <= failing; ++a) {
        EXPECT_EQ(chain->blockAt(a), nullptr) << std::hex << a;
        EXPECT_NE(chain->entry(a), nullptr);
    }
    ASSERT_NE(chain->blockAt(0x105), nullptr);
    EXPECT_NE(chain->blockAt(0x105)->code, nullptr);
}

TEST(JitFailures, AnUndecodableWordEndsTheBlockAndCountsAsOneWord) {
    QuietLog quiet;
    // find a word that no row of the table matches
    const OpcodeMatcher matcher;
    TWord bad = 0;
    for (TWord w = 1; w < 0x100000 && !bad; ++w)
        if (!isParallelOpcode(w) && !matcher.findNonParallelOpcodeInfo(w)) bad = w;
    ASSERT_NE(bad, 0u);
    JitHarness h;
    h.program(0x100, {0x200040, 0x200040, bad, 0x200048, 0x000087});
    h.setPC(0x100);
    EXPECT_TRUE(h.runTo(0x104, 20));
    JitBlockChain* chain = h.jit().currentChain();
    ASSERT_NE(chain->blockAt(0x100), nullptr);
    EXPECT_EQ(chain->blockAt(0x100)->info.words, 2u);
    EXPECT_EQ(chain->blockAt(0x100)->info.kind, BlockKindUndecodable);
    ASSERT_NE(chain->blockAt(0x102), nullptr);
    EXPECT_EQ(chain->blockAt(0x102)->info.words, 1u);
}

// The harness's memory invariant after each dispatch looks only at the blocks that changed: a
// word above 24 bits is found where it was written, reported at every look while it stays, and
// gone once it is rewritten, as the look at the whole memory sees it.
TEST(JitHarnessChecks, AWordAbove24BitsIsReportedWhileItStays) {
    Bench b;
    JitHarness::WideWordWatch watch;
    EXPECT_EQ(watch.violations(b.dsp), "");
    TWord* y = b.dsp.memory.base(MemArea_Y);
    y[0x1234] = 0x1000000;
    EXPECT_EQ(watch.violations(b.dsp), "  Y:001234 above 24 bits\n");
    EXPECT_EQ(watch.violations(b.dsp), "  Y:001234 above 24 bits\n");
    EXPECT_EQ(JitHarness::invariantViolations(b.dsp), "  Y:001234 above 24 bits\n");
    y[0x1234] = 0xFFFFFF;
    EXPECT_EQ(watch.violations(b.dsp), "");
    const TWord last = b.dsp.memory.size(MemArea_P) - 1;
    b.dsp.memory.base(MemArea_P)[last] = 0x80000000;
    y[7] = 0x2000000;
    const std::string both = "  P:" + JitHarness::hex6(last) + " above 24 bits\n  Y:000007 above 24 bits\n";
    EXPECT_EQ(watch.violations(b.dsp), both);
    EXPECT_EQ(JitHarness::invariantViolations(b.dsp), both);
}

}  // namespace jit_runtime
