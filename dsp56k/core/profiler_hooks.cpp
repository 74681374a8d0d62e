/*
 * Loads the profiler library on the first call that needs its table, then forwards event begin and
 * end through that table, which lives with the library handle in one static object.
 */
#include "dsp56k/core/profiler_hooks.h"

#include <mutex>

#include <dlfcn.h>

namespace dsp56k {
namespace {
using GetApiFunc = int (*)(int version, PerformanceApi* table);

struct LoadedApi {
    PerformanceApi table;
    void* library = nullptr;

    LoadedApi() {
        // RTLD_NOW makes an unresolvable function fail here, not later inside a hook.
        library = ::dlopen(g_performanceApiLibrary, RTLD_NOW | RTLD_LOCAL);
        if (!library) return;
        auto getApi = reinterpret_cast<GetApiFunc>(::dlsym(library, g_performanceApiEntry));
        if (!getApi || getApi(static_cast<int>(g_performanceApiVersion), &table) == 0) {
            // Drops whatever a refused call wrote, so no entry points into the library being
            // closed.
            table = PerformanceApi{};
            ::dlclose(library);
            library = nullptr;
        }
    }
};

const LoadedApi& loadedApi() {
    static const LoadedApi api;  // one-time initialisation under the runtime's guard
    return api;
}
}  // namespace

const PerformanceApi& getPerformanceApi() { return loadedApi().table; }

bool isPerformanceApiLoaded() { return loadedApi().library != nullptr; }

void beginJitEmitEvent() {
    const auto& api = getPerformanceApi();
    if (api.beginEvent) api.beginEvent("JitBlockChain::emit", nullptr, 0xFFFFFFFFu);
}

// Passes no id, so callers must pair it with beginJitEmitEvent themselves.
void endProfilerEvent() {
    const auto& api = getPerformanceApi();
    if (api.endEvent) api.endEvent();
}
}  // namespace dsp56k
