// The window parts' console lines.
#include "apps/emulator/gui/gui_log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

// Passes lines to one process-wide sink or the standard output, with a single mutex guarding both
// writing and swapping the sink. The function-local statics are built on first use.
std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

GuiLogSink& sink() {
    static GuiLogSink s;
    return s;
}

}  // namespace

void guiLog(const std::string& line) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    if (sink()) {
        // Runs with the mutex held, so a sink must not call guiLog or setGuiLogSink itself.
        sink()(line);
        return;
    }
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void guiLogf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    // Measuring uses up one argument list, so the real formatting needs a second.
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::vector<char> text(n > 0 ? static_cast<std::size_t>(n) + 1 : 1, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size(), format, args);
    va_end(args);
    guiLog(text.data());
}

GuiLogSink setGuiLogSink(GuiLogSink next) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    GuiLogSink previous = std::move(sink());
    sink() = std::move(next);
    return previous;
}
