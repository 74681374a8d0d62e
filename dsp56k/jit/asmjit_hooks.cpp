/*
 * Counts and logs asmjit's errors with the block being compiled, and passes its listing text on as
 * log lines.
 */
#include "dsp56k/jit/asmjit_hooks.h"

#include <sstream>
#include <string>

#include "dsp56k/core/logging.h"
#include "dsp56k/jit/block_info.h"

namespace dsp56k {
void AsmJitErrorHandler::handleError(asmjit::Error err, const char* message, asmjit::BaseEmitter*) {
    ++errors;
    // Nothing is thrown, so emission continues after an error and only the counter shows it.
    lastMessage = message ? message : "";
    std::stringstream s;
    s << "Error: " << err << " - " << (message ? message : "");
    if (block) {
        s << ", block at PC " << DSP56K_HEX(block->info.pc) << ", P mem size " << std::hex << block->info.words
          << std::dec << ", disasm = " << block->text;
        logLine("handleError", 14, s.str());
    } else {
        logLine("handleError", 18, s.str());
    }
}

asmjit::Error AsmJitLogger::_log(const char* data, size_t size) noexcept {
    try {
        // SIZE_MAX marks NUL-terminated data; with an explicit size, "nop\n\0" is cut at the NUL,
        // then loses its newline.
        std::string text = size == SIZE_MAX ? std::string(data) : std::string(data, size);
        if (const size_t nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        logLine("_log", 30, text);
        return asmjit::kErrorOk;
    } catch (...) {
        // An exception leaving this noexcept function would terminate the process.
        return asmjit::kErrorOutOfMemory;
    }
}
}  // namespace dsp56k
