// The second peripheral model: registers, queues, matrices, its tick and its reports, and the
// machine's attachment of one.
#include "core/board/legacy/peripheral_emulator.h"

#include <cstdarg>
#include <cstdio>

#include "core/h8s/h8s2350_emulator.h"

using namespace mcu;

H8S2350PeripheralEmulator::H8S2350PeripheralEmulator() = default;

void H8S2350PeripheralEmulator::log(const char* fmt, ...) const {
    if (!m_verbose) return;
    std::printf("[Peripheral] ");
    va_list ap;
    va_start(ap, fmt);
    std::vprintf(fmt, ap);
    va_end(ap);
    std::printf("\n");
}

// Clears the register arrays only. Channel settings, serial queues, both matrices and the separate
// DAC output value are left to the callers, initialize and reset, which each treat them
// differently.
void H8S2350PeripheralEmulator::zeroGroups() {
    for (auto& u : m_tpu)
        for (auto& r : u) r = 0;
    for (auto& u : m_sci)
        for (auto& r : u) r = 0;
    for (auto& r : m_adc) r = 0;
    m_dac[0] = m_dac[1] = 0;
    for (auto& p : m_gpio)
        for (auto& r : p) r = 0;
}

void H8S2350PeripheralEmulator::clearMatrices() {
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) m_leds[r][c] = m_buttons[r][c] = 0;
}

// Restores the TPU and A/D channel settings to their defaults, which reset does not do. It leaves
// the serial queues, the cycle counter and the callbacks as they are, so a full restart of a used
// model needs reset as well. The result is true on every path.
bool H8S2350PeripheralEmulator::initialize(uint32_t clockHz) {
    m_clockHz = clockHz;
    log("Initializing H8S2350 Peripheral Emulator...");
    log("Clock frequency: %u Hz", clockHz);
    log("Initializing TPU units...");
    for (auto& u : m_tpuChannels)
        for (auto& c : u) c = TpuChannel{};
    log("Initializing SCI units...");
    log("Initializing ADC...");
    // 512 is the middle of the 10-bit range 0 to 1023, so each input starts centred, with its
    // start, busy and interrupt flags off.
    for (auto& c : m_adcChannels) c = AdcChannel{false, 512, false, false, false};
    log("Initializing DAC...");
    m_dacOutput = 0;
    log("Initializing GPIO ports...");
    zeroGroups();  // the registers of the TPU, SCI, ADC, DAC and GPIO groups
    log("Initializing LED and Button matrices...");
    clearMatrices();
    log("Peripheral Emulator initialized successfully");
    return true;
}

// Empties the queues and restarts the cycle count, but keeps the clock rate, the callbacks and the
// TPU and A/D channel settings. No callback runs here, so a host that mirrors the DAC output or
// the buttons must refresh its own copy.
void H8S2350PeripheralEmulator::reset() {
    log("Resetting Peripheral Emulator...");
    zeroGroups();
    for (uint8_t u = 0; u < kSciUnits; ++u) {
        m_rxQueue[u].clear();
        m_txQueue[u].clear();
    }
    clearMatrices();
    m_dacOutput = 0;
    m_cycles = 0;
    log("Peripheral Emulator reset complete");
}

// An index outside the array reads as 0, which looks the same as a register that holds 0. The
// other register readers follow this rule, and the register writers drop such a write before any
// log line or callback.
uint16_t H8S2350PeripheralEmulator::readTpuRegister(uint8_t unit, uint8_t reg) const {
    return unit < kTpuUnits && reg < 8 ? m_tpu[unit][reg] : 0;
}
void H8S2350PeripheralEmulator::writeTpuRegister(uint8_t unit, uint8_t reg, uint16_t value) {
    if (unit >= kTpuUnits || reg >= 8) return;
    m_tpu[unit][reg] = value;
    log("TPU%u Reg %u = 0x%x", unit, reg, value);
}

uint8_t H8S2350PeripheralEmulator::readSciRegister(uint8_t unit, uint8_t reg) const {
    return unit < kSciUnits && reg < 6 ? m_sci[unit][reg] : 0;
}
void H8S2350PeripheralEmulator::writeSciRegister(uint8_t unit, uint8_t reg, uint8_t value) {
    if (unit >= kSciUnits || reg >= 6) return;
    m_sci[unit][reg] = value;
    // Register 3 is the transmit path: each write queues one byte, even if the value repeats, and
    // it waits there until takeMidiTxByte removes it.
    if (reg == 3) m_txQueue[unit].push_back(value);
    log("SCI%u Reg %u = 0x%x", unit, reg, value);
}

// The byte is queued before the callback runs, so a callback that asks receiveQueued already finds
// it counted. The SCI registers are not touched.
void H8S2350PeripheralEmulator::receiveMidiByte(uint8_t unit, uint8_t byte) {
    if (unit >= kSciUnits) return;
    m_rxQueue[unit].push_back(byte);
    if (m_midiReceived) m_midiReceived(byte);
    log("MIDI RX: 0x%x", byte);
}

// Returns 0 for an empty queue as well as for a queued 0x00; transmitQueued, asked beforehand,
// tells the two apart. The byte is removed before the callback runs, and cycle is only handed on
// to that callback.
uint8_t H8S2350PeripheralEmulator::takeMidiTxByte(uint8_t unit, uint64_t cycle) {
    if (unit >= kSciUnits || m_txQueue[unit].empty()) return 0;
    const uint8_t b = m_txQueue[unit].front();
    m_txQueue[unit].pop_front();
    if (m_midiTransmitted) m_midiTransmitted(b, cycle);
    log("MIDI TX: 0x%x", b);
    return b;
}

uint8_t H8S2350PeripheralEmulator::readAdcRegister(uint8_t reg) const { return reg < 4 ? m_adc[reg] : 0; }
void H8S2350PeripheralEmulator::writeAdcRegister(uint8_t reg, uint8_t value) {
    if (reg >= 4) return;
    m_adc[reg] = value;
    log("ADC Reg %u = 0x%x", reg, value);
}

// Keeps the low ten bits, so values wrap instead of clamping: 1023 stays 1023, but 1024 is stored
// as 0. The callback receives the masked value, and the A/D registers are not updated.
void H8S2350PeripheralEmulator::setAdcChannel(uint8_t channel, uint16_t value) {
    if (channel >= kAdcChannels) return;
    const uint16_t v = value & 0x3FF;
    m_adcChannels[channel].value = v;
    if (m_adcCallback) m_adcCallback(channel, v);
    log("ADC Channel %u = %u", channel, v);
}
uint16_t H8S2350PeripheralEmulator::getAdcChannel(uint8_t channel) const {
    return channel < kAdcChannels ? m_adcChannels[channel].value : 0;
}
// Clears busy so that the next tickAdcChannel can handle the channel again. The start flag is not
// set here; without it the tick passes the channel by.
void H8S2350PeripheralEmulator::startAdcConversion(uint8_t channel) {
    if (channel >= kAdcChannels) return;
    m_adcChannels[channel].busy = false;
    m_adcChannels[channel].interruptPending = false;
    log("Starting ADC conversion on channel %u", channel);
}

uint16_t H8S2350PeripheralEmulator::readDacRegister(uint8_t reg) const { return reg < 2 ? m_dac[reg] : 0; }
void H8S2350PeripheralEmulator::writeDacRegister(uint8_t reg, uint16_t value) {
    if (reg >= 2) return;
    m_dac[reg] = value;
    m_dacOutput = value;
    if (m_dacCallback) m_dacCallback(value);
    log("DAC Reg %u = 0x%x", reg, value);
}

uint8_t H8S2350PeripheralEmulator::readGpioRegister(uint8_t port, uint8_t reg) const {
    return port < kPorts && reg < 4 ? m_gpio[port][reg] : 0;
}
void H8S2350PeripheralEmulator::writeGpioRegister(uint8_t port, uint8_t reg, uint8_t value) {
    if (port >= kPorts || reg >= 4) return;
    m_gpio[port][reg] = value;
    log("GPIO Port %u Reg %u = 0x%x", port, reg, value);
}
// Changes register 2, while getGpioPin reads register 1, so a level set here does not show up
// there. With 0x01 stored, raising pin 3 gives 0x09 and lowering it again gives 0x01.
void H8S2350PeripheralEmulator::setGpioPin(uint8_t port, uint8_t pin, bool level) {
    if (port >= kPorts || pin >= 8) return;
    uint8_t& pdr = m_gpio[port][2];
    pdr = static_cast<uint8_t>(level ? (pdr | (1u << pin)) : (pdr & ~(1u << pin)));
}
bool H8S2350PeripheralEmulator::getGpioPin(uint8_t port, uint8_t pin) const {
    return port < kPorts && pin < 8 && ((m_gpio[port][1] >> pin) & 1);
}

void H8S2350PeripheralEmulator::setLed(uint8_t row, uint8_t column, bool on) {
    if (row >= 8 || column >= 8) return;
    m_leds[row][column] = on ? 1 : 0;
    log("LED [%u,%u] = %s", row, column, on ? "ON" : "OFF");
}
bool H8S2350PeripheralEmulator::getLed(uint8_t row, uint8_t column) const {
    return row < 8 && column < 8 && m_leds[row][column] != 0;
}
// The callback runs on every call with a valid position, even if the state did not change, and
// after the new state is stored.
void H8S2350PeripheralEmulator::setButton(uint8_t row, uint8_t column, bool pressed) {
    if (row >= 8 || column >= 8) return;
    m_buttons[row][column] = pressed ? 1 : 0;
    if (m_buttonCallback) m_buttonCallback(row, column, pressed);
    log("Button [%u,%u] = %s", row, column, pressed ? "PRESSED" : "RELEASED");
}
bool H8S2350PeripheralEmulator::getButton(uint8_t row, uint8_t column) const {
    return row < 8 && column < 8 && m_buttons[row][column] != 0;
}

void H8S2350PeripheralEmulator::setMidiCallbacks(std::function<void(uint8_t)> received,
                                                 std::function<void(uint8_t, uint64_t)> transmitted) {
    m_midiReceived = std::move(received);
    m_midiTransmitted = std::move(transmitted);
}

// Only enabled channels in mode 2 or 3 count. The counter is register 2 of the unit, so such
// channels of one unit all advance the same value. With the counter at 90, a compare of 100 and 16
// cycles, the sum 106 reaches the compare and the counter restarts at 0; the excess 6 is not
// carried over.
void H8S2350PeripheralEmulator::tickTpuChannel(uint8_t unit, uint8_t channel, uint32_t cycles) {
    if (unit >= kTpuUnits || channel >= kTpuChannels) return;
    const TpuChannel& c = m_tpuChannels[unit][channel];
    if (!c.enabled || (c.mode != 2 && c.mode != 3)) return;
    uint16_t& tcnt = m_tpu[unit][2];
    tcnt = static_cast<uint16_t>(tcnt + cycles);
    if (tcnt >= c.compare) {
        tcnt = 0;
        if (c.interruptEnable) log("TPU%u Channel %u interrupt", unit, channel);
    }
}

// Acts once per start: the first tick with start set makes the channel busy and derives the
// pending flag from interruptEnable. Later ticks return early until startAdcConversion clears
// busy.
void H8S2350PeripheralEmulator::tickAdcChannel(uint8_t channel) {
    if (channel >= kAdcChannels) return;
    AdcChannel& c = m_adcChannels[channel];
    if (!c.start || c.busy) return;
    c.busy = true;
    c.interruptPending = c.interruptEnable;
    if (c.interruptPending) log("ADC Channel %u interrupt", channel);
}

void H8S2350PeripheralEmulator::tickAdc() {
    for (uint8_t c = 0; c < kAdcChannels; ++c) tickAdcChannel(c);
}

// Channels run in unit order and then channel order. The order matters, because one channel can
// reset the unit's counter before the next channel adds its cycles.
void H8S2350PeripheralEmulator::tick(uint32_t cycles) {
    m_cycles += cycles;
    for (uint8_t u = 0; u < kTpuUnits; ++u)
        for (uint8_t c = 0; c < kTpuChannels; ++c) tickTpuChannel(u, c, cycles);
    tickAdc();
}

void H8S2350PeripheralEmulator::printTpuStatus() const {
    std::printf("=== TPU Status ===\n");
    for (int u = 0; u < kTpuUnits; ++u)
        std::printf("TPU%d: TCR=0x%x TCNT=0x%x TSTR=0x%x\n", u, m_tpu[u][0], m_tpu[u][2], m_tpu[u][1]);
}
void H8S2350PeripheralEmulator::printSciStatus() const {
    std::printf("=== SCI Status ===\n");
    for (int u = 0; u < kSciUnits; ++u)
        std::printf("SCI%d: SMR=0x%x BRR=0x%x SCR=0x%x SSR=0x%x\n", u, m_sci[u][0], m_sci[u][1], m_sci[u][2],
                    m_sci[u][4]);
}
void H8S2350PeripheralEmulator::printAdcStatus() const {
    std::printf("=== ADC Status ===\n");
    std::printf("ADCSR=0x%x ADCR=0x%x\n", m_adc[0], m_adc[1]);
    for (int c = 0; c < kAdcChannels; ++c) std::printf("AN%d=%u\n", c, m_adcChannels[c].value);
}
void H8S2350PeripheralEmulator::printDacStatus() const {
    std::printf("=== DAC Status ===\n");
    std::printf("DADR=0x%x DACR=0x%x Output=%u\n", m_dac[0], m_dac[1] & 0xFF, m_dacOutput);
}
// Port 0 prints as A and port 7 as H.
void H8S2350PeripheralEmulator::printGpioStatus() const {
    std::printf("=== GPIO Status ===\n");
    for (int p = 0; p < kPorts; ++p)
        std::printf("Port%c: DDR=0x%x DR=0x%x PDR=0x%x\n", 'A' + p, m_gpio[p][0], m_gpio[p][1], m_gpio[p][2]);
}
namespace {
// Taking the array by reference fixes its size at 8 x 8 at compile time, so the loop bounds cannot
// disagree with the argument.
void printMatrix(const char* title, const uint8_t (&m)[8][8]) {
    std::printf("%s\n", title);
    for (int r = 0; r < 8; ++r) {
        std::printf("Row %d: ", r);
        for (int c = 0; c < 8; ++c) std::printf("%s", m[r][c] ? "1" : "0");
        std::printf("\n");
    }
}
}  // namespace
void H8S2350PeripheralEmulator::printLedMatrix() const { printMatrix("=== LED Matrix ===", m_leds); }
void H8S2350PeripheralEmulator::printButtonMatrix() const { printMatrix("=== Button Matrix ===", m_buttons); }

// ---------------------------------------------------------------------------- machine side

void H8S2350Emulator::attachPeripheralEmulator(std::unique_ptr<H8S2350PeripheralEmulator> model) {
    // The machine takes ownership, and a model attached earlier is released. Passing null detaches
    // the model, after which legacyPeripheralTick does nothing.
    m_peripheral = std::move(model);
}

void H8S2350Emulator::legacyPeripheralTick(uint32_t cycles) {
    if (m_peripheral) m_peripheral->tick(cycles);
}
