/*
 * Models a panel controller between the MCU and a two-line LCD. Text arrives either through
 * register writes, where 0x60 decides how 0x61 is taken, or as serial bytes in onSci1Byte(); both
 * routes end in lcdCommand() and lcdData(), which share one cursor and two lines. Knob and switch
 * values live in backing arrays, and the refresh methods copy the selected channel or row into the
 * result registers. tick() has to keep running for the busy state to end.
 */
#include "core/board/mp_stub.h"

#include "core/board/knob_map.h"
#include "core/board/lcd_controller.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace mcu {

namespace {

bool mpStubTraceEnabled() {
    // The environment is read once, at the first call; later changes have no effect. Unset, empty
    // or any value starting with 0 leaves tracing off.
    static const bool on = [] {
        const char* v = std::getenv("VQ4K_MPSTUB");
        return v && v[0] != '\0' && v[0] != '0';
    }();
    return on;
}

bool printable(std::uint8_t b) { return b >= 0x20 && b <= 0x7E; }

// Stream bytes that the panel controller takes as LCD commands rather than characters.
bool isStreamCommand(std::uint8_t b) {
    switch (b) {
        case 0x01:
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x05:
        case 0x06:
        case 0x07:
        case 0x08:
        case 0x0C:
        case 0x0E:
        case 0x0F:
        case 0x10:
        case 0x14:
        case 0x18:
        case 0x1C:
        case 0x28:
        case 0x30:
        case 0x34:
        case 0x38:
        case 0x3C: return true;
        default: return false;
    }
}

constexpr const char* kSwitchGlyph = "\xF0\x9F\x94\x84";  // U+1F504

constexpr std::uint32_t kSecondsPerDay = 86'400;
constexpr std::uint32_t kSecondsPerMonth = 2'592'000;
constexpr std::uint32_t kSecondsPerYear = 31'536'000;

}  // namespace

// Knobs start at mid-range and switch rows at 0xFF, meaning released. Weekday 6 for the first day
// agrees with what setClockFromSeconds(0) produces.
MpStub::MpStub() {
    m_knobs.fill(512);
    m_switchRows.fill(0xFF);
    m_registers.fill(0x00);
    reg(0x62) = 0x80;
    reg(0x67) = 0xFF;
    reg(kClockWeekday) = 6;
    reg(kClockDay) = 1;
    reg(kClockMonth) = 1;
    reg(kClockControl) = 0x01;
    m_knobMapping = std::make_unique<KnobMapping>();
    std::printf("VQ4400 MP Stub initialized (CPU \u2192 MP \u2192 LCD architecture)\n");
}

// Defined here because unique_ptr needs the complete KnobMapping type to delete it, and the header
// only forward-declares that class.
MpStub::~MpStub() = default;

std::uint8_t MpStub::readRegister(std::uint8_t r) {
    // reg() subtracts 0x60 and indexes without a check, so this range test must come first.
    if (r < kFirstRegister || r > kLastRegister) return 0xFF;
    // Bit 7 is rebuilt from m_busy at each read, whatever the register held before.
    if (r == 0x62) reg(0x62) = m_busy ? 0x80 : 0x00;
    return reg(r);
}

// Stores a value only if it is in range for its register: minute 59 is kept, while 60 leaves the
// old value. The year is not refused but loses bit 7, so 0x85 becomes 5. The log shows the
// register after this decision, not the value written.
void MpStub::writeClockRegister(std::uint8_t r, std::uint8_t value) {
    bool accept = true;
    switch (r) {
        case kClockSecond:
        case kClockMinute: accept = value < 60; break;
        case kClockHour: accept = value < 24; break;
        case kClockWeekday: accept = value < 7; break;
        case kClockDay: accept = value >= 1 && value <= 31; break;
        case kClockMonth: accept = value >= 1 && value <= 12; break;
        case kClockYear: value &= 0x7F; break;
        default: break;
    }
    if (accept) reg(r) = value;
    const unsigned v = reg(r);
    switch (r) {
        case kClockSecond: std::printf("[MP STUB] RTC Second: %u\n", v); break;
        case kClockMinute: std::printf("[MP STUB] RTC Minute: %u\n", v); break;
        case kClockHour: std::printf("[MP STUB] RTC Hour: %u\n", v); break;
        case kClockWeekday: std::printf("[MP STUB] RTC Weekday: %u\n", v); break;
        case kClockDay: std::printf("[MP STUB] RTC Day: %u\n", v); break;
        case kClockMonth: std::printf("[MP STUB] RTC Month: %u\n", v); break;
        case kClockYear: std::printf("[MP STUB] RTC Year: 20%02u\n", v); break;
        default: std::printf("[MP STUB] RTC Control: 0x%X\n", v); break;
    }
}

void MpStub::writeRegister(std::uint8_t r, std::uint8_t value) {
    if (mpStubTraceEnabled()) {
        std::printf("[MP STUB] WRITE: 0x%X = 0x%X\n", r, value);
        if (r == 0x60) std::printf("[MP STUB] Register 0x60 carries the P1DR value 0x%X\n", value);
    }
    switch (r) {
        case 0x60:
            reg(r) = value;
            // Bit 0 is latched and decides whether later writes to 0x61 are characters (1) or
            // commands (0), so 0x60 has to be written first.
            m_rs = value & 1;
            break;
        case 0x61:
            reg(r) = value;
            std::printf("[MP STUB] LCD Data: 0x%X RS=%d\n", value, m_rs ? 1 : 0);
            if (m_rs) {
                std::printf("[MP STUB] Processing LCD DATA: 0x%X\n", value);
                lcdData(value);
            } else {
                std::printf("[MP STUB] Processing LCD COMMAND: 0x%X\n", value);
                lcdCommand(value);
            }
            break;
        case 0x63:
            reg(r) = value;
            m_adcChannel = value & 0x1F;
            refreshAdc();
            break;
        case 0x66:
            reg(r) = value;
            m_switchRow = value & 7;
            refreshSwitches();
            break;
        default:
            // Writes to 0x62, 0x64, 0x65 and 0x67 end up here and are dropped, since the stub
            // produces those values itself.
            if (isClockRegister(r)) writeClockRegister(r, value);
            break;
    }
}

// Tells commands from characters by value alone, without the latched select bit: listed codes and
// bytes with bit 7 set are commands. For example, 0xC0 moves the cursor to the second line and
// 0x41 then puts 'A' there.
void MpStub::onSci1Byte(std::uint8_t byte) {
    m_lastActivity = m_tickCounter;
    const char* state = m_lcdByteState == 1 ? "CMD" : "DATA";
    if (printable(byte))
        std::printf("[SCI1\u2192MP] TX 0x%X ('%c') [state:%s]\n", byte, byte, state);
    else
        std::printf("[SCI1\u2192MP] TX 0x%X [state:%s]\n", byte, state);

    if (isStreamCommand(byte)) {
        m_lcdByteState = 1;
        std::printf("[LCD] PANEL CMD 0x%X\n", byte);
        lcdCommand(byte);
    } else if (byte & 0x80) {
        m_lcdByteState = 1;
        std::printf("[LCD] PANEL ADDRESS CMD 0x%X\n", byte);
        lcdCommand(byte);
    } else {
        m_lcdByteState = 2;
        if (printable(byte))
            std::printf("[LCD] PANEL DATA 0x%X ('%c')\n", byte, byte);
        else
            std::printf("[LCD] PANEL DATA 0x%X\n", byte);
        lcdData(byte);
    }

    // Counts only in GPIO mode with auto-detection on; the third such byte switches modes. It has
    // already been passed to the LCD model by then, so the switch loses no text.
    if (m_autoDetect && m_gpioMode && ++m_streamBytes >= 3) enterPanelMpMode();
}

bool MpStub::popReply(std::uint8_t& out) {
    if (m_replies.empty()) return false;
    out = m_replies.front();
    m_replies.erase(m_replies.begin());
    if (printable(out))
        std::printf("[MP\u2192SCI1] RX 0x%X ('%c')\n", out, out);
    else
        std::printf("[MP\u2192SCI1] RX 0x%X\n", out);
    return true;
}

void MpStub::connectLcd(LcdController* lcd) {
    m_lcd = lcd;
    std::printf("MP Stub: LCD display connected\n");
}

void MpStub::setSwitch(std::uint8_t row, std::uint8_t column, bool pressed) {
    if (row > 7 || column > 7) return;
    // Rows are active low: pressing column 3 of an idle row turns 0xFF into 0xF7. Register 0x67
    // shows it after the next refreshSwitches().
    const auto bit = static_cast<std::uint8_t>(1u << column);
    if (pressed)
        m_switchRows[row] &= static_cast<std::uint8_t>(~bit);
    else
        m_switchRows[row] |= bit;
}

void MpStub::setKnob(std::uint8_t index, std::uint16_t value) {
    if (index < 32) m_knobs[index] = value & 0x3FF;
}

void MpStub::tick(std::uint32_t elapsed) {
    m_tickCounter += elapsed;
    // The clear or home command zeroed the counter, so busy ends once more than 999 units have
    // passed since: two ticks of 500 end it, a single 999 does not.
    if (m_busy && m_tickCounter > 999) {
        m_busy = false;
        m_tickCounter = 0;
    }
    refreshAdc();
    refreshSwitches();
}

// Keeps the cursor as one number from 0 to 63, the second line starting at 32: 0x85 gives 5 and
// 0xC5 gives 32 + 5 = 37. Clear and home set it to 0 and start the busy period; other codes leave
// it alone.
void MpStub::lcdCommand(std::uint8_t value) {
    std::printf("[MP STUB] LCD Command: 0x%X\n", value);
    if (value == 0x01) {
        std::printf("[MP STUB] LCD Clear Display\n");
        m_line1.clear();
        m_line2.clear();
    }
    if (value == 0x01 || value == 0x02) {
        m_cursor = 0;
        m_busy = true;
        m_tickCounter = 0;
    } else if (value >= 0x80 && value <= 0x9F) {
        m_cursor = value & 0x1F;
    } else if (value >= 0xC0 && value <= 0xDF) {
        m_cursor = static_cast<std::uint8_t>(32 + (value & 0x1F));
    }
    syncToLcd();
}

void MpStub::lcdData(std::uint8_t value) {
    const char c = printable(value) ? static_cast<char>(value) : '?';
    const unsigned lineNo = m_cursor < 32 ? 0 : 1;
    const unsigned pos = m_cursor & 0x1F;
    std::printf("[MP STUB] LCD Data: 0x%X ('%c')\n", value, c);
    std::printf("[MP STUB] Writing to line %u position %u\n", lineNo, pos);
    std::string& line = lineNo == 0 ? m_line1 : m_line2;
    // Pads any gap with spaces: writing at position 5 of an empty line leaves five spaces before
    // the character.
    if (pos >= line.size()) line.resize(pos + 1, ' ');
    line[pos] = c;
    // Position 31 of the first line runs on into the second, and 63 wraps to 0.
    m_cursor = static_cast<std::uint8_t>((m_cursor + 1) % 64);
    std::printf("[MP STUB] Display lines: '%s' | '%s'\n", m_line1.c_str(), m_line2.c_str());
    syncToLcd();
}

void MpStub::syncToLcd() {
    // Text still builds up with no LCD connected; the first command or character after
    // connectLcd() delivers it.
    if (!m_lcd) return;
    m_lcd->setLine(0, m_line1);
    m_lcd->setLine(1, m_line2);
    m_lcd->changed = true;
}

void MpStub::refreshAdc() {
    m_adcValue = m_knobs[m_adcChannel & 0x1F];
    // The 10-bit value spans two registers: 0x2A7 puts 0xA7 in 0x64 and 2 in 0x65.
    reg(0x64) = static_cast<std::uint8_t>(m_adcValue & 0xFF);
    reg(0x65) = static_cast<std::uint8_t>((m_adcValue >> 8) & 3);
}

void MpStub::refreshSwitches() {
    if (m_switchRow <= 7) m_lastSwitchBits = m_switchRows[m_switchRow];
    reg(0x67) = m_lastSwitchBits;
}

void MpStub::selectAdcChannel(std::uint8_t channel) {
    m_adcChannel = channel & 0x1F;
    refreshAdc();
    std::printf("[MP STUB] ADC Mux Channel set to: %u\n", m_adcChannel);
}

void MpStub::setKnobPosition(std::uint8_t knob, std::uint8_t value) {
    if (!m_knobMapping || knob >= KnobMapping::kKnobCount) return;
    const std::uint8_t v = (value & 0x80) ? 127 : value;
    m_knobMapping->setValue(knob, v);
    if (knob == m_adcChannel) {
        // Scales 0..127 to 0..1023 with integer division: 64 gives 515 and 127 gives 1023.
        m_knobs[knob] = static_cast<std::uint16_t>(v * 1023 / 127);
        refreshAdc();
    }
}

std::uint8_t MpStub::getKnobPosition(std::uint8_t knob) const {
    if (!m_knobMapping || knob >= KnobMapping::kKnobCount) return 64;
    return m_knobMapping->getValue(knob);
}

void MpStub::setKnobMode(int mode) {
    if (m_knobMapping) m_knobMapping->setMode(mode);
    std::printf("[MP STUB] Knob mode changed to: %d\n", mode);
}

int MpStub::getKnobMode() const { return m_knobMapping ? m_knobMapping->getMode() : 0; }

void MpStub::setAutoDetect(bool on) {
    m_autoDetect = on;
    if (on)
        std::printf("[MP STUB] Auto-detection enabled - will switch between GPIO and Panel-MP modes\n");
    else
        std::printf("[MP STUB] Auto-detection disabled\n");
}

void MpStub::onGpioActivity() {
    if (!m_autoDetect) return;
    m_lastActivity = m_tickCounter;
    ++m_gpioActivities;
    if (!m_gpioMode && m_gpioActivities >= 2) enterGpioMode();
}

void MpStub::enterPanelMpMode() {
    if (!m_gpioMode) return;
    m_gpioMode = false;
    // Cleared so that after a return to GPIO mode three new stream bytes are needed to switch
    // again.
    m_streamBytes = 0;
    std::printf("[MP STUB] %s Switched to Panel-MP mode (SCI communication detected)\n", kSwitchGlyph);
    std::printf("[MP STUB] GPIO LCD adapter will be disabled\n");
}

void MpStub::enterGpioMode() {
    if (m_gpioMode) return;
    m_gpioMode = true;
    m_gpioActivities = 0;
    std::printf("[MP STUB] %s Switched to GPIO mode (GPIO activity detected)\n", kSwitchGlyph);
    std::printf("[MP STUB] Panel-MP SCI communication will be disabled\n");
}

// Splits a second count into registers using 30-day months and 365-day years. For 90,061 the
// result is 1:01:01 on day 2 of month 1, weekday (1 + 6) % 7 = 0. Days from 360 on would give
// month 13, hence the cap at 12.
void MpStub::setClockFromSeconds(std::uint32_t s) {
    reg(kClockControl) |= 1;
    reg(kClockSecond) = static_cast<std::uint8_t>(s % 60);
    reg(kClockMinute) = static_cast<std::uint8_t>((s / 60) % 60);
    reg(kClockHour) = static_cast<std::uint8_t>((s / 3600) % 24);
    const std::uint32_t d = s / kSecondsPerDay;
    const std::uint32_t dayOfYear = d % 365;
    reg(kClockDay) = static_cast<std::uint8_t>(dayOfYear % 30 + 1);
    reg(kClockMonth) = static_cast<std::uint8_t>(std::min<std::uint32_t>(dayOfYear / 30 + 1, 12));
    reg(kClockYear) = static_cast<std::uint8_t>((s / kSecondsPerYear) & 0x7F);
    reg(kClockWeekday) = static_cast<std::uint8_t>((d + 6) % 7);
}

// Day and month count from 1, so the constant takes off one 30-day month plus one day, and the
// constructor's clock yields 0. Weekday and control play no part.
std::uint32_t MpStub::clockToSeconds() const {
    return std::uint32_t{reg(kClockSecond)} + 60u * reg(kClockMinute) + 3600u * reg(kClockHour) +
           kSecondsPerYear * reg(kClockYear) + kSecondsPerMonth * reg(kClockMonth) + kSecondsPerDay * reg(kClockDay) -
           2'678'400u;
}

std::array<std::uint8_t, MpStub::kClockBytes> MpStub::clockBytes() const {
    std::array<std::uint8_t, kClockBytes> out{};
    for (std::size_t i = 0; i < kClockBytes; ++i) out[i] = reg(static_cast<std::uint8_t>(kClockSecond + i));
    return out;
}

void MpStub::loadClock(const std::vector<std::uint8_t>& file) {
    // A buffer under 4104 bytes (4096 plus 8) is ignored whole and the clock keeps its values.
    if (file.size() < kClockFileMinSize) return;
    for (std::size_t i = 0; i < kClockBytes; ++i)
        reg(static_cast<std::uint8_t>(kClockSecond + i)) = file[kClockFileOffset + i];
    std::printf("[MP STUB] RTC loaded from NVRAM: 20%02u-%u-%u %u:%u:%u\n", reg(kClockYear), reg(kClockMonth),
                reg(kClockDay), reg(kClockHour), reg(kClockMinute), reg(kClockSecond));
}

void MpStub::saveClock(std::vector<std::uint8_t>& file) const {
    // Growing a short buffer first makes room for the copy; existing bytes outside the clock's
    // eight are kept.
    if (file.size() < kClockFileMinSize) file.resize(kClockFileMinSize, 0);
    const std::array<std::uint8_t, kClockBytes> bytes = clockBytes();
    std::copy(bytes.begin(), bytes.end(), file.begin() + kClockFileOffset);
}

}  // namespace mcu
