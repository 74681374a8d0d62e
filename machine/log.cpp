/*
 * Formats printf-style messages on the caller's stack and pushes the finished text into the
 * process's log ring. The level is the only difference between logInfo and logError; longer
 * messages are cut, not refused.
 */
#include "machine/log.h"

#include <cstdio>

#include "machine/log_ring.h"

void formatLogLine(char (&out)[256], const char* format, va_list args) {
    std::vsnprintf(out, sizeof out, format, args);
}

namespace {

void pushFormatted(LogLevel level, const char* format, va_list args) {
    char line[256];
    formatLogLine(line, format, args);
    LogRing::instance().pushText(static_cast<uint8_t>(level), line);
}

}  // namespace

void logInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    pushFormatted(LogLevel::Info, format, args);
    va_end(args);
}

void logError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    pushFormatted(LogLevel::Error, format, args);
    va_end(args);
}
