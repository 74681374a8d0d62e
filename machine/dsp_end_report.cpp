// The DSP link's end report, printed when the link is destroyed: frames, time and SHI
// words, the IRQB phase histogram (VQ4K_FSPHASELOG), the non-zero transmit words per slot
// and line, and with VQ4K_DSPDIS=1 the DSP's end state with disassembly around the PC, at
// the addresses of VQ4K_DSPDISAT, the first Y words and the vector table.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dsp56k/core/disassembler.h"
#include "dsp56k/peripherals/peripherals_56362.h"
#include "machine/dsp56362_wrapper.h"
#include "machine/env_switches.h"

namespace {

// This limit counts instructions, whereas kWordsBeforePc below counts memory words.
constexpr uint32_t kLinesAroundPc = 40;
constexpr uint32_t kWordsBeforePc = 48;
constexpr uint32_t kDefaultDisassemblyCount = 32;

}  // namespace

void Dsp56362Wrapper::endReport() {
    const Counters c = counters();
    std::printf("[DSP56362] end: %" PRIu64 " ESAI TX frames over %.3f s of MCU time, SHI words in %" PRIu64
                ", RX overruns %" PRIu64 "\n",
                c.framesProduced, mcuSeconds(c.totalMcuCycles), c.wordsReceived, c.rxOverruns);
    if (engineFailed())
        std::printf("[DSP56362] end: the DSP was stopped by an error of the %s: %s\n", dspEngineName(m_engine),
                    engineFailure().c_str());
    if (machine_env::beginsWith("VQ4K_FSPHASELOG", '1')) {
        std::printf(
            "[DSP56362] IRQB edge position in the ESAI frame (DSP cycles after the TX frame, 64-cycle buckets):");
        // Each bucket is printed under its lowest cycle: index 3 appears as 192 and covers 192 to
        // 255. Empty buckets are left out.
        for (uint32_t i = 0; i < m_diagLink.irqbPhaseHistogram.size(); ++i)
            if (m_diagLink.irqbPhaseHistogram[i]) std::printf(" %u:%" PRIu64, i * 64, m_diagLink.irqbPhaseHistogram[i]);
        std::printf("\n");
    }
    std::printf("[DSP56362] non-zero TX words per line, slot0/slot1:");
    // These are the tallies onEsaiTxFrame keeps for the first two slots, so words in later slots
    // do not show up here.
    for (int j = 0; j < 6; ++j)
        std::printf(" TX%d %" PRIu64 "/%" PRIu64, j, m_txWordCounts[0][j], m_txWordCounts[1][j]);
    std::printf("\n");
    if (machine_env::beginsWith("VQ4K_DSPDIS", '1')) endStateDisassembly();
}

void Dsp56362Wrapper::endStateDisassembly() {
    dsp56k::Disassembler dis(m_dsp->getOpcodeMatcher());
    m_px->setSymbols(dis);
    const uint32_t pSize = m_memory->size(dsp56k::MemArea_P);
    // An address beyond the end of program memory reads as 0, so a listing may run past the end
    // without an access out of range.
    auto p = [&](uint32_t a) { return a < pSize ? m_memory->get(dsp56k::MemArea_P, a) : 0u; };
    // One line; the words the instruction takes (at least 1).
    auto line = [&](uint32_t a) {
        std::string text;
        // The following word is fetched because an instruction may take two; the mask wraps the
        // address after 0xFFFFFF to 0.
        const uint32_t op = p(a), next = p((a + 1) & 0xFFFFFF);
        const uint32_t length = dis.disassemble(text, op, next, a);
        std::printf("[DSP-DIS] P:%06X %06X %s\n", a, op, text.c_str());
        // A length of 0 is raised to 1, or run would print the same address until its count was
        // used up.
        return length ? length : 1;
    };
    auto run = [&](uint32_t from, uint32_t count) {
        uint32_t a = from;
        // The count is in instructions, not words: after a two-word instruction at 0x100 the next
        // line is for 0x102.
        for (uint32_t i = 0; i < count; ++i) a = (a + line(a)) & 0xFFFFFF;
    };

    const uint32_t pc = m_dsp->getPC();
    std::printf("[DSP56362] end state: PC=%06X SR=%06X OMR=%06X IPRC=%06X IPRP=%06X\n", pc, m_dsp->getSR(),
                m_dsp->getRegs().omr, diagRead('X', 0xFFFFFF), diagRead('X', 0xFFFFFE));
    // With the PC at 0x100 the listing starts at 0xD0; with the PC at 0x20 it starts at 0, where
    // the unsigned subtraction would wrap. The start may fall on the second word of an
    // instruction, so the first lines can be decoded out of step.
    run(pc > kWordsBeforePc ? pc - kWordsBeforePc : 0, kLinesAroundPc);

    // "100:8" lists eight instructions from 0x100 and "100" lists the default 32. The address is
    // hexadecimal and the count decimal.
    for (const std::string& entry : commaList(machine_env::value("VQ4K_DSPDISAT"))) {
        if (entry.empty()) continue;
        char* rest = nullptr;
        const uint32_t address = static_cast<uint32_t>(std::strtoul(entry.c_str(), &rest, 16)) & 0xFFFFFF;
        uint32_t count = kDefaultDisassemblyCount;
        if (rest && *rest == ':') count = static_cast<uint32_t>(std::strtoul(rest + 1, nullptr, 10));
        run(address, count);
    }

    std::printf("[DSP-Y] Y:$00-$1F:");
    for (uint32_t a = 0; a < 0x20; ++a) std::printf(" %06X", m_memory->get(dsp56k::MemArea_Y, a));
    std::printf("\n");
    // Each vector has two words, so the step is fixed at 2 whatever length the disassembler
    // reports. The loop shows 32 vectors, the last at 0x3E, with both words raw beside the text in
    // case the second is an instruction of its own.
    for (uint32_t a = 0; a < 0x40; a += 2) {
        std::string text;
        dis.disassemble(text, p(a), p(a + 1), a);
        std::printf("[DSP-VEC] P:%06X %06X %06X %s\n", a, p(a), p(a + 1), text.c_str());
    }
}
