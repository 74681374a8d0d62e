// Console lines of the window's own parts (settings file, recorder, screenshot, fonts):
// one line each, written to the standard output and flushed, or to a sink a test installs.
#pragma once

#include <functional>
#include <string>

using GuiLogSink = std::function<void(const std::string& line)>;

// Writes one line (without its line feed) to the current sink.
void guiLog(const std::string& line);

// printf-style convenience for guiLog.
void guiLogf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Replaces the sink; an empty sink restores the standard output. Returns the previous one.
GuiLogSink setGuiLogSink(GuiLogSink sink);
