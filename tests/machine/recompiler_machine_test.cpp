// The machine's DSP on the recompiler the link makes, against the interpreter as the
// reference: peripheral registers reached through address registers, the whole machine on
// our test firmware, boot ROM and tone program (frames, MIDI, DSP state), and the stand-alone
// program's offline render of a note, byte for byte. Left out of the sanitizer build.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dsp56k/peripherals/peripherals_56362.h"
#include "machine/dsp_engine.h"
#include "tests/support/dsp_link_fixture.h"
#include "tests/support/scoped_env.h"
#include "tests/support/whole_machine.h"
#ifdef VQ4K_EMULATOR_EXE
#include "apps/emulator/program/program_run.h"
#endif

namespace {

using namespace vq4k_test;
using dsp56k::MemArea_X;

constexpr uint32_t kClock = Dsp56362Wrapper::kMcuClockHz;
constexpr int32_t kToneAmplitude = 0x200000;  // a quarter of full scale

Dsp56362Wrapper::Options engineOptions(DspEngine engine) {
    Dsp56362Wrapper::Options o;
    o.engine = engine;
    o.recompiler = builtInRecompiler();
    o.recompilerStats = builtInRecompilerStats();
    return o;
}

// The SHI's control register (X:$FFFF91) and the word below the peripherals (X:$FFFF7F),
// both through address registers, as our boot ROM reaches the SHI (a56 listing):
std::vector<uint32_t> registerAddressProgram() {
    return {
        0x61F400, 0xFFFF91,  // move #$ffff91,r1     HCSR
        0x62F400, 0xFFFF7F,  // move #$ffff7f,r2     memory
        0x63F400, 0x000100,  // move #$000100,r3     results
        0x44F400, 0x0000A9,  // move #>$a9,x0
        0x446100,            // move x0,x:(r1)
        0x446200,            // move x0,x:(r2)
        0x56E100,            // move x:(r1),a
        0x545B00,            // move a1,x:(r3)+      X:$100
        0x0A6100,            // bclr #0,x:(r1)
        0x57E100,            // move x:(r1),b
        0x555B00,            // move b1,x:(r3)+      X:$101
        0x0A6120,            // bset #0,x:(r1)
        0x0B6123,            // btst #3,x:(r1)
        0x055B39,            // movec sr,x:(r3)+     X:$102 (C = HCSR bit 3)
        0x5EE100,            // move y:(r1),a        Y side: no peripheral here
        0x545B00,            // move a1,x:(r3)+      X:$103
        0x56E200,            // move x:(r2),a
        0x545B00,            // move a1,x:(r3)+      X:$104
        0x0AF080, 0xFF0016,  // here jmp here
    };
}

TEST(RecompilerMachine, PeripheralRegistersThroughAddressRegistersAsInterpreted) {
    const ScopedEnv noSwitch("VQ4K_DSPENGINE", nullptr);  // the engine is chosen here, not by the environment
    struct State {
        std::vector<uint32_t> results;
        uint32_t hcsr, memoryAtHcsr, memoryBelow, pc;
        uint64_t instructions, blocks;
    };
    auto run = [](DspEngine engine) {
        BuiltLink b(registerAddressProgram(), engineOptions(engine));
        EXPECT_TRUE(b.built);
        EXPECT_EQ(b.link->engine(), engine);
        b.release();
        for (int i = 0; i < 4; ++i) b.link->submit(10000, kClock);
        b.link->sync();
        State s;
        for (uint32_t a = 0x100; a < 0x105; ++a) s.results.push_back(b.word(MemArea_X, a));
        s.hcsr = b.px().getShi().getHCSR();
        s.memoryAtHcsr = b.word(MemArea_X, 0xFFFF91);
        s.memoryBelow = b.word(MemArea_X, 0xFFFF7F);
        s.pc = b.dsp().getPC();
        s.instructions = b.dsp().instructions;
        s.blocks = b.link->recompilerStats().blocks;
        return s;
    };
    const State interpreted = run(DspEngine::Interpreter);
    const State compiled = run(DspEngine::Recompiler);
    EXPECT_GT(compiled.blocks, 0u) << "the recompiler ran the program";
    EXPECT_EQ(interpreted.pc, 0xFF0016u);
    EXPECT_EQ(compiled.pc, interpreted.pc);
    EXPECT_EQ(compiled.instructions, interpreted.instructions);
    EXPECT_EQ(compiled.results, interpreted.results);
    EXPECT_EQ(compiled.hcsr, interpreted.hcsr);
    // The SHI took the write; memory under it did not; the word below the peripherals is memory.
    EXPECT_EQ(compiled.hcsr & 0xFF, 0xA9u);
    EXPECT_EQ(compiled.results[0] & 0xFF, 0xA9u);
    EXPECT_EQ(compiled.results[1] & 0xFF, 0xA8u) << "BCLR reached HEN";
    EXPECT_EQ(compiled.results[2] & 1, 1u) << "BTST saw HCSR bit 3";
    EXPECT_EQ(compiled.memoryAtHcsr, 0u);
    EXPECT_EQ(compiled.results[4], 0xA9u);
    EXPECT_EQ(compiled.memoryBelow, 0xA9u);
}

// A boot ROM that writes a routine into P memory with MOVEM, runs it, and writes it again
// with another immediate, three times over (a56 listing): each run must see the words just
// written, on the recompiler too, as the boot ROM's loader relies on.
std::vector<uint32_t> rewritingProgram() {
    return {
        0x63F400, 0x000100,  // move #$000100,r3      results
        0x57F400, 0x000001,  // move #>1,b            version
        0x44F400, 0x56F400,  // move #>$56f400,x0     "move #>imm,a"
        0x45F400, 0x545B00,  // move #>$545b00,x1     "move a1,x:(r3)+"
        0x46F400, 0x0AF080,  // move #>$0af080,y0     "jmp"
        0x47F400, 0xFF0016,  // move #>back,y1
        0x60F400, 0x000200,  // loop move #$000200,r0
        0x000000,            // nop
        0x075884,            // movem x0,p:(r0)+
        0x07588D,            // movem b1,p:(r0)+      the immediate: the version
        0x075885,            // movem x1,p:(r0)+
        0x075886,            // movem y0,p:(r0)+
        0x075887,            // movem y1,p:(r0)+
        0x0AF080, 0x000200,  // jmp $200
        0x56F400, 0x000001,  // back move #>1,a
        0x200018,            // add a,b
        0x56F400, 0x000003,  // move #>3,a
        0x20000D,            // cmp a,b
        0x0AF0AF, 0xFF000C,  // jle loop
        0x0AF080, 0xFF001E,  // done jmp done
    };
}

TEST(RecompilerMachine, RoutinesWrittenIntoPMemoryRunAsWritten) {
    const ScopedEnv noSwitch("VQ4K_DSPENGINE", nullptr);  // the engine is chosen here, not by the environment
    for (DspEngine engine : {DspEngine::Interpreter, DspEngine::Recompiler}) {
        SCOPED_TRACE(dspEngineName(engine));
        BuiltLink b(rewritingProgram(), engineOptions(engine));
        ASSERT_TRUE(b.built);
        b.release();
        for (int i = 0; i < 4; ++i) b.link->submit(10000, kClock);
        b.link->sync();
        EXPECT_EQ(b.dsp().getPC(), 0xFF001Eu);
        EXPECT_EQ(b.word(MemArea_X, 0x100), 1u);
        EXPECT_EQ(b.word(MemArea_X, 0x101), 2u);
        EXPECT_EQ(b.word(MemArea_X, 0x102), 3u);
        EXPECT_EQ(b.word(MemArea_X, 0x103), 0u);
        EXPECT_EQ(b.word(dsp56k::MemArea_P, 0x201), 3u);
        if (engine == DspEngine::Recompiler) {
            EXPECT_GT(b.link->recompilerStats().recreates, 0u) << "the rewritten routine's block was destroyed";
        }
    }
}

// The whole machine: booted, two notes, a knob and a note off, then the MCU reset (the
// firmware resets the DSP and sends the program again) and another note; on each engine.
// (WholeMachineAudio compares the default engine inline and on the DSP thread.)
TEST(RecompilerMachine, TheWholeMachineRunsAsOnTheInterpreter) {
    const ScopedEnv noSwitch("VQ4K_DSPENGINE", nullptr);  // the engine is chosen here, not by the environment
    struct Trace : WholeMachine::EndState {
        bool ready = false, readyAgain = false;
    };
    auto run = [](DspEngine engine) {
        WholeMachine::Setup s;
        s.firmware = VQ4K_TEST_FIRMWARE;
        s.bootRomDir = std::filesystem::path(VQ4K_TEST_BOOT_ROM).parent_path().string();
        s.options.dsp = engineOptions(engine);
        WholeMachine w(s);
        const auto ready = [] { return WholeMachine::lcdLine(1) == WholeMachine::padded("DSP ready"); };
        Trace t;
        EXPECT_EQ(w.dsp()->engine(), engine);
        t.ready = w.runUntil(ready, 3000000);
        w.pushMidi({0x90, 0x45, 0x64});
        w.run(3000000);
        w.pushMidi({0x90, 0x51, 0x40, 0xB0, 0x1C, 0x10});
        w.m->setKnobInput(3, 4, 300);
        w.run(2000000);
        w.pushMidi({0x80, 0x51, 0x00});
        w.run(1000000);
        Dsp56362Wrapper& d = *w.dsp();
        d.sync();
        w.m->reset();
        t.readyAgain = w.runUntil(ready, 3000000);
        w.pushMidi({0x90, 0x3C, 0x50});
        w.run(2000000);
        static_cast<WholeMachine::EndState&>(t) = w.endState();
        return t;
    };
    const Trace interpreted = run(DspEngine::Interpreter);
    ASSERT_TRUE(interpreted.ready);
    ASSERT_TRUE(interpreted.readyAgain);
    const Trace compiled = run(DspEngine::Recompiler);
    EXPECT_TRUE(compiled.ready) << "the boot ROM took the program over the SHI";
    EXPECT_TRUE(compiled.readyAgain) << "and again after the reset";
    expectSameEndState(compiled, interpreted);
    ASSERT_GT(interpreted.frames.size(), 25000u);
    size_t loud = 0;
    for (const WholeMachine::Frame& f : interpreted.frames) loud += std::abs(f.left) > kToneAmplitude / 2 ? 1 : 0;
    EXPECT_GT(loud, 20000u) << "the notes sounded";
}

// The stand-alone program's --render-test of a note: the same WAV file on both engines.
TEST(RecompilerMachine, TheProgramsOfflineRenderIsTheSameFileOnBothEngines) {
#ifndef VQ4K_EMULATOR_EXE
    GTEST_SKIP() << "skipped: the stand-alone program is not part of this build";
#else
    TestImagesFolder folder;
    auto render = [&](const char* engine, const std::string& more = "VQ4K_DSPLINK=off") {
        const std::string name = std::string(engine) + more + ".wav";
        const ProgramResult r =
            runProgram(folder.path(),
                       {"--render-test", name, "--duration", "2", "--quiet-boot", "--render-midi",
                        "0.5:90 45 64;1.5:80 45 00"},
                       {std::string("VQ4K_DSPENGINE=") + engine, more});
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_TRUE(r.has(std::string(", ") + engine + "\n")) << "the link's BUILT line names the engine";
        std::ifstream in(folder.file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string interpreted = render("interpreter");
    const std::string compiled = render("recompiler");
    // The header and at least a second of frames.
    ASSERT_GT(interpreted.size(), 44u + 8u * 48000u);
    EXPECT_EQ(compiled.size(), interpreted.size());
    EXPECT_TRUE(compiled == interpreted) << "the recompiler's frames differ from the interpreter's";
    EXPECT_TRUE(render("recompiler", "VQ4K_DSPLINK=all") == interpreted) << "with the blocks linked";
    // The note is in the file (a square wave of a quarter of full scale: 32-bit samples of $200000 << 8).
    size_t loud = 0;
    for (size_t at = 44; at + 4 <= interpreted.size(); at += 4) {
        const int32_t v = static_cast<int32_t>(static_cast<uint8_t>(interpreted[at]) |
                                               static_cast<uint8_t>(interpreted[at + 1]) << 8 |
                                               static_cast<uint8_t>(interpreted[at + 2]) << 16 |
                                               static_cast<uint32_t>(static_cast<uint8_t>(interpreted[at + 3])) << 24);
        loud += std::abs(v) > (kToneAmplitude << 7) ? 1 : 0;
    }
    EXPECT_GT(loud, 48000u) << "both channels of a second of tone";
#endif
}

}  // namespace
