#pragma once

// asmjit's error reports and log output routed into the DSP log sink.

#include <cstddef>
#include <string>

#include <asmjit/core.h>

namespace dsp56k {
struct JitBlockRuntimeData;

class AsmJitErrorHandler : public asmjit::ErrorHandler {
public:
    void handleError(asmjit::Error err, const char* message, asmjit::BaseEmitter* origin) override;
    // the record of the block being compiled (set by the code cache before each block)
    JitBlockRuntimeData* block = nullptr;
    // errors reported since the counter was last cleared (an emission with errors is refused)
    uint32_t errors = 0;
    std::string lastMessage;
};

class AsmJitLogger : public asmjit::Logger {
public:
    asmjit::Error _log(const char* data, size_t size) noexcept override;
};
}  // namespace dsp56k
