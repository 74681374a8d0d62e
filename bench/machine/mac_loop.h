// The heavy program's MAC loop on a DSP of its own: a DO loop of 451 MACs, each with two
// parallel moves (a delay-line sample from X through r0, a coefficient from Y through r4),
// between the CLR that loads the first pair and the MACR that ends the sum, run over and
// over. "Modulo": r0 wraps at 452 words (M0 = 451), and the loop starts in the middle of
// the buffer, so that r0 wraps inside the loop, as in a delay line; "linear": M0 = $FFFFFF.
// The coefficients' r4 is linear in both, as in the program. The encodings are the heavy
// program's (a56 listing):
//
//   P:0100 44F400 0001C3  move #>$0001c3,x0        (linear: #>$ffffff)
//   P:0102 04C4A0         movec x0,m0
//   P:0103 000000         nop
//   P:0104 64F400 000400  loop move #$400,r4
//   P:0106 60F400 000464  move #$464,r0
//   P:0108 000000         nop
//   P:0109 F4981B         clr b x:(r0)+,x1 y:(r4)+,y0
//   P:010A 06C381 00010C  do #451,last
//   P:010C F498EA         mac x1,y0,b x:(r0)+,x1 y:(r4)+,y0
//   P:010D 2050EB         last macr x1,y0,b (r0)-
//   P:010E 0AF080 000104  jmp loop
//
// The recompiler is the one the machine makes, with the machine's settings, and the memory
// the machine's DSP has (24-bit areas: the words are read without a range check at the
// block's entry, as there); the run goes
// to its targets in slices of 1024 cycles, as the machine's runs end at the ESAI's slots.
// With the switch VQ4K_BENCHLISTING set, the recompiler keeps the host code of its blocks as
// text (listings()).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/machine/dsp_runs.h"
#include "dsp56k/core/dsp.h"
#include "dsp56k/core/memory.h"
#include "dsp56k/core/memory_validator.h"
#include "dsp56k/core/recompiler_link.h"
#include "dsp56k/interpreter/handler_table.h"
#include "dsp56k/jit/jit.h"
#include "dsp56k/peripherals/peripherals.h"
#include "machine/dsp_engine.h"

namespace vq4k_bench {

class MacLoop {
public:
    static constexpr uint32_t kMacs = 451;          // MACs in the DO loop
    static constexpr uint32_t kPassInstructions = kMacs + 7;  // with the loop around it

    MacLoop(bool modulo, DspEngine engine) {
        dsp56k::installInterpreter(m_dsp);
        const std::vector<uint32_t> program = {
            0x44F400, modulo ? 0x0001C3u : 0xFFFFFFu, 0x04C4A0, 0x000000, 0x64F400, 0x000400, 0x60F400, 0x000464,
            0x000000, 0xF4981B, 0x06C381, 0x00010C, 0xF498EA, 0x2050EB, 0x0AF080, 0x000104};
        uint32_t a = 0x100;
        for (uint32_t w : program) m_dsp.writePMemory(a++, w);
        for (uint32_t i = 0; i < 0x400; ++i) {
            m_memory.set(dsp56k::MemArea_X, 0x400 + i, (i * 0x9E3779u >> 4) & 0x3FFFFF);
            m_memory.set(dsp56k::MemArea_Y, 0x400 + i, (i * 0x7F4A7Cu >> 4) & 0x3FFFFF);
        }
        m_dsp.setPC(0x100);
        if (engine == DspEngine::Recompiler) {
            if (RecompilerFactory make = builtInRecompiler()) m_recompiler = make(m_dsp);
            if (m_recompiler) m_dsp.setEngine(dsp56k::DSP::Engine::Recompiler);
            if (auto* jit = dynamic_cast<dsp56k::Jit*>(m_recompiler.get()))
                jit->setCaptureListings(std::getenv("VQ4K_BENCHLISTING") != nullptr);
        }
    }
    ~MacLoop() { m_recompiler.reset(); }
    MacLoop(const MacLoop&) = delete;
    MacLoop& operator=(const MacLoop&) = delete;

    bool recompiled() const { return m_recompiler != nullptr; }

    // The host code of every compiled block (empty unless VQ4K_BENCHLISTING is set).
    std::string listings() const { return blockListings(m_recompiler.get()); }
    uint64_t instructions() const { return m_dsp.instructions; }

    // Runs at least n more DSP instructions.
    void run(uint64_t n) { runInstructions(m_dsp, n); }

private:
    dsp56k::DefaultMemoryValidator m_validator;
    dsp56k::Memory m_memory{m_validator};
    dsp56k::PeripheralsNop m_px, m_py;
    dsp56k::DSP m_dsp{m_memory, &m_px, &m_py};
    std::unique_ptr<dsp56k::IRecompiler> m_recompiler;
};

}  // namespace vq4k_bench
