// The knob multiplexer in front of the A/D converter: 4 groups of 8 channels, the input of
// every group selected by a 3-bit ADSEL; each channel's value is asked of a reader callback.
#pragma once

#include "core/shared/panel_enums.h"

#include <cstdint>
#include <functional>

namespace mcu {

class PanelAdc {
public:
    using Reader = std::function<std::uint16_t(VQ4400::VR)>;

    // Answer of a channel while no reader is installed.
    static constexpr std::uint16_t kNoValue = 2048;

    PanelAdc() = default;

    void setReader(Reader reader) { m_reader = std::move(reader); }
    void setVerbose(bool on) { m_verbose = on; }
    bool verbose() const { return m_verbose; }

    void setAdsel(std::uint8_t value);
    std::uint8_t adsel() const { return m_adsel; }
    void settle() const;
    std::uint16_t readGroup0() { return readChannel(static_cast<std::uint8_t>(m_adsel + 0)); }
    std::uint16_t readGroup1() { return readChannel(static_cast<std::uint8_t>(m_adsel + 8)); }
    std::uint16_t readGroup2() { return readChannel(static_cast<std::uint8_t>(m_adsel + 16)); }
    std::uint16_t readGroup3() { return readChannel(static_cast<std::uint8_t>(m_adsel + 24)); }
    std::uint16_t readChannel(std::uint8_t channel);
    // Group 1..4 and input 0..7 to the channel number; 0 for anything outside 0..31.
    static std::uint8_t channelOf(std::uint8_t group, std::uint8_t input);

private:
    std::uint8_t m_adsel = 0;
    Reader m_reader;
    bool m_verbose = false;
};

}  // namespace mcu
