// The exports of the module that hosts load: the plug-in factory, the module set-up pair and,
// as Linux VST3 hosts call them, the module entry and exit points.
#include <atomic>

#include "apps/plugin_shim/shim_factory.h"

#define VQ4K_SHIM_EXPORT extern "C" __attribute__((visibility("default")))

VQ4K_SHIM_EXPORT Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory() {
    vq4kshim::ShimFactory& f = vq4kshim::shimFactory();
    f.addRef();
    return &f;
}

VQ4K_SHIM_EXPORT bool InitDll() { return true; }

VQ4K_SHIM_EXPORT bool ExitDll() {
    vq4kshim::shimFactory().unloadEngines();
    return true;
}

namespace {
// Linux hosts pair ModuleEntry and ModuleExit and may nest them: the engines go with the last exit.
std::atomic<int> moduleEntries{0};
}  // namespace

VQ4K_SHIM_EXPORT bool ModuleEntry(void*) {
    moduleEntries.fetch_add(1);
    return InitDll();
}

VQ4K_SHIM_EXPORT bool ModuleExit() {
    if (moduleEntries.fetch_sub(1) <= 1) {
        moduleEntries.store(0);
        return ExitDll();
    }
    return true;
}
