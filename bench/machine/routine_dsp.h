// One routine of our DSP programs (the filter bank: `bank`) called over and over on a DSP of
// its own, for the benchmarks' host-instruction counts of a program's main loop alone. The
// program runs its start-up and some frames with the tone sounding on the interpreter
// (program_profile.h), in single steps up to the top of its main loop (`loop`) outside any
// loop or interrupt; then its P, X and Y memory and registers are copied to a DSP without
// peripherals (nothing interrupts it, nothing idles), whose PC is a driver of two
// instructions after the program:
//
//   driver  jsr  routine          0BF080 routine
//           jmp  driver           0AF080 driver
//
// and which runs on the engine asked for (the recompiler with the machine's settings). The
// bank then runs on the frame's sample it was left with, with the state it left.
#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "bench/machine/dsp_runs.h"
#include "bench/machine/heavy_dsp.h"
#include "bench/machine/program_profile.h"

namespace vq4k_bench {

class RoutineDsp {
public:
    static constexpr uint32_t kCopiedWords = 0x4000;  // X and Y: our programs' data lies below

    RoutineDsp(const std::map<uint32_t, uint32_t>& program, uint32_t mainLoop, uint32_t routine, DspEngine engine) {
        using namespace dsp56k;
        HeavyDsp h(program, DspEngine::Interpreter);
        startWithTone(h);
        DSP& from = h.dsp();
        uint64_t sp = 1;
        for (int step = 0; step < 100000000 && !(from.getPC() == mainLoop && sp == 0); ++step) {
            from.exec();
            from.getRegisterValue(DspRegSP, sp);
        }
        m_ready = from.getPC() == mainLoop;

        installInterpreter(m_dsp);
        uint32_t end = 0;
        for (const auto& [address, word] : program) {
            m_dsp.writePMemory(address, word);
            end = std::max(end, address + 1);
        }
        m_driver = end + 0x10;
        const uint32_t driver[] = {0x0BF080, routine, 0x0AF080, m_driver};
        for (uint32_t i = 0; i < 4; ++i) m_dsp.writePMemory(m_driver + i, driver[i]);
        for (uint32_t a = 0; a < kCopiedWords; ++a) {
            m_memory.set(MemArea_X, a, h.memory().get(MemArea_X, a));
            m_memory.set(MemArea_Y, a, h.memory().get(MemArea_Y, a));
        }
        const DSP::State s = from.getState();
        for (const auto& [index, value] : s.words)
            if (index != DspRegPC) m_dsp.writeRegisterByIndex(index, value);
        m_dsp.writeRegisterByIndex56(DspRegA, s.a);
        m_dsp.writeRegisterByIndex56(DspRegB, s.b);
        m_dsp.setSR(from.getSR());
        m_dsp.setPC(m_driver);
        if (engine == DspEngine::Recompiler) {
            if (RecompilerFactory make = builtInRecompiler()) m_recompiler = make(m_dsp);
            if (m_recompiler) m_dsp.setEngine(DSP::Engine::Recompiler);
        }
    }
    ~RoutineDsp() { m_recompiler.reset(); }
    RoutineDsp(const RoutineDsp&) = delete;
    RoutineDsp& operator=(const RoutineDsp&) = delete;

    // The program reached its main loop's top and the engine is the one asked for.
    bool ready(DspEngine engine) const { return m_ready && (engine == DspEngine::Interpreter || m_recompiler); }
    uint64_t instructions() const { return m_dsp.instructions; }
    dsp56k::IRecompiler* recompiler() { return m_recompiler.get(); }
    dsp56k::Memory& memory() { return m_memory; }

    // Runs at least n more DSP instructions, in slices of 1024 cycles as the machine's runs.
    void run(uint64_t n) { runInstructions(m_dsp, n); }

private:
    dsp56k::DefaultMemoryValidator m_validator;
    dsp56k::Memory m_memory{m_validator};
    dsp56k::PeripheralsNop m_px, m_py;
    dsp56k::DSP m_dsp{m_memory, &m_px, &m_py};
    std::unique_ptr<dsp56k::IRecompiler> m_recompiler;
    uint32_t m_driver = 0;
    bool m_ready = false;
};

}  // namespace vq4k_bench
