// Log calls of the core and the machine: printf-style messages formatted into 256 bytes
// (at most 255 characters) and pushed into the process's log ring at level I (2) or E (4).
// The ring's drain thread prints them on the error stream; a producer never writes to the
// console itself.
#pragma once

#include <cstdarg>

#include "machine/steady_time.h"

enum class LogLevel : int { Trace = 0, Debug = 1, Info = 2, Warning = 3, Error = 4 };

void logInfo(const char* format, ...) __attribute__((format(printf, 1, 2)));
void logError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The line as it is formatted for the ring: at most 255 characters and a terminator.
void formatLogLine(char (&out)[256], const char* format, va_list args);
