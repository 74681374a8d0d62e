#pragma once

// The DSP side's log sink: every diagnostic line of the DSP core, its peripherals and the
// recompiler is composed completely and then handed, as one string without a line end, to
// one process-wide sink. Lines read
//
//     <function>@<line>: <text>
//
// for example "get@177: DSP 56300 ERROR: Memory Read: 00abcd". Values are decimal unless the
// text asks for hexadecimal (lower-case digits, no prefix); DSP56K_HEX gives the usual
// six-digit zero-filled form, and once a line has switched to hexadecimal the later numbers
// of that line stay hexadecimal until it switches back with std::dec.
//
// Besides the sink there is a dated log file ("%Y-%m-%d-%H-%M-%S.log", named at program
// start, relative to the working directory) written by its own thread: logEnqueue appends a
// line to its queue and never blocks on file output.

#include <cstdint>
#include <iomanip>
#include <sstream>
#include <string>

namespace dsp56k {
using LogSink = void (*)(const std::string& line);

// Writes the line and a line end to standard error in one write.
void defaultLogSink(const std::string& line);

// Passes a finished line to the current sink.
void callLogSink(const std::string& line);

// Replaces the sink; null restores defaultLogSink. Returns the previous sink.
LogSink setLogSink(LogSink sink);
LogSink getLogSink();

// Composes "<function>@<line>: <text>" and passes it to the sink.
void logLine(const char* function, int line, const std::string& text);

// The dated log file.
const std::string& logFileName();
// Appends a line to the log file's queue; starts the writer thread on first use. When the
// writer could not open the file, lines are dropped (and counted) instead of queued.
void logEnqueue(std::string line);
// Stops the writer after it has written every line queued so far and joins it. Called from
// the writer thread itself it throws std::system_error (resource_deadlock_would_occur).
// A later logEnqueue starts a new writer.
void logShutdown();
// Whether the writer gave up because the file could not be opened, and how many lines
// were dropped since then.
bool logFileFailed();
uint64_t logDroppedLines();

// Stream helpers for the line form.
struct LogHex {
    uint64_t value;
    int width;
};

inline std::ostream& operator<<(std::ostream& s, const LogHex& h) {
    return s << std::hex << std::setfill('0') << std::setw(h.width) << h.value;
}
}  // namespace dsp56k

// Six-digit zero-filled hexadecimal (wider values are written in full).
#define DSP56K_HEX(V) \
    ::dsp56k::LogHex { static_cast<uint64_t>(V), 6 }
// Hexadecimal zero-filled to N digits.
#define DSP56K_HEXN(V, N) \
    ::dsp56k::LogHex { static_cast<uint64_t>(V), (N) }

// DSP56K_LOG("Memory Read: " << DSP56K_HEX(addr));
// The line is composed in a string stream and handed to the sink once complete; the prefix
// is the unqualified name of the enclosing function (a constructor logs under its class
// name) and the source line.
#define DSP56K_LOG_AT(LINE, S)                                      \
    do {                                                            \
        std::stringstream dsp56kLogStream_;                         \
        dsp56kLogStream_ << __func__ << "@" << (LINE) << ": " << S; \
        ::dsp56k::callLogSink(dsp56kLogStream_.str());              \
    } while (0)

#define DSP56K_LOG(S) DSP56K_LOG_AT(__LINE__, S)
