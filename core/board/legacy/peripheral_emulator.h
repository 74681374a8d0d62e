// A second, self-contained model of the MCU's on-chip peripherals and of the panel's LED and
// button matrices, with its own register copies, serial byte queues, host callbacks and
// status reports. Nothing in the machine creates one; a machine that is given one through
// attachPeripheralEmulator advances it from its peripheral tick (and ticks every
// instruction while one is attached). No interrupt of this model reaches the CPU.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>

namespace mcu {

// Keeps two separate sets of state: raw registers, reached by index through the read and write
// methods, and channel settings, reached through tpuChannel and adcChannel. The tick obeys the
// channel settings, so writing a TPU or A/D register does not enable a channel. Bytes, pin levels
// and button states enter through the setters, and the host learns of events through callbacks or
// by polling.
class H8S2350PeripheralEmulator {
public:
    static constexpr uint8_t kTpuUnits = 6;
    static constexpr uint8_t kTpuChannels = 6;
    static constexpr uint8_t kSciUnits = 2;
    static constexpr uint8_t kAdcChannels = 8;
    static constexpr uint8_t kPorts = 8;

    // Settings that tickTpuChannel reads. A default channel is disabled and in mode 0, so it does
    // not count until the host changes both fields through tpuChannel.
    struct TpuChannel {
        bool enabled = false;
        uint8_t mode = 0;
        uint16_t compare = 0;
        uint8_t unused[9] = {};
        bool interruptEnable = false;
        uint8_t unused2[2] = {};
    };
    // The host sets start and interruptEnable through adcChannel; tickAdcChannel and
    // startAdcConversion manage busy and interruptPending.
    struct AdcChannel {
        bool start = false;
        uint16_t value = 0;  // 10 bits; initialize sets 512
        bool busy = false;
        bool interruptEnable = false;
        bool interruptPending = false;
    };

    H8S2350PeripheralEmulator();

    bool initialize(uint32_t clockHz);
    void reset();

    uint16_t readTpuRegister(uint8_t unit, uint8_t reg) const;
    void writeTpuRegister(uint8_t unit, uint8_t reg, uint16_t value);
    uint8_t readSciRegister(uint8_t unit, uint8_t reg) const;
    void writeSciRegister(uint8_t unit, uint8_t reg, uint8_t value);
    void receiveMidiByte(uint8_t unit, uint8_t byte);
    uint8_t takeMidiTxByte(uint8_t unit, uint64_t cycle);
    uint8_t readAdcRegister(uint8_t reg) const;
    void writeAdcRegister(uint8_t reg, uint8_t value);
    void setAdcChannel(uint8_t channel, uint16_t value);
    uint16_t getAdcChannel(uint8_t channel) const;
    void startAdcConversion(uint8_t channel);
    uint16_t readDacRegister(uint8_t reg) const;
    void writeDacRegister(uint8_t reg, uint16_t value);
    uint8_t readGpioRegister(uint8_t port, uint8_t reg) const;
    void writeGpioRegister(uint8_t port, uint8_t reg, uint8_t value);
    void setGpioPin(uint8_t port, uint8_t pin, bool level);
    bool getGpioPin(uint8_t port, uint8_t pin) const;
    void setLed(uint8_t row, uint8_t column, bool on);
    bool getLed(uint8_t row, uint8_t column) const;
    void setButton(uint8_t row, uint8_t column, bool pressed);
    bool getButton(uint8_t row, uint8_t column) const;

    // Replaces both MIDI callbacks at once; an empty function switches that notification off.
    // Every callback of this class runs inside the call that causes it, after the state has been
    // updated.
    void setMidiCallbacks(std::function<void(uint8_t)> received, std::function<void(uint8_t, uint64_t)> transmitted);
    void setDacCallback(std::function<void(uint16_t)> cb) { m_dacCallback = std::move(cb); }
    void setButtonCallback(std::function<void(uint8_t, uint8_t, bool)> cb) { m_buttonCallback = std::move(cb); }
    void setAdcCallback(std::function<void(uint8_t, uint16_t)> cb) { m_adcCallback = std::move(cb); }

    // The machine's tick: cycle counter, TPU step, A/D step.
    void tick(uint32_t cycles);
    void tickAdc();
    void tickTpuChannel(uint8_t unit, uint8_t channel, uint32_t cycles);
    void tickAdcChannel(uint8_t channel);

    void printTpuStatus() const;
    void printSciStatus() const;
    void printAdcStatus() const;
    void printDacStatus() const;
    void printGpioStatus() const;
    void printLedMatrix() const;
    void printButtonMatrix() const;

    // Indices wrap here instead of being rejected: unit 7 selects unit 1. The reference is
    // writable and stays valid for the life of the object.
    TpuChannel& tpuChannel(uint8_t unit, uint8_t channel) {
        return m_tpuChannels[unit % kTpuUnits][channel % kTpuChannels];
    }
    AdcChannel& adcChannel(uint8_t channel) { return m_adcChannels[channel % kAdcChannels]; }
    size_t transmitQueued(uint8_t unit) const { return unit < kSciUnits ? m_txQueue[unit].size() : 0; }
    size_t receiveQueued(uint8_t unit) const { return unit < kSciUnits ? m_rxQueue[unit].size() : 0; }
    uint32_t cycles() const { return m_cycles; }
    uint32_t clockHz() const { return m_clockHz; }
    uint16_t dacOutput() const { return m_dacOutput; }
    void setVerbose(bool on) { m_verbose = on; }

private:
    // The hidden this pointer counts as argument 1, so the format string is argument 2 and the
    // variadic values begin at 3. The attribute lets the compiler check each call's arguments
    // against its format.
    void log(const char* fmt, ...) const __attribute__((format(printf, 2, 3)));
    void zeroGroups();
    void clearMatrices();

    // Index 2 is the unit's counter, which the tick changes; the other entries change only through
    // writes and clearing.
    uint16_t m_tpu[kTpuUnits][8] = {};
    TpuChannel m_tpuChannels[kTpuUnits][kTpuChannels];
    uint8_t m_sci[kSciUnits][7] = {};
    std::deque<uint8_t> m_rxQueue[kSciUnits];
    // Filled by writes to SCI register 3, and drained by takeMidiTxByte or emptied by reset.
    std::deque<uint8_t> m_txQueue[kSciUnits];
    uint8_t m_adc[4] = {};
    AdcChannel m_adcChannels[kAdcChannels];
    uint16_t m_dac[2] = {};
    // The last value written to either DAC register, whichever index was used.
    uint16_t m_dacOutput = 0;
    uint8_t m_gpio[kPorts][6] = {};
    uint8_t m_leds[8][8] = {};
    uint8_t m_buttons[8][8] = {};
    std::function<void(uint8_t)> m_midiReceived;
    std::function<void(uint8_t, uint64_t)> m_midiTransmitted;
    std::function<void(uint16_t)> m_dacCallback;
    std::function<void(uint8_t, uint8_t, bool)> m_buttonCallback;
    std::function<void(uint8_t, uint16_t)> m_adcCallback;
    uint32_t m_clockHz = 20000000;
    // Wraps modulo 2^32, which at 20,000,000 cycles per second happens after about 215 seconds;
    // compare readings by unsigned subtraction.
    uint32_t m_cycles = 0;
    bool m_verbose = false;
};

}  // namespace mcu
