// Text formatting for code that runs inside a signal handler: no heap, no locks, no stdio.
// A line is built in a fixed buffer (longer text is cut) and written with write(2).
#pragma once

#include <cstddef>
#include <cstdint>

class SignalSafeLine {
public:
    static constexpr size_t kCapacity = 512;

    SignalSafeLine& text(const char* s);
    // s cut to at most n characters.
    SignalSafeLine& text(const char* s, size_t n);
    SignalSafeLine& ch(char c);
    // Decimal, with at least `width` characters (right-aligned, padded with spaces).
    SignalSafeLine& dec(int64_t v, int width = 0);
    SignalSafeLine& udec(uint64_t v, int width = 0);
    // Hexadecimal without prefix, upper or lower case, at least `digits` digits (zero filled).
    SignalSafeLine& hex(uint64_t v, int digits = 1, bool upper = true);

    const char* data() const { return m_buf; }
    size_t size() const { return m_len; }
    void clear() { m_len = 0; }
    // Writes the line to fd (retrying on EINTR and short writes).
    void writeTo(int fd) const;

private:
    char m_buf[kCapacity];
    size_t m_len = 0;
};

// Writes n bytes to fd, retrying on EINTR and short writes; false on an error.
bool writeAllSignalSafe(int fd, const void* data, size_t n);

// Length of a NUL-terminated text, at most max.
size_t boundedLength(const char* s, size_t max);

// The usual name of a fatal signal ("SIGSEGV"...), "SIG?" for others.
const char* signalName(int sig);
