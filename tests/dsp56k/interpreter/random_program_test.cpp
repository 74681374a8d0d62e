// The seeded random-program harness: random straight-line programs run deterministically on
// the interpreter, the reference every other engine is compared against.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "dsp56k/core/logging.h"
#include "tests/dsp56k/interpreter/interp_machine.h"
#include "tests/dsp56k/interpreter/random_program.h"

using namespace dsp56k;
using namespace dsp56k::test;

namespace {
// Everything a program can change, in a comparable form.
struct FinalState {
    std::vector<uint64_t> values;
    bool operator==(const FinalState&) const = default;
};

void setUp(InterpMachine& m, const RandomProgram& p) {
    m.loadP(0x100, {});
    TWord a = 0x100;
    for (TWord w : p.words) m.dsp.writePMemory(a++, w);
    loadRandomProgramState(m.dsp.regs, m.memory, p.registers);
}

FinalState capture(InterpMachine& m) {
    FinalState s;
    DspRegs& r = m.dsp.regs;
    auto put = [&](uint64_t v) { s.values.push_back(v); };
    put(m.dsp.getSR());
    put(r.x);
    put(r.y);
    put(asUnsigned(r.a));
    put(asUnsigned(r.b));
    for (int i = 0; i < 8; ++i) {
        put(r.r[i]);
        put(r.n[i]);
        put(r.m[i]);
    }
    put(r.omr);
    put(r.pc);
    put(r.la);
    put(r.lc);
    put(r.sp);
    put(r.sc);
    put(r.sz);
    put(r.vba);
    put(r.ep);
    for (uint64_t e : r.ss) put(e);
    for (TWord i = 0; i < InterpMachine::Words; ++i) {
        put(m.memory.get(MemArea_X, i));
        put(m.memory.get(MemArea_Y, i));
    }
    put(m.dsp.getInstructionCounter());
    return s;
}

FinalState runOnInterpreter(const RandomProgram& p) {
    InterpMachine m;
    setUp(m, p);
    m.run(0x100, p.words.size() + 1);
    return capture(m);
}

// The engines that run the random programs. The interpreter is the reference; the
// recompiler joins this list, and each program's final state on it must equal the
// interpreter's.
struct Engine {
    const char* name;
    std::function<FinalState(const RandomProgram&)> run;
};
const std::vector<Engine>& engines() {
    static const std::vector<Engine> list = {
        {"interpreter", &runOnInterpreter},
    };
    return list;
}

void quietLog(const std::string&) {}
}  // namespace

TEST(RandomPrograms, RunDeterministicallyOnEveryEngine) {
    // out-of-range operands log; the harness does not need the lines
    const LogSink previous = setLogSink(&quietLog);
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        const RandomProgram p = makeRandomProgram(seed, 200);
        EXPECT_EQ(makeRandomProgram(seed, 200).words, p.words) << "seed " << seed;
        const FinalState reference = runOnInterpreter(p);
        // the program ran to its STOP
        InterpMachine m;
        setUp(m, p);
        m.run(0x100, p.words.size() + 1);
        EXPECT_EQ(m.memory.get(MemArea_P, m.dsp.getPC()), g_opStop) << "seed " << seed;
        for (const Engine& e : engines()) EXPECT_TRUE(e.run(p) == reference) << e.name << ", seed " << seed;
    }
    setLogSink(previous);
}

TEST(RandomPrograms, ProgramsUseTheWholeStraightLineInstructionSet) {
    const OpcodeMatcher matcher;
    std::vector<bool> seen(InstructionCount, false);
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        const RandomProgram p = makeRandomProgram(seed, 200);
        for (size_t i = 0; i + 1 < p.words.size(); ++i) {
            Instruction first = InstructionNone, second = InstructionNone;
            ASSERT_TRUE(decodeForResolver(matcher, p.words[i], first, second));
            if (first != InstructionNone) seen[first] = true;
            if (second != InstructionNone) seen[second] = true;
            i += matcher.getOpWordCount(p.words[i]) - 1;
        }
    }
    // every straight-line instruction of the table (the move-only forms aside, which the
    // decoder only knows as parts of parallel words) shows up
    for (uint32_t i = 0; i < ResolveCache; ++i) {
        const Instruction inst = static_cast<Instruction>(i);
        if (isStraightLine(inst)) {
            EXPECT_TRUE(seen[i]) << g_opcodes[i].syntax;
        }
    }
}
