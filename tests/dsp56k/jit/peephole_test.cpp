// The peephole passes: what each rewrites on small host sequences (checked on the node list and,
// where a fault would give a wrong value, by running the code with the passes on and off), and
// over whole DSP programs that the recompiler gives the same results with the passes off as
// with them on (the differential suites run with them on) while the passes make the code
// shorter.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>
#include <functional>
#include <string>

#include <asmjit/x86.h>

#include "dsp56k/jit/peephole.h"
#include "tests/dsp56k/jit/alu_fuzz.h"
#include "tests/dsp56k/jit/host_features.h"
#include "tests/dsp56k/jit/jit_harness.h"
#include "tests/dsp56k/jit/jit_programs.h"

using namespace dsp56k;
using namespace dsp56k::test;
namespace x86 = asmjit::x86;

namespace {
// A builder on its own code holder; text() is the node list, one instruction a line.
struct Code {
    // Members are destroyed in reverse order, so the builder goes first, then the holder, then the
    // runtime whose environment the holder was set up with. Keep them in this order.
    asmjit::JitRuntime runtime;
    asmjit::CodeHolder holder;
    x86::Builder a;

    // The holder needs its environment before a builder can attach to it, so init comes first.
    Code() {
        holder.init(runtime.environment());
        holder.attach(&a);
    }
    // Formats the builder's nodes without assembling them, so a test can take the text before a
    // pass and again after it on the same builder.
    std::string text() const {
        asmjit::String s;
        asmjit::Formatter::formatNodeList(s, asmjit::FormatOptions(), &a);
        return s.data();
    }
    // Assembles the list as a function of one integer argument (System V: edi) returning eax.
    uint32_t run(uint32_t argument) {
        // Until finalize the instructions exist only as nodes; it turns them into machine code in
        // the holder, which runtime.add then copies into executable memory. A pass therefore has
        // to run before this call, and a Code is meant to be run once.
        a.finalize();
        uint32_t (*fn)(uint32_t) = nullptr;
        EXPECT_EQ(runtime.add(&fn, &holder), asmjit::kErrorOk);
        // If the runtime could not add the code, fn is still null. The marker value is returned
        // instead of calling it, and the failed EXPECT_EQ above already reports the error.
        const uint32_t r = fn ? fn(argument) : 0xDEADBEEF;
        if (fn) runtime.release(fn);
        return r;
    }
};

// A plain substring search: "sar" matches that mnemonic with whatever operands, but "mov r10d, 2"
// would also match "mov r10d, 25". Expected lines must be chosen so that no other line of the case
// contains them by accident.
bool contains(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

struct PassCase {
    const char* name;
    std::function<void(x86::Builder&)> emit;
    uint32_t (*pass)(x86::Builder&);
    // The exact return value expected from the pass, so a case also fails when the pass rewrites
    // more than it should. Zero marks a sequence that has to stay as it is.
    uint32_t changes;
    std::vector<std::string> present;  // lines the list holds afterwards
    std::vector<std::string> absent;   // lines it no longer holds
};

// xmm0 saved, saved again after a conditional jump to code placed after the exit that writes
// it (or reads it) and comes back.
void savedAgainWithAJumpToCodeAfterTheExit(x86::Builder& a, bool stubReads) {
    using namespace x86;
    // The first save of xmm0 is needed only if some path reads it before writing it again. The
    // straight path overwrites it from rdx. The path through the stub overwrites it from rax or,
    // with stubReads, reads it first, which makes the first save live.
    const asmjit::Label stub = a.newLabel(), back = a.newLabel();
    a.movq(xmm0, r8);
    a.add(rdx, r11);
    a.jo(stub);
    a.movq(xmm0, rdx);
    a.bind(back);
    a.mov(qword_ptr(rbx, 8), rdx);
    a.ret();
    a.bind(stub);
    if (stubReads)
        a.movq(rax, xmm0);
    else
        a.movq(xmm0, rax);
    // This jump goes backward, since back is bound before the stub. Even if everything counts as
    // live here, the stub's own write of xmm0 ends the need for the earlier value.
    a.jmp(back);
}

const std::vector<PassCase>& passCases() {
    using namespace x86;
    // Built on the first call and then shared, so the returned reference stays valid for the rest
    // of the process.
    static const std::vector<PassCase> cases = {
        {"an add whose flags are overwritten is folded",
         [](Builder& a) {
             // 5 + 3 = 8, so the add can become a mov of 8. A mov sets no flags, which is allowed
             // here because the cmp overwrites them before anything reads them. The first mov
             // stays; this pass is expected to make one change.
             a.mov(r10d, 5);
             a.add(r10d, 3);
             a.cmp(r10d, edx);
         },
         peepholeKnownValues,
         1,
         {"mov r10d, 8"},
         {"add r10d, 3"}},
        {"an add whose flags a jz reads stays",
         [](Builder& a) {
             auto l = a.newLabel();
             // The sum is just as well known as in the case before, but the jz needs the zero flag
             // of the add, and a mov of 8 would leave that flag stale.
             a.mov(r10d, 5);
             a.add(r10d, 3);
             a.jz(l);
             a.bind(l);
         },
         peepholeKnownValues,
         0,
         {"add r10d, 3"},
         {}},
        {"sar of a 32-bit value shifts in its sign",
         [](Builder& a) {
             // 0x80000000 shifted right by 4 with its sign is 0xF8000000, printed as 4160749568.
             // Treating the register as a positive 64-bit value would give 0x08000000. The xor
             // afterwards overwrites the flags, so the sar may go.
             a.mov(r10d, 0x80000000u);
             a.sar(r10d, 4);
             a.xor_(eax, eax);
         },
         peepholeKnownValues,
         1,
         {"mov r10d, 4160749568"},
         {"sar"}},
        {"rorx of a known source",
         [](Builder& a) {
             // Rotating 1 right by 31 is rotating it left by 1, which gives 2. rorx leaves the
             // flags alone, so no later instruction has to overwrite them for this fold.
             a.mov(r14d, 1);
             a.rorx(r10d, r14d, 31);
         },
         peepholeKnownValues,
         1,
         {"mov r10d, 2"},
         {"rorx"}},
        {"a 64-bit shift wraps its count at 64, a 32-bit one at 32",
         [](Builder& a) {
             // The processor masks the count: 65 & 63 = 1 and 33 & 31 = 1, so both shifts turn 1
             // into 2. The second shl overwrites the flags of the first, and the xor those of the
             // second.
             a.mov(r10, 1);
             a.shl(r10, 65);
             a.mov(r11d, 1);
             a.shl(r11d, 33);
             a.xor_(eax, eax);
         },
         peepholeKnownValues,
         2,
         {"mov r10, 2", "mov r11d, 2"},
         {"shl"}},
        {"a write of an 8-bit view forgets the value",
         [](Builder& a) {
             // The byte write makes r10d 0x101, so the add yields 0x102. A pass still believing in
             // 0x100 would fold the add to 0x101.
             a.mov(r10d, 0x100);
             a.mov(r10b, 1);
             a.add(r10d, 1);
             a.xor_(eax, eax);
         },
         peepholeKnownValues,
         0,
         {"add r10d, 1"},
         {}},
        {"a reload of an unchanged parked register is removed",
         [](Builder& a) {
             // Neither r8 nor xmm2 is written between the save and the reload, so r8 still holds
             // the value. The save itself stays, as later code may read xmm2.
             a.movq(xmm2, r8);
             a.mov(rax, rdx);
             a.movq(r8, xmm2);
         },
         peepholeXmmReloads,
         1,
         {"movq xmm2, r8"},
         {"movq r8, xmm2"}},
        {"a reload after the register changed stays",
         [](Builder& a) {
             // Here r8 holds the old value plus 1 when the reload comes, so removing the reload
             // would lose the restored value.
             a.movq(xmm2, r8);
             a.add(r8, 1);
             a.movq(r8, xmm2);
         },
         peepholeXmmReloads,
         0,
         {"movq r8, xmm2"},
         {}},
        {"a 32-bit reload becomes a register move",
         [](Builder& a) {
             // xmm3 mirrors r9, so its low 32 bits are r9d. Both movd and a 32-bit mov clear the
             // upper half of rdx, so the replacement gives the same full register.
             a.movq(xmm3, r9);
             a.movd(edx, xmm3);
         },
         peepholeXmmReloads,
         1,
         {"mov edx, r9d"},
         {"movd edx, xmm3"}},
        {"a label forgets the mirrors",
         [](Builder& a) {
             // Code may arrive at a label from elsewhere with other values in r9 and xmm3. The
             // mirror is dropped at the label itself, even though no jump in this sequence goes to
             // it.
             auto l = a.newLabel();
             a.movq(xmm3, r9);
             a.bind(l);
             a.movq(r9, xmm3);
         },
         peepholeXmmReloads,
         0,
         {"movq r9, xmm3"},
         {}},
        {"an overwritten result is removed",
         [](Builder& a) {
             // The second mov replaces all of rdx without reading it, so the first value cannot
             // reach the store. The store keeps the second mov needed.
             a.mov(rdx, r8);
             a.mov(rdx, r9);
             a.mov(qword_ptr(rbx, 8), rdx);
         },
         peepholeDeadCode,
         1,
         {"mov rdx, r9"},
         {"mov rdx, r8"}},
        {"a call keeps everything",
         [](Builder& a) {
             // The called code may read rdx, so the overwrite after the call does not make the
             // first mov dead.
             a.mov(rdx, r8);
             a.call(rax);
             a.mov(rdx, r9);
         },
         peepholeDeadCode,
         0,
         {"mov rdx, r8"},
         {}},
        {"a memory destination is never removed",
         [](Builder& a) {
             a.mov(qword_ptr(rbx, 8), rax);
             a.mov(rax, 1);
         },
         peepholeDeadCode,
         0,
         {"mov qword ptr [rbx+8], rax"},
         {}},
        {"a byte write keeps the write of the whole register before it",
         [](Builder& a) {
             // setnz writes just the low 8 bits of rdx; the other 56 still come from r8 and are
             // stored by the last mov. A partial write must not count as the end of the old value.
             a.mov(rdx, r8);
             a.setnz(dl);
             a.mov(qword_ptr(rbx, 8), rdx);
         },
         peepholeDeadCode,
         0,
         {"mov rdx, r8", "setnz dl"},
         {}},
        {"an inc does not end the carry of an earlier add",
         [](Builder& a) {
             // inc leaves the carry flag unchanged, so the adc still reads the carry of the add.
             // The xor clears r10, which makes that carry the one reason to keep the add.
             a.add(r10, r11);
             a.inc(rdx);
             a.adc(eax, 0);
             a.xor_(r10d, r10d);
             a.mov(qword_ptr(rbx, 8), rax);
         },
         peepholeDeadCode,
         0,
         {"add r10, r11"},
         {}},
        {"a jump forward takes what is live at its target",
         [](Builder& a) { savedAgainWithAJumpToCodeAfterTheExit(a, false); },
         peepholeDeadCode,
         1,
         {"movq xmm0, rdx", "movq xmm0, rax"},
         {"movq xmm0, r8"}},
        {"a jump forward to code that reads the value keeps it",
         [](Builder& a) { savedAgainWithAJumpToCodeAfterTheExit(a, true); },
         peepholeDeadCode,
         0,
         {"movq xmm0, r8"},
         {}},
        {"a jump back keeps everything",
         [](Builder& a) {
             const asmjit::Label head = a.newLabel();
             // xmm0 is in fact overwritten on both paths, at the loop head and after the loop, so
             // the save is dead. The expected count of zero pins the cautious rule that a backward
             // jump counts as needing everything.
             a.bind(head);
             a.movq(xmm0, r8);
             a.add(rdx, r11);
             a.jno(head);
             a.movq(xmm0, rdx);
             a.ret();
         },
         peepholeDeadCode,
         0,
         {"movq xmm0, r8"},
         {}},
        {"flags nobody reads do not keep a dead result",
         [](Builder& a) {
             // The cmp overwrites the flags of the add and the mov overwrites its sum, so neither
             // output is used. The cmp stays because nothing after it replaces its flags.
             a.add(r10, r11);
             a.cmp(rax, 1);
             a.mov(r10, rax);
         },
         peepholeDeadCode,
         1,
         {"cmp rax, 1"},
         {"add r10, r11"}},
    };
    return cases;
}
}  // namespace

TEST(JitPeephole, PassesRewriteWhatTheyCanProve) {
    for (const PassCase& c : passCases()) {
        SCOPED_TRACE(c.name);
        Code code;
        c.emit(code.a);
        // The pass edits the list in place, so the original text is taken now to be shown if the
        // number of changes is wrong.
        const std::string before = code.text();
        EXPECT_EQ(c.pass(code.a), c.changes) << before;
        const std::string after = code.text();
        for (const auto& line : c.present) EXPECT_TRUE(contains(after, line)) << line << " missing in\n" << after;
        for (const auto& line : c.absent) EXPECT_FALSE(contains(after, line)) << line << " still in\n" << after;
    }
}

// Values known before a loop must not be assumed inside it: the backward jump brings others.
// Also when the label table is full and a jump to one more label cannot record its state.
TEST(JitPeephole, KnownValuesAreForgottenWhereOtherPathsJoin) {
    using namespace x86;
    struct Case {
        const char* name;
        std::function<void(Builder&)> emit;
        uint32_t argument;
        uint32_t expected;
    };
    const Case cases[] = {
        {"a counting loop",
         [](Builder& a) {
             auto loop = a.newLabel();
             // The loop counts 6, 7, 8, 9, 10 and leaves with 10. If 5 were still assumed after
             // the label, the add would become a mov of 6 and the loop would never end.
             a.mov(r10d, 5);
             a.bind(loop);
             a.add(r10d, 1);
             a.cmp(r10d, 10);
             a.jne(loop);
             a.mov(eax, r10d);
             a.ret();
         },
         0, 10},
        {"a loop that shifts a known start value",
         [](Builder& a) {
             auto loop = a.newLabel();
             // Four passes double 1 to 2, 4, 8 and 16. Folding the shift with the start value
             // would write 2 on every pass and return 2.
             a.mov(r10d, 1);
             a.mov(ecx, 4);
             a.bind(loop);
             a.shl(r10d, 1);
             a.sub(ecx, 1);
             a.jnz(loop);
             a.mov(eax, r10d);
             a.ret();
         },
         0, 16},
        {"a jump into a label whose state was recorded before the table filled up",
         [](Builder& a) {
             std::vector<asmjit::Label> pending;
             a.mov(r10d, 1);
             for (int i = 0; i < 32; ++i) {
                 // Argument 1031 fails the first 31 comparisons and matches 1000 + 31, so it jumps
                 // to pending[31] with r10d still 1.
                 pending.push_back(a.newLabel());
                 a.cmp(edi, 1000 + i);
                 a.je(pending.back());  // r10 is 1 on these jumps
             }
             const asmjit::Label extra = a.newLabel();
             a.cmp(edi, 5);
             a.je(extra);  // a 33rd label: no room for its state
             // Falling through reaches the next label with 2 while the jump brings 1, so neither
             // value may be assumed there. The run must return 1 + 3 = 4; folding with the
             // fall-through value would return 5.
             a.mov(r10d, 2);
             a.bind(pending[31]);
             a.add(r10d, 3);
             // Overwrites the flags of the add, so that flags are not what keeps it from being
             // folded and the case really depends on the known value.
             a.cmp(r10d, 0);
             a.mov(eax, r10d);
             a.ret();
             // The jumps need bound targets for the code to assemble. Landing on one of these
             // labels returns 99, which cannot be mistaken for the expected 4.
             for (int i = 0; i < 31; ++i) a.bind(pending[i]);
             a.bind(extra);
             a.mov(eax, 99);
             a.ret();
         },
         1031, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Code plain, folded;
        c.emit(plain.a);
        c.emit(folded.a);
        peepholeAll(folded.a);
        // The unchanged code is checked against the same number, so a mistake in the case itself
        // is told apart from a mistake in the passes.
        EXPECT_EQ(plain.run(c.argument), c.expected);
        EXPECT_EQ(folded.run(c.argument), c.expected) << folded.text();
    }
}

namespace {
// Two recompiled DSPs, one compiling with the passes and one without, run in lockstep: after
// every dispatch their registers, counters and memory must be the same.
class PassTwins {
public:
    PassTwins() {
        for (int i = 0; i < 2; ++i) {
            m_jit[i] = std::make_unique<Jit>(m_bench[i].dsp);
            JitSettings& s = m_jit[i]->settings();
            s.validateCode = 1;
            s.dynamicPeripheralAccess = 1;
            s.bitReverseAgu = 1;
            // The index is the setting: twin 0 compiles without the passes and twin 1 with them.
            // codeBytes, changes and the messages of differences rely on this.
            s.peepholePasses = static_cast<uint8_t>(i);
            m_bench[i].dsp.setEngine(DSP::Engine::Recompiler);
        }
    }

    // Applies the same setup to both twins. setDspMode follows only when f has finished with both,
    // because f may change the status register and the settings.
    void both(const std::function<void(Bench&, JitSettings&)>& f) {
        for (int i = 0; i < 2; ++i) f(m_bench[i], m_jit[i]->settings());
        for (int i = 0; i < 2; ++i) m_jit[i]->setDspMode();
    }

    // Runs until the PC reaches stop or the dispatches are used up; empty when both agree.
    std::string run(TWord stop, uint32_t dispatches) {
        // The twin without the passes leads: its PC is tested against stop and its dispatches are
        // counted.
        DSP& off = m_bench[0].dsp;
        DSP& on = m_bench[1].dsp;
        for (uint32_t d = 0; d < dispatches && off.regs.pc != stop; ++d) {
            // Taken before exec, so that a failure names the address where the diverging dispatch
            // began, not where it ended.
            const TWord pc = off.regs.pc;
            off.exec();
            // One dispatch may execute a different number of instructions in each twin, so
            // whichever is behind runs on until the counts meet. The guard ends the wait if a
            // counter stops advancing; the unequal counts then show up in differences.
            uint32_t guard = 0;
            while (on.instructions < off.instructions && guard++ < 1000000) on.exec();
            guard = 0;
            while (off.instructions < on.instructions && guard++ < 1000000) off.exec();
            std::string diff = differences();
            if (!diff.empty()) {
                char where[64];
                std::snprintf(where, sizeof(where), "after the dispatch at P:%06x\n", pc);
                return where + diff;
            }
        }
        return {};
    }

    uint64_t codeBytes(int passes) const {
        uint64_t bytes = 0;
        m_jit[passes]->forEachBlock([&](JitDspMode, const JitBlockRuntimeData& b) { bytes += b.codeSize; });
        return bytes;
    }
    uint64_t changes() const { return m_jit[1]->peepholeChanges(); }
    bool failed() const { return m_jit[0]->failed() || m_jit[1]->failed(); }

private:
    std::string differences() {
        std::stringstream s;
        DSP& a = m_bench[0].dsp;
        DSP& b = m_bench[1].dsp;
        // Condition codes may still be pending outside SR, so both twins flush them before SR is
        // compared.
        a.flushLazyCcr();
        b.flushLazyCcr();
        const DspRegs& r = a.regs;
        const DspRegs& j = b.regs;
        auto cmp = [&](const std::string& name, uint64_t x, uint64_t y) {
            if (x != y) s << "  " << name << ": without " << std::hex << x << ", with " << y << std::dec << "\n";
        };
        cmp("X", r.x, j.x);
        cmp("Y", r.y, j.y);
        cmp("A", static_cast<uint64_t>(r.a), static_cast<uint64_t>(j.a));
        cmp("B", static_cast<uint64_t>(r.b), static_cast<uint64_t>(j.b));
        for (int i = 0; i < 8; ++i) {
            cmp("R" + std::to_string(i), r.r[i], j.r[i]);
            cmp("N" + std::to_string(i), r.n[i], j.n[i]);
            cmp("M" + std::to_string(i), r.m[i], j.m[i]);
        }
        cmp("SR", r.sr, j.sr);
        cmp("OMR", r.omr, j.omr);
        cmp("PC", r.pc, j.pc);
        cmp("LA", r.la, j.la);
        cmp("LC", r.lc, j.lc);
        cmp("SP", r.sp, j.sp);
        cmp("SC", r.sc, j.sc);
        for (int i = 0; i < 16; ++i) cmp("SS" + std::to_string(i), r.ss[i], j.ss[i]);
        cmp("instructions", a.instructions, b.instructions);
        cmp("cycles", a.cycles, b.cycles);
        // Compares each memory area as a whole and reports just its letter. The letter is picked
        // by the area's enum value, so the string has to follow the numbering of the areas.
        for (EMemArea area : {MemArea_P, MemArea_X, MemArea_Y})
            if (std::memcmp(a.memory.base(area), b.memory.base(area), sizeof(TWord) * a.memory.size(area)))
                s << "  "
                  << "PXY"[area] << " memory differs\n";
        // Compares the number of logged accesses on each side, not their contents.
        if (m_bench[0].px.log.size() != m_bench[1].px.log.size() ||
            m_bench[0].py.log.size() != m_bench[1].py.log.size())
            s << "  peripheral accesses differ\n";
        return s.str();
    }

    // The benches are declared before the recompilers that are built on their DSPs, so the
    // recompilers are destroyed first.
    Bench m_bench[2];
    std::unique_ptr<Jit> m_jit[2];
};

struct CodeSizes {
    uint64_t without = 0, with = 0, changes = 0;
    void add(const PassTwins& t) {
        without += t.codeBytes(0);
        with += t.codeBytes(1);
        changes += t.changes();
    }
    void print(const char* what) const {
        // The percentage is relative to the size without the passes: 1000 bytes against 900 prints
        // 10.0% less. With no code at all it prints 0.0 and avoids dividing by zero.
        std::printf(
            "[PEEPHOLE] %s: %llu bytes of code without the passes, %llu with them (%.1f%% less, %llu "
            "instructions changed or removed)\n",
            what, static_cast<unsigned long long>(without), static_cast<unsigned long long>(with),
            without ? 100.0 * (static_cast<double>(without) - static_cast<double>(with)) / static_cast<double>(without)
                    : 0.0,
            static_cast<unsigned long long>(changes));
    }
};

}  // namespace

// The harness's random programs (every translated instruction) in several modes, long blocks and
// one instruction per block.
TEST(JitPeephole, RandomProgramsGiveTheSameResultsWithAndWithoutThePasses) {
    QuietLog quiet;
    CodeSizes sizes;
    const uint32_t modes[] = {0, SR_S0, SR_S1, SR_SM, SR_SM | SR_S1 | SR_RM, SR_SA};
    for (uint32_t sr : modes) {
        for (uint32_t limit : {0u, 1u}) {
            for (uint64_t seed = 1; seed <= 8; ++seed) {
                SCOPED_TRACE("SR " + std::to_string(sr) + ", limit " + std::to_string(limit) + ", seed " +
                             std::to_string(seed));
                const RandomProgram p = makeJitProgram(seed, 200, ProgramMix::Translated);
                // New twins for each program, so no compiled code, registers or memory carry over
                // from the previous seed.
                PassTwins t;
                t.both([&](Bench& b, JitSettings& s) {
                    s.maxInstructionsPerBlock = limit;
                    TWord a = 0x100;
                    for (TWord w : p.words) b.dsp.writePMemory(a++, w);
                    loadProgramState(b, p.registers);
                    b.dsp.setSR(0x000300 | sr);
                    b.dsp.setPC(0x100);
                });
                // Stops at the address of the last program word: 200 words from 0x100 would end at
                // 0x1C7. The limit of four dispatches per word also bounds a program that never
                // gets there.
                const std::string d =
                    t.run(static_cast<TWord>(0x100 + p.words.size() - 1), static_cast<uint32_t>(p.words.size() * 4));
                EXPECT_TRUE(d.empty()) << d;
                EXPECT_FALSE(t.failed());
                sizes.add(t);
            }
        }
    }
    sizes.print("random programs");
    // Without this check the comparison could pass simply because the passes did nothing.
    EXPECT_GT(sizes.changes, 0u);
    EXPECT_LT(sizes.with, sizes.without);
}

// The data-ALU fuzzer's programs in every one of its variants.
TEST(JitPeephole, AluFuzzProgramsGiveTheSameResultsWithAndWithoutThePasses) {
    QuietLog quiet;
    CodeSizes sizes;
    const auto& variants = aluFuzzVariants();
    // The seed modulo the number of variants picks the variant, so a range of four times that
    // number runs each one with four different seeds.
    for (uint64_t seed = 1; seed <= 4 * variants.size(); ++seed) {
        const AluFuzzVariant& v = variants[seed % variants.size()];
        SCOPED_TRACE(std::string(v.name) + ", seed " + std::to_string(seed));
        const AluProgram p = makeAluProgram(seed, 64, v);
        // Declared before the twins, so the choice of host features is in force while they are
        // built, compile and run, and ends after they are destroyed.
        const HostFeaturesScope features(v.hideBmi);
        PassTwins t;
        t.both([&](Bench& b, JitSettings& s) {
            s.maxInstructionsPerBlock = v.maxInstructionsPerBlock;
            s.compileWithoutMode = v.withoutMode;
            TWord a = 0x100;
            for (TWord w : p.words) b.dsp.writePMemory(a++, w);
            DspRegs& r = b.dsp.regs;
            r.a = p.a;
            r.b = p.b;
            r.x = p.x;
            r.y = p.y;
            for (int i = 0; i < 8; ++i) {
                r.r[i] = p.r[i];
                r.n[i] = p.n[i];
            }
            for (TWord i = 0; i < 0x2000; ++i) {
                // Spreads the address over 24 bits; address 1 gives X 0x9E3779 and Y 0xC46D23. The
                // XOR makes Y differ from X at every address, so a mix-up of the two memories
                // shows in the results.
                const TWord x = (i * 0x9E3779u + (i >> 3) * 0x800001u) & g_mask24;
                b.mem.set(MemArea_X, i, x);
                b.mem.set(MemArea_Y, i, x ^ 0x5A5A5A);
            }
            b.dsp.setSR(0x000300 | p.srModes);
            b.dsp.setPC(0x100);
        });
        const std::string d =
            t.run(static_cast<TWord>(0x100 + p.words.size() - 1), static_cast<uint32_t>(p.words.size() * 4 + 16));
        EXPECT_TRUE(d.empty()) << d;
        EXPECT_FALSE(t.failed());
        sizes.add(t);
    }
    sizes.print("data-ALU programs");
    EXPECT_LT(sizes.with, sizes.without);
}

// DO loops (the loop test jumps back inside the block), a FIR with MACs and a loop of moves,
// run for many passes.
TEST(JitPeephole, LoopProgramsGiveTheSameResultsWithAndWithoutThePasses) {
    QuietLog quiet;
    CodeSizes sizes;
    const std::vector<std::vector<TWord>> programs = {
        // move #0,r0 / move #0,r4 / clr a / do #32,$109 / add x0,a x:(r0)+,x0 y:(r4)+,y0 / add y0,a /
        // sub x0,a / tfr a,b / jmp $100
        {0x300000, 0x340000, 0x200013, 0x062080, 0x000108, 0xF09840, 0x200050, 0x200044, 0x200009, 0x0AF080, 0x000100},
        // move #0,r0 / move #0,r4 / clr a x:(r0)+,x0 y:(r4)+,y0 / do #7,$105 / mac x0,y0,a x:(r0)+,x0 y:(r4)+,y0 /
        // macr x0,y0,a / jmp $100
        {0x300000, 0x340000, 0xF09813, 0x060780, 0x000105, 0xF098D2, 0x2000D3, 0x0C0100},
        // moves through r0-r5 in a DO loop, BCHG on memory
        {0x300000, 0x340000, 0x310000, 0x350000, 0x320000, 0x330000, 0x062080, 0x00010F, 0x44D800, 0x4C5C00, 0x48D900,
         0x485D00, 0x0B6203, 0x0212D5, 0xF09800, 0x181B00, 0x0AF080, 0x000100},
    };
    for (size_t i = 0; i < programs.size(); ++i) {
        SCOPED_TRACE("loop program " + std::to_string(i));
        PassTwins t;
        t.both([&](Bench& b, JitSettings&) {
            TWord a = 0x100;
            for (TWord w : programs[i]) b.dsp.writePMemory(a++, w);
            for (TWord k = 0; k < 0x100; ++k) {
                // The mask keeps the data below 0x400000, positive as signed 24-bit words: address
                // 2 gives 0x13C6EF2, masked to 0x3C6EF2.
                b.mem.set(MemArea_X, k, (k * 0x9E3779u) & 0x3FFFFF);
                b.mem.set(MemArea_Y, k, (k * 0x7F4A7Cu) & 0x3FFFFF);
            }
            b.dsp.setPC(0x100);
        });
        // The programs end with a jump back to 0x100, so the stop address is one they are not
        // meant to reach and the 2000 dispatches set the length of the run.
        const std::string d = t.run(0xFFFFFF, 2000);
        EXPECT_TRUE(d.empty()) << d;
        EXPECT_FALSE(t.failed());
        sizes.add(t);
    }
    // The sizes are printed for information here; the test itself asserts equal results and no
    // failed compilation.
    sizes.print("loop programs");
}
