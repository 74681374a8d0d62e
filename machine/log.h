// Log calls of the core: printf-style messages at level I (2) or E (4), formatted into
// 256 bytes. Until the asynchronous log ring exists, lines are written at once to the
// standard output (errors to the standard error stream) with their level letter.
#pragma once

#include <cstdarg>

enum class LogLevel : int { Info = 2, Error = 4 };

void logInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The line as it is formatted for the ring: at most 255 characters and a terminator.
void formatLogLine(char (&out)[256], const char* format, va_list args);
