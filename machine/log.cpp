#include "machine/log.h"

#include <cstdio>

void formatLogLine(char (&out)[256], const char* format, va_list args) {
    std::vsnprintf(out, sizeof out, format, args);
}

namespace {

void emit(LogLevel level, const char* format, va_list args) {
    char line[256];
    formatLogLine(line, format, args);
    std::FILE* to = level == LogLevel::Error ? stderr : stdout;
    std::fprintf(to, "%c %s\n", level == LogLevel::Error ? 'E' : 'I', line);
}

}  // namespace

void logInfo(const char* format, ...) {
    va_list args;
    va_start(args, format);
    emit(LogLevel::Info, format, args);
    va_end(args);
}

void logError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    emit(LogLevel::Error, format, args);
    va_end(args);
}
