// The engine module's own exports besides the Linux module entry points that the framework's
// VST3 client defines: the plug-in factory (the framework's, behind the checked face of
// vst3/checked_factory.h; the framework's own entry point is renamed in its build), the
// live-processor count that tells the shim whether this module is free, and the module set-up
// pair that the shim calls right after loading the module and before unloading it.
#include <cstdint>

#include "apps/plugin_engine/vq4k_processor.h"
#include "apps/plugin_engine/vst3/checked_factory.h"

extern "C" bool ModuleEntry(void* sharedLibraryHandle);
extern "C" bool ModuleExit();
extern "C" Steinberg::IPluginFactory* PLUGIN_API vq4k_frameworkPluginFactory();

extern "C" __attribute__((visibility("default"))) Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory() {
    return vq4kplugin::checkedPluginFactory(&vq4k_frameworkPluginFactory);
}

extern "C" __attribute__((visibility("default"))) int32_t vq4k_liveProcessors() {
    return vq4kplugin::liveProcessorCount().load();
}

extern "C" __attribute__((visibility("default"))) bool InitDll() { return ModuleEntry(nullptr); }

extern "C" __attribute__((visibility("default"))) bool ExitDll() { return ModuleExit(); }
