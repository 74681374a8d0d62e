#pragma once

// Hooks into an optional outside profiler (the "PerformanceAPI" instrumentation library).
// The library is looked up once per process at run time; when it is absent (the normal case)
// every entry of the table stays null and each hook costs one null test.

#include <cstdint>

namespace dsp56k {
// The profiler's function table, filled by its "PerformanceAPI_GetAPI" entry for
// version 0x30000. Only the first three kinds of entry are called here.
struct PerformanceApi {
    void (*setCurrentThreadName)(const char* name) = nullptr;
    void (*setCurrentThreadNameN)(const char* name, uint16_t length) = nullptr;
    void (*beginEvent)(const char* id, const char* data, uint32_t color) = nullptr;
    void (*beginEventN)(const char* id, uint16_t idLength, const char* data, uint16_t dataLength,
                        uint32_t color) = nullptr;
    void (*beginEventWide)(const wchar_t* id, const wchar_t* data, uint32_t color) = nullptr;
    void (*beginEventWideN)(const wchar_t* id, uint16_t idLength, const wchar_t* data, uint16_t dataLength,
                            uint32_t color) = nullptr;
    void (*endEvent)() = nullptr;
    void* reserved[9] = {};
};

constexpr uint32_t g_performanceApiVersion = 0x30000;
constexpr const char* g_performanceApiLibrary = "libPerformanceAPI.so";
constexpr const char* g_performanceApiEntry = "PerformanceAPI_GetAPI";

// The table, looked up on first use (thread-safe); all entries null without the library.
const PerformanceApi& getPerformanceApi();
bool isPerformanceApiLoaded();

// The event around the recompiler's block emission ("JitBlockChain::emit").
void beginJitEmitEvent();
void endProfilerEvent();
}  // namespace dsp56k
