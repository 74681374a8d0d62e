// Board-side adapter between MCU port pins and the display's 4-bit HD44780 bus: keeps the
// bus pins as last driven, pairs nibbles into bytes, keeps the busy flag with the
// controller's execution times, records a short bus trace and hands each completed command
// or data byte to a callback.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace mcu {

// Milliseconds since the first call (host steady clock).
std::uint32_t monotonicMillis();
// Nanoseconds since the first call (host steady clock).
std::uint64_t monotonicNanos();

struct LcdBusTraceEntry {
    std::uint32_t time;  // milliseconds on the adapter's millisecond clock
    std::uint8_t kind;   // 'W' write, 'R' read
    std::uint8_t port;   // 4 or 5, the low address byte, or 0x61 for the pin write
    std::uint8_t value;  // 0 for reads
    std::uint8_t flags;  // bit 0 RS, bit 1 RW, bit 2 E at the time of the access
};
static_assert(sizeof(LcdBusTraceEntry) == 8);

class GpioLcdAdapter {
public:
    using ByteCallback = std::function<void(std::uint8_t)>;
    using StatusReadCallback = std::function<std::uint8_t(bool rs)>;
    using LogCallback = std::function<void(const char*)>;
    using ActivityCallback = std::function<void()>;

    // The adapter's time base. By default the host steady clock (monotonicNanos and
    // monotonicMillis); a test or a cycle-driven owner may supply its own.
    struct Clock {
        std::function<std::uint64_t()> nanos;
        std::function<std::uint32_t()> millis;
    };

    static constexpr std::size_t kTraceCapacity = 512;
    static constexpr std::uint64_t kShortExecNs = 40'000;
    static constexpr std::uint64_t kLongExecNs = 1'600'000;
    static constexpr std::uint64_t kStartupWindowNs = 10'000'000;

    GpioLcdAdapter();
    explicit GpioLcdAdapter(Clock clock);

    void setCommandCallback(ByteCallback cb) { m_command = std::move(cb); }
    void setDataCallback(ByteCallback cb) { m_data = std::move(cb); }
    void setStatusReadCallback(StatusReadCallback cb) { m_statusRead = std::move(cb); }
    void setLogCallback(LogCallback cb) { m_log = std::move(cb); }
    void setActivityCallback(ActivityCallback cb) { m_activity = std::move(cb); }

    // Entries for a byte that the port-2 nibble assembly has completed: pass it to the
    // command or data callback when installed.
    void deliverCommand(std::uint8_t byte) const;
    void deliverData(std::uint8_t byte) const;
    const StatusReadCallback& statusReadCallback() const { return m_statusRead; }

    // Pin layouts.
    void setPinsFromPort2(std::uint8_t value);  // DB4-DB7 bits 0-3, E 4, RW 5, RS 6
    void setControlPins(std::uint8_t value);    // RS bit 4, RW 5, E 6, DB4 7
    void setDataPins(std::uint8_t value);       // DB5 bit 0, DB6 1, DB7 2

    bool rs() const { return m_rs; }
    bool rw() const { return m_rw; }
    bool e() const { return m_e; }
    std::uint8_t dataNibble() const;  // DB7..DB4 in bits 7-4
    bool isStatusRead() const { return !m_rs && m_rw && m_e; }

    void writePort(std::uint8_t port, std::uint8_t value);
    std::uint8_t readPort(std::uint8_t port);
    void writeAddress(std::uint32_t address, std::uint8_t value);
    std::uint8_t readAddress(std::uint32_t address);
    void writePins(std::uint8_t value);
    void busCycle(bool rs, bool rw);
    std::uint8_t readStatus(bool rs);

    void enableAutoDetect(std::uint32_t timeoutMs);
    bool isAutoDetectEnabled() const { return m_autoDetectEnabled; }
    void noteActivity();
    bool autoDetectTimedOut() const;

    std::uint32_t busyFlagReads() const { return m_busyFlagReads; }
    const std::vector<LcdBusTraceEntry>& busTrace() const { return m_trace; }
    bool highNibbleHeld() const { return m_highNibbleHeld; }
    bool pinsChanged() const { return m_pinsChanged; }
    std::uint32_t lastActivity() const { return m_lastActivity; }

private:
    void log(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    std::uint8_t pinFlags() const;
    std::uint8_t pinNibble() const;  // DB7..DB4 in bits 3-0
    void appendTrace(std::uint8_t kind, std::uint8_t port, std::uint8_t value);
    std::uint8_t controlByte() const;
    void touch();
    bool inPortReadStartupWindow() const;
    bool inAddressReadStartupWindow() const;

    ByteCallback m_command;
    ByteCallback m_data;
    StatusReadCallback m_statusRead;
    LogCallback m_log;
    ActivityCallback m_activity;

    bool m_rs = false, m_rw = false, m_e = false;
    bool m_db4 = false, m_db5 = false, m_db6 = false, m_db7 = false;
    bool m_pinsChanged = false;
    bool m_highNibbleHeld = false;
    std::uint8_t m_highNibble = 0;
    std::uint8_t m_readData = 0;
    bool m_readDataValid = false;
    std::uint32_t m_busyFlagReads = 0;
    std::vector<LcdBusTraceEntry> m_trace;
    std::uint32_t m_lastActivity = 0;
    bool m_autoDetectEnabled = false;
    std::uint32_t m_autoDetectTimeout = 0;
    std::uint64_t m_busyUntil = 0;

    Clock m_clock;
};

}  // namespace mcu
