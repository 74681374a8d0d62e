/*
 * Numbers are converted lowest digit first into a small stack array and then copied out backwards.
 * Characters reach the line through ch, the one place that checks the capacity, so an overlong
 * line loses its tail and the later calls in a chain have no effect. The buffer is not terminated:
 * m_len is the only record of its length, and writeTo passes it on to writeAllSignalSafe.
 */
#include "machine/signal_safe_text.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>

SignalSafeLine& SignalSafeLine::text(const char* s) { return text(s, kCapacity); }

SignalSafeLine& SignalSafeLine::text(const char* s, size_t n) {
    if (!s) s = "(null)";
    // The count is tested before the character is read, so s needs no terminator within its first
    // n characters.
    for (size_t i = 0; i < n && s[i] != '\0'; ++i) ch(s[i]);
    return *this;
}

SignalSafeLine& SignalSafeLine::ch(char c) {
    if (m_len < kCapacity) m_buf[m_len++] = c;
    return *this;
}

SignalSafeLine& SignalSafeLine::udec(uint64_t v, int width) {
    char digits[24];
    int n = 0;
    // The loop body runs at least once, so 0 gives the digit "0"; the largest 64-bit value has 20
    // digits, which fit.
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    for (int i = n; i < width; ++i) ch(' ');
    while (n > 0) ch(digits[--n]);
    return *this;
}

SignalSafeLine& SignalSafeLine::dec(int64_t v, int width) {
    if (v >= 0) return udec(static_cast<uint64_t>(v), width);
    // The magnitude of the most negative value does not fit a signed number.
    const uint64_t magnitude = ~static_cast<uint64_t>(v) + 1;
    char digits[24];
    int n = 0;
    uint64_t m = magnitude;
    do {
        digits[n++] = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m != 0);
    // The sign takes one column of the width: dec(-42, 5) has n = 2, adds two spaces, then "-42".
    for (int i = n + 1; i < width; ++i) ch(' ');
    ch('-');
    while (n > 0) ch(digits[--n]);
    return *this;
}

SignalSafeLine& SignalSafeLine::hex(uint64_t v, int digits, bool upper) {
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char out[16];
    int n = 0;
    do {
        out[n++] = set[v & 0xF];
        v >>= 4;
    } while (v != 0);
    // Zero filling stops at 16 digits, the most a 64-bit value has: hex(0x2F, 4) gives "002F".
    for (int i = n; i < digits && i < 16; ++i) ch('0');
    while (n > 0) ch(out[--n]);
    return *this;
}

void SignalSafeLine::writeTo(int fd) const { writeAllSignalSafe(fd, m_buf, m_len); }

bool writeAllSignalSafe(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            // An interrupted call has written nothing, so the same p and n are tried again.
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

size_t boundedLength(const char* s, size_t max) {
    size_t n = 0;
    while (n < max && s[n] != '\0') ++n;
    return n;
}

const char* signalName(int sig) {
    switch (sig) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGABRT: return "SIGABRT";
        case SIGTRAP: return "SIGTRAP";
        case SIGPROF: return "SIGPROF";
        default: return "SIG?";
    }
}
