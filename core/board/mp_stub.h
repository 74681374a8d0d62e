// The instrument's panel controller as the board sees it: a register file at 0x60-0x6F
// (LCD control and data, knob A/D multiplexer, switch-row multiplexer and a real-time
// clock), the byte stream of serial channel 1 that carries LCD commands and characters, a
// two-line text model of that stream and the knob mapping.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace mcu {

class KnobMapping;
class LcdController;

class MpStub {
public:
    static constexpr std::uint8_t kFirstRegister = 0x60;
    static constexpr std::uint8_t kLastRegister = 0x6F;
    // Registers of the clock, in the order they are kept in the clock-state file.
    static constexpr std::uint8_t kClockSecond = 0x68;
    static constexpr std::uint8_t kClockMinute = 0x69;
    static constexpr std::uint8_t kClockHour = 0x6A;
    static constexpr std::uint8_t kClockWeekday = 0x6B;
    static constexpr std::uint8_t kClockDay = 0x6C;
    static constexpr std::uint8_t kClockMonth = 0x6D;
    static constexpr std::uint8_t kClockYear = 0x6E;
    static constexpr std::uint8_t kClockControl = 0x6F;
    static constexpr std::size_t kClockBytes = 8;
    // Offset of the clock bytes in a clock-state buffer, and the least buffer that holds them.
    static constexpr std::size_t kClockFileOffset = 4096;
    static constexpr std::size_t kClockFileMinSize = kClockFileOffset + kClockBytes;

    MpStub();
    ~MpStub();
    MpStub(const MpStub&) = delete;
    MpStub& operator=(const MpStub&) = delete;

    std::uint8_t readRegister(std::uint8_t reg);
    void writeRegister(std::uint8_t reg, std::uint8_t value);

    void onSci1Byte(std::uint8_t byte);
    bool popReply(std::uint8_t& out);
    void connectLcd(LcdController* lcd);

    void setSwitch(std::uint8_t row, std::uint8_t column, bool pressed);
    void setKnob(std::uint8_t index, std::uint16_t value);
    void tick(std::uint32_t elapsed);

    void lcdCommand(std::uint8_t value);
    void lcdData(std::uint8_t value);
    void syncToLcd();
    void refreshAdc();
    void refreshSwitches();
    void selectAdcChannel(std::uint8_t channel);
    std::uint16_t getAdcValue() const { return m_adcValue; }

    void setKnobPosition(std::uint8_t knob, std::uint8_t value);
    std::uint8_t getKnobPosition(std::uint8_t knob) const;
    void setKnobMode(int mode);
    int getKnobMode() const;

    void setAutoDetect(bool on);
    void onGpioActivity();
    void enterPanelMpMode();
    void enterGpioMode();

    static bool isLcdRegister(std::uint8_t reg) { return reg >= 0x60 && reg <= 0x62; }
    static bool isAdcRegister(std::uint8_t reg) { return reg >= 0x63 && reg <= 0x65; }
    static bool isSwitchRegister(std::uint8_t reg) { return reg == 0x66 || reg == 0x67; }
    static bool isClockRegister(std::uint8_t reg) { return reg >= 0x68 && reg <= 0x6F; }

    void setClockFromSeconds(std::uint32_t seconds);
    std::uint32_t clockToSeconds() const;
    void loadClock(const std::vector<std::uint8_t>& file);
    void saveClock(std::vector<std::uint8_t>& file) const;
    // The eight clock registers, second to control.
    std::array<std::uint8_t, kClockBytes> clockBytes() const;

    // Read-only views of the stub's state.
    const std::string& line1() const { return m_line1; }
    const std::string& line2() const { return m_line2; }
    std::uint8_t lcdCursor() const { return m_cursor; }
    bool busy() const { return m_busy; }
    bool gpioMode() const { return m_gpioMode; }
    bool autoDetect() const { return m_autoDetect; }
    std::uint8_t adcChannel() const { return m_adcChannel; }
    std::uint16_t knob(std::uint8_t index) const { return index < 32 ? m_knobs[index] : 0; }
    const KnobMapping* knobMapping() const { return m_knobMapping.get(); }
    // Queues a byte for the MCU on serial channel 1.
    void queueReply(std::uint8_t byte) { m_replies.push_back(byte); }

private:
    std::uint8_t& reg(std::uint8_t r) { return m_registers[r - kFirstRegister]; }
    std::uint8_t reg(std::uint8_t r) const { return m_registers[r - kFirstRegister]; }
    void writeClockRegister(std::uint8_t r, std::uint8_t value);

    bool m_rs = false;
    std::uint8_t m_cursor = 0;
    std::string m_line1;
    std::string m_line2;
    std::uint8_t m_adcChannel = 0;
    std::uint16_t m_adcValue = 512;
    std::array<std::uint16_t, 32> m_knobs;
    std::uint8_t m_switchRow = 0;
    std::uint8_t m_lastSwitchBits = 0xFF;
    std::array<std::uint8_t, 8> m_switchRows;
    std::array<std::uint8_t, 16> m_registers;
    LcdController* m_lcd = nullptr;
    std::unique_ptr<KnobMapping> m_knobMapping;
    std::uint32_t m_tickCounter = 0;
    bool m_busy = false;
    int m_lcdByteState = 1;
    std::vector<std::uint8_t> m_replies;
    std::uint32_t m_lastActivity = 0;
    bool m_autoDetect = true;
    bool m_gpioMode = true;
    std::uint32_t m_streamBytes = 0;
    std::uint32_t m_gpioActivities = 0;
};

}  // namespace mcu
