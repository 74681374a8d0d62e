/*
 * Turns a selected multiplexer input into a channel number and asks the reader callback for its
 * value.
 */
#include "core/board/panel_adc.h"

#include <cstdio>

namespace mcu {

void PanelAdc::setAdsel(std::uint8_t value) {
    m_adsel = value & 7;
    if (m_verbose) std::printf("[Panel ADC] ADSEL = %u (channel %u)\n", m_adsel, m_adsel);
}

void PanelAdc::settle() const {
    if (m_verbose) std::printf("[Panel ADC] Settle time processed for ADSEL=%u\n", m_adsel);
}

std::uint16_t PanelAdc::readChannel(std::uint8_t channel) {
    if (!m_reader) return kNoValue;
    const auto vr = static_cast<VQ4400::VR>(channel);
    const std::uint16_t value = m_reader(vr);
    if (m_verbose && channel < 32) std::printf("[Panel ADC] %s = %u (0x%X)\n", VQ4400::vrName(vr), value, value);
    // Limits the reader's answer to 12 bits, so 0x1234 becomes 0x234; the log above shows it
    // unmasked.
    return value & 0xFFF;
}

std::uint8_t PanelAdc::channelOf(std::uint8_t group, std::uint8_t input) {
    // Groups count from 1 here: group 2, input 3 gives 8 + 3 = 11.
    const int channel = (group - 1) * 8 + input;
    return (channel < 0 || channel > 31) ? 0 : static_cast<std::uint8_t>(channel);
}

}  // namespace mcu
