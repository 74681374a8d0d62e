/*
 * Builds the board and the optional DSP link, then passes firmware loading and byte reads on to
 * the board. The board owns both the link and the slot the recording control is bound to, so the
 * machine lets go of its two pointers into the board before destroying it.
 */
#include "machine/machine.h"

#include <cstdio>

#include "core/h8s/h8s2350_emulator.h"
#include "machine/env_switches.h"
#include "machine/firmware_loader.h"

namespace VQ4400 {

std::unique_ptr<Machine> Machine::create(Options options) {
    std::unique_ptr<Machine> m(new Machine());
    std::printf("[DEBUG] \xF0\x9F\x9A\x80 H8S2350Emulator constructor called\n");
    m->m_board = H8S2350Emulator::create();
    if (machine_env::is("VQ4K_DSP", "off")) {
        std::printf("[DSP56362] left out (VQ4K_DSP=off)\n");
    } else {
        auto link = std::make_unique<Dsp56362Wrapper>(std::move(options.dsp));
        if (link->build(Dsp56362Wrapper::kExtalHz, Dsp56362Wrapper::kSampleRate)) {
            // The plain pointer is taken before release() hands ownership to the board's slot.
            // When build() fails it stays null, which is how dsp() reports a machine without a
            // DSP.
            m->m_dsp = link.get();
            m->m_board->dsp = mcu::BoardOwned<mcu::DspLink>(link.release(), std::default_delete<mcu::DspLink>());
        }
    }
    m->m_record.bindSlot(&m->m_board->cpuRecording);
    std::printf("H8S/2350 Emulator created (%s DSP)\n", m->m_dsp ? "with its" : "without a");
    return m;
}

Machine::~Machine() {
    // The slot lives inside the board, so it is unbound before reset() destroys it.
    m_record.bindSlot(nullptr);
    m_dsp = nullptr;
    m_board.reset();
}

bool Machine::loadFirmwareFile(const std::string& path, std::string* error) {
    return firmware::loadFirmwareFile(*m_board, path, error);
}

bool Machine::loadFirmwareData(const std::vector<uint8_t>& bytes) {
    return firmware::loadFirmwareData(*m_board, bytes);
}

std::vector<uint8_t> Machine::readMemory(uint32_t address, uint32_t count) {
    std::vector<uint8_t> out(count);
    for (uint32_t i = 0; i < count; ++i) out[i] = m_board->readByte(address + i);
    return out;
}

}  // namespace VQ4400
