/*
 * Turns port, address and pin writes into display commands and data bytes, and answers reads with
 * pin levels or a busy status. writeAddress runs a bus cycle when E rises, writePins when E falls,
 * and writePort moves the pins without running one. busCycle pairs two nibbles, then either stores
 * a read byte or sets the busy end time and hands the byte to a callback. readStatus compares that
 * end time with the same clock. The write paths share one set of pin fields, so the data lines
 * must be in place no later than the write that makes the E edge.
 */
#include "core/board/gpio_lcd_adapter.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>

namespace mcu {

namespace {

// Address counter reported by non-busy status reads; shared by every adapter of the process.
std::uint8_t g_pseudoAddressCounter = 0;

constexpr std::uint32_t kCtrlAddress = 0xFF0060;
constexpr std::uint32_t kCtrlDdrAddress = 0xFF0061;
constexpr std::uint32_t kDataAddress = 0xFF0064;
constexpr std::uint32_t kDataDdrAddress = 0xFF0065;

}  // namespace

// The cast wraps to 0 after 2^32 ms, about 49.7 days, so callers must compare times by unsigned
// subtraction.
std::uint32_t monotonicMillis() {
    static const auto start = std::chrono::steady_clock::now();
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    return static_cast<std::uint32_t>(ns / 1'000'000);
}

std::uint64_t monotonicNanos() {
    // This start is separate from the one in monotonicMillis, so the two clocks have no common
    // zero and their values must not be mixed.
    static const auto start = std::chrono::steady_clock::now();
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
}

GpioLcdAdapter::GpioLcdAdapter() : GpioLcdAdapter(Clock{monotonicNanos, monotonicMillis}) {}

// Both clock functions must be set, because tracing calls millis and the bus timing calls nanos.
// Reserving the full capacity keeps tracing from reallocating.
GpioLcdAdapter::GpioLcdAdapter(Clock clock) : m_clock(std::move(clock)) { m_trace.reserve(kTraceCapacity); }

// Text beyond 255 characters is cut off by vsnprintf.
void GpioLcdAdapter::log(const char* fmt, ...) {
    if (!m_log) return;
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    m_log(line);
}

void GpioLcdAdapter::deliverCommand(std::uint8_t byte) const {
    if (m_command) m_command(byte);
}

void GpioLcdAdapter::deliverData(std::uint8_t byte) const {
    if (m_data) m_data(byte);
}

void GpioLcdAdapter::setPinsFromPort2(std::uint8_t value) {
    m_db4 = value & 0x01;
    m_db5 = value & 0x02;
    m_db6 = value & 0x04;
    m_db7 = value & 0x08;
    m_e = value & 0x10;
    m_rw = value & 0x20;
    m_rs = value & 0x40;
    m_pinsChanged = true;
}

// DB4 travels with the control lines while DB5 to DB7 come through setDataPins, so a nibble on
// this layout takes two writes.
void GpioLcdAdapter::setControlPins(std::uint8_t value) {
    m_rs = value & 0x10;
    m_rw = value & 0x20;
    m_e = value & 0x40;
    m_db4 = value & 0x80;
    m_pinsChanged = true;
}

void GpioLcdAdapter::setDataPins(std::uint8_t value) {
    m_db5 = value & 0x01;
    m_db6 = value & 0x02;
    m_db7 = value & 0x04;
    m_pinsChanged = true;
}

std::uint8_t GpioLcdAdapter::pinNibble() const {
    return static_cast<std::uint8_t>(m_db7 << 3 | m_db6 << 2 | m_db5 << 1 | m_db4);
}

std::uint8_t GpioLcdAdapter::dataNibble() const { return static_cast<std::uint8_t>(pinNibble() << 4); }

std::uint8_t GpioLcdAdapter::pinFlags() const { return static_cast<std::uint8_t>(m_rs | m_rw << 1 | m_e << 2); }

// Inverse of setControlPins; bits 0-3 of the written value are not kept and read back as 0.
std::uint8_t GpioLcdAdapter::controlByte() const {
    return static_cast<std::uint8_t>(m_rs << 4 | m_rw << 5 | m_e << 6 | m_db4 << 7);
}

// Once the trace is full, new entries are dropped, so it holds the earliest accesses. Write paths
// call this after moving the pins, so the flags show the new levels.
void GpioLcdAdapter::appendTrace(std::uint8_t kind, std::uint8_t port, std::uint8_t value) {
    if (m_trace.size() < kTraceCapacity) m_trace.push_back({m_clock.millis(), kind, port, value, pinFlags()});
}

void GpioLcdAdapter::touch() {
    m_lastActivity = m_clock.millis();
    if (m_activity) m_activity();
}

// The start-up windows begin at the first read of each kind in the process.
bool GpioLcdAdapter::inPortReadStartupWindow() const {
    // The base is set once, from the clock of whichever adapter reads first; adapters created
    // later are measured against that same base.
    static const std::uint64_t base = m_clock.nanos();
    return m_clock.nanos() - base < kStartupWindowNs;
}

bool GpioLcdAdapter::inAddressReadStartupWindow() const {
    static const std::uint64_t base = m_clock.nanos();
    return m_clock.nanos() - base < kStartupWindowNs;
}

void GpioLcdAdapter::writePort(std::uint8_t port, std::uint8_t value) {
    if (port == 4 || port == 5) {
        std::fprintf(stderr, "[LCD-PORT] write port=%d val=0x%02X\n", port, value);
        std::fflush(stderr);
    }
    log("[GPIO-MONITOR] WRITE port=0x%02X value=0x%02X\n", port, value);
    if (port == 4) {
        setControlPins(value);
        log("[LCD-ADAPTER] CTRL WRITE Port 4: value=0x%02X RS=%d RW=%d E=%d DB4=%d\n", value, m_rs, m_rw, m_e, m_db4);
    } else if (port == 5) {
        setDataPins(value);
        log("[LCD-ADAPTER] DATA WRITE Port 5: value=0x%02X DB5=%d DB6=%d DB7=%d\n", value, m_db5, m_db6, m_db7);
    }
    appendTrace('W', port, value);
}

std::uint8_t GpioLcdAdapter::readPort(std::uint8_t port) {
    // Traced ahead of the start-up check, so reads inside the window are recorded here, unlike in
    // readAddress.
    appendTrace('R', port, 0);
    log("[GPIO-MONITOR] READ port=0x%02X RW=%d E=%d RS=%d\n", port, m_rw, m_e, m_rs);
    if (inPortReadStartupWindow()) {
        log("[LCD-ADAPTER] Start-up window: any read reports BF=0 (port=0x%02X)\n", port);
        return 0;
    }
    if (port == 4) {
        if (isStatusRead()) {
            ++m_busyFlagReads;
            log("[LCD-ADAPTER] BF read on Port 4: status=0x%02X (BF=0)\n", 0);
            return 0;
        }
        return controlByte();
    }
    if (port == 5) return pinNibble();
    return 0;
}

void GpioLcdAdapter::writeAddress(std::uint32_t address, std::uint8_t value) {
    if (address >= 0xFFFF00 && address <= 0xFFFFFF) {
        std::fprintf(stderr, "[LCD-ADDR] write addr=0x%08X val=0x%02X\n", address, value);
        std::fflush(stderr);
    }
    // Comes before the address is examined, so a write to an address outside the LCD ports also
    // counts as activity.
    touch();
    log("[GPIO-MONITOR] WRITE address=0x%06X value=0x%02X\n", address, value);
    log("[LCD-ADAPTER-NEW] writeAddress: addr=0x%06X port4=%d port5=%d\n", address, address == kCtrlAddress,
        address == kDataAddress);
    if (address == kCtrlAddress || address == kCtrlDdrAddress || address == kDataAddress ||
        address == kDataDdrAddress) {
        std::printf("[LCD-WRITE] Address=0x%06X Value=0x%02X - Firmware writing to LCD port!\n", address, value);
        if (address == kCtrlAddress) {
            const bool oldE = m_e;
            setControlPins(value);
            log("[LCD-ADAPTER-NEW] CTRL WRITE Port 4: value=0x%02X RS=%d RW=%d E=%d DB4=%d\n", value, m_rs, m_rw, m_e,
                m_db4);
            // The nibble is taken on the rising edge, with DB4 from this write and DB5 to DB7 from
            // the last data write. For example, 0x02 to the data address and then 0xC0 here with E
            // low before gives DB6 and DB4, nibble 0x5. E must be written low again before the
            // next nibble.
            if (!oldE && m_e && m_pinsChanged) {
                busCycle(m_rs, m_rw);
                m_pinsChanged = false;
            }
        } else if (address == kCtrlDdrAddress) {
            log("[LCD-ADAPTER] DDR WRITE Port 4: value=0x%02X\n", value);
        } else if (address == kDataAddress) {
            setDataPins(value);
            log("[LCD-ADAPTER] DATA WRITE Port 5: value=0x%02X DB5=%d DB6=%d DB7=%d\n", value, m_db5, m_db6, m_db7);
        } else {
            log("[LCD-ADAPTER] DDR WRITE Port 5: value=0x%02X\n", value);
        }
    }
    appendTrace('W', static_cast<std::uint8_t>(address & 0xFF), value);
}

std::uint8_t GpioLcdAdapter::readAddress(std::uint32_t address) {
    const bool port4 = address == 0xFF0050 || address == 0xFF0060;
    const bool port5 = address == 0xFF0054 || address == 0xFF0064;
    // For an address that is neither port, the low byte serves only as a label in the log and
    // trace.
    const auto port = static_cast<std::uint8_t>(port4 ? 4 : port5 ? 5 : (address & 0xFF));
    log("[GPIO-MONITOR] READ address=0x%06X RW=%d E=%d RS=%d\n", address, m_rw, m_e, m_rs);
    if (inAddressReadStartupWindow()) {
        ++m_busyFlagReads;
        log("[LCD-ADAPTER] BOOTSTRAP BF=0 (read #%d, port=0x%02X)\n", static_cast<int>(m_busyFlagReads), port);
        return 0;
    }
    appendTrace('R', port, 0);
    if (port4 && isStatusRead()) {
        ++m_busyFlagReads;
        log("[LCD-ADAPTER] BF read on Port 4: status=0x%02X (BF=0)\n", 0);
        return 0;
    }
    // E is not checked here. The nibble is also stored, so a following readStatus(true) returns
    // it.
    if (port5 && m_rs && m_rw) {
        ++m_busyFlagReads;
        const std::uint8_t value = pinNibble();
        log("[LCD-ADAPTER] DATA READ from Port 5: 0x%02X (read #%d, RS=%d RW=%d E=%d)\n", value,
            static_cast<int>(m_busyFlagReads), m_rs, m_rw, m_e);
        m_readData = value;
        m_readDataValid = true;
        return value;
    }
    if (port4) {
        ++m_busyFlagReads;
        const std::uint8_t ctrl = controlByte();
        log("[LCD-ADAPTER] CTRL READ from Port 4: ctrl=0x%02X (read #%d, RS=%d RW=%d E=%d)\n", ctrl,
            static_cast<int>(m_busyFlagReads), m_rs, m_rw, m_e);
        return ctrl;
    }
    return 0;
}

void GpioLcdAdapter::writePins(std::uint8_t value) {
    touch();
    const bool oldE = m_e;
    setPinsFromPort2(value);
    // The edge is tested after the pins move, so the nibble, RS and RW come from the write that
    // lowers E. The sequence 0x54, 0x44, 0x51, 0x41 yields nibbles 4 and 1 with RS set, which is
    // data byte 0x41.
    if (oldE && !m_e) busCycle(m_rs, m_rw);
    appendTrace('W', 0x61, value);
}

void GpioLcdAdapter::busCycle(bool rs, bool rw) {
    if (!m_pinsChanged) return;
    const std::uint8_t nibble = pinNibble();
    // The first nibble is only parked, already shifted into bits 7-4. RS and RW of the cycle that
    // brings the low nibble decide what the byte is.
    if (!m_highNibbleHeld) {
        m_highNibble = static_cast<std::uint8_t>(nibble << 4);
        m_highNibbleHeld = true;
        log("[LCD-ADAPTER] 4-bit: Got HIGH nibble 0x%01X, waiting for LOW nibble\n", m_highNibble);
        return;
    }
    const auto byte = static_cast<std::uint8_t>(m_highNibble | nibble);
    // Pairing state is reset before any callback runs, so a callback that drives the bus starts a
    // new byte.
    m_highNibbleHeld = false;
    m_pinsChanged = false;
    log("[LCD-ADAPTER] 4-bit: Combined byte 0x%02X (hi=0x%01X lo=0x%01X) RS=%d RW=%d\n", byte, m_highNibble >> 4,
        nibble, m_rs, m_rw);
    // A read cycle calls no callback and leaves the busy time alone; it just keeps the byte for
    // readStatus(true).
    if (rw) {
        m_readData = byte;
        m_readDataValid = true;
        log("[LCD-ADAPTER] READ cycle (BF=0)\n");
        return;
    }
    if (rs) {
        m_busyUntil = m_clock.nanos() + kShortExecNs;
        deliverData(byte);
        log("[LCD-ADAPTER] DATA 0x%02X - busy for 40\u00B5s\n", byte);
        m_readData = byte;
        m_readDataValid = true;
        return;
    }
    std::uint64_t exec = kShortExecNs;
    if (byte == 0x01 || byte == 0x02) {
        exec = kLongExecNs;
        log("[LCD-ADAPTER] CMD  0x%02X (Clear/Home) - busy for 1.6ms\n", byte);
    } else {
        log("[LCD-ADAPTER] CMD  0x%02X - busy for 40\u00B5s\n", byte);
    }
    // Set before delivery, so a status read made from inside the command callback already sees the
    // display busy.
    m_busyUntil = m_clock.nanos() + exec;
    deliverCommand(byte);
}

std::uint8_t GpioLcdAdapter::readStatus(bool rs) {
    if (rs) {
        // A stored byte can be fetched once; further data reads return 0 until another byte is
        // stored.
        if (!m_readDataValid) return 0;
        m_readDataValid = false;
        log("[LCD-ADAPTER] DDRAM read: 0x%02X\n", m_readData);
        return m_readData;
    }
    const bool busy = m_clock.nanos() < m_busyUntil;
    // The counter moves only on non-busy reads and wraps from 0x7F to 0, which keeps bit 7 free
    // for the busy flag. With the counter at 0x05, a busy read returns 0x85 and the next idle one
    // 0x06.
    if (!busy) g_pseudoAddressCounter = static_cast<std::uint8_t>((g_pseudoAddressCounter + 1) & 0x7F);
    const auto status = static_cast<std::uint8_t>(busy << 7 | g_pseudoAddressCounter);
    // Status reads are counted only while a log callback is installed, and the shared read count
    // limits these messages to its first ten.
    if (m_log) {
        ++m_busyFlagReads;
        if (m_busyFlagReads <= 10) log("[LCD-ADAPTER] Busy flag read: BF=%d AC=0x%02X\n", busy, g_pseudoAddressCounter);
    }
    return status;
}

void GpioLcdAdapter::enableAutoDetect(std::uint32_t timeoutMs) {
    m_autoDetectTimeout = timeoutMs;
    m_autoDetectEnabled = true;
    // Restarts the idle time, so the timeout runs from this call and not from an older access.
    m_lastActivity = m_clock.millis();
    log("[LCD-ADAPTER] Auto-detection enabled: timeout=%u ms\n", timeoutMs);
}

void GpioLcdAdapter::noteActivity() { m_lastActivity = m_clock.millis(); }

bool GpioLcdAdapter::autoDetectTimedOut() const {
    if (!m_autoDetectEnabled) return false;
    // Unsigned subtraction stays right across a clock wrap: from 0xFFFFFFF0 to 0x10 is 32 ms. An
    // idle time equal to the timeout has not yet expired.
    return static_cast<std::uint32_t>(m_clock.millis() - m_lastActivity) > m_autoDetectTimeout;
}

}  // namespace mcu
