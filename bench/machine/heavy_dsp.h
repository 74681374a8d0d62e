// The heavy DSP program of our test images on a DSP of its own: the program's load file put
// into P memory as the boot ROM would leave it, the 56362's peripheral set with the
// board's clocks (EXTAL 3.072 MHz, 48 kHz frames from the DSP's cycle counter), the
// machine's interrupt priorities and its recompiler settings. No MCU drives it, so no note
// sounds; the filter bank runs every frame all the same. For the benchmarks: a profile of
// where the DSP's cycles go (single steps on the interpreter) and host-instruction counts.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "dsp56k/core/dsp.h"
#include "dsp56k/core/memory.h"
#include "dsp56k/core/memory_validator.h"
#include "dsp56k/core/recompiler_link.h"
#include "dsp56k/interpreter/handler_table.h"
#include "dsp56k/peripherals/peripherals.h"
#include "dsp56k/peripherals/peripherals_56362.h"
#include "machine/dsp56362_wrapper.h"
#include "machine/dsp_engine.h"
#include "tests/support/a56_load_file.h"

namespace vq4k_bench {

class HeavyDsp {
public:
    static constexpr uint32_t kExtalHz = 3072000;
    static constexpr uint32_t kFrameRate = 48000;
    static constexpr double kCoreHz = 98304000.0;  // the PLL as the program sets it

    HeavyDsp(const std::map<uint32_t, uint32_t>& program, DspEngine engine) {
        dsp56k::installInterpreter(m_dsp);
        dsp56k::SampleClock& clock = m_px.getSampleClock();
        clock.setExtal(kExtalHz);
        clock.setSampleRate(kFrameRate);
        clock.useCycleCounter();
        m_px.getEsai().txFrameSink = [this](uint64_t& counter, const dsp56k::Audio::TxFrame& f) {
            ++counter;
            ++m_slots;
            if (f.count) m_lastSample = f.entries[0][0];
        };
        m_dsp.setInterruptPriority([this](uint32_t vector) {
            if (vector < 0x10) return dsp56k::DSP::InterruptPriority{3, static_cast<int32_t>(vector / 2)};
            return Dsp56362Wrapper::irqSourcePriority(vector, m_dsp.getIPRC(), m_dsp.getIPRP());
        });
        for (const auto& [address, word] : program) m_dsp.writePMemory(address, word);
        m_dsp.setPC(0);
        if (engine == DspEngine::Recompiler) {
            if (RecompilerFactory make = builtInRecompiler()) m_recompiler = make(m_dsp);
            if (m_recompiler) m_dsp.setEngine(dsp56k::DSP::Engine::Recompiler);
        }
    }
    ~HeavyDsp() {
        m_px.getEsai().terminate();
        m_recompiler.reset();
    }
    HeavyDsp(const HeavyDsp&) = delete;
    HeavyDsp& operator=(const HeavyDsp&) = delete;

    bool recompiled() const { return m_recompiler != nullptr; }
    dsp56k::DSP& dsp() { return m_dsp; }
    dsp56k::Memory& memory() { return m_memory; }
    // ESAI slots sent (two a frame) and the newest left sample.
    uint64_t slots() const { return m_slots; }
    uint32_t lastSample() const { return m_lastSample; }

    // Runs to a cycle target in slices of half a frame, as the machine's runs end at the
    // ESAI's slot events.
    void runCycles(uint64_t cycles) {
        const uint64_t target = m_dsp.getCycles() + cycles;
        while (m_dsp.getCycles() < target) m_dsp.execUntil(std::min(target, m_dsp.getCycles() + 1024));
    }

private:
    dsp56k::DefaultMemoryValidator m_validator;
    dsp56k::Memory m_memory{m_validator};
    dsp56k::Peripherals56362 m_px;
    dsp56k::PeripheralsNop m_py;
    dsp56k::DSP m_dsp{m_memory, &m_px, &m_py};
    std::unique_ptr<dsp56k::IRecompiler> m_recompiler;
    uint64_t m_slots = 0;
    uint32_t m_lastSample = 0;
};

}  // namespace vq4k_bench
