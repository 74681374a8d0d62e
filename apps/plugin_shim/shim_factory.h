// The plug-in factory of the module that hosts load. It has no plug-in of its own: it loads
// the engine library from the VST3 package on first use and forwards the host's factory calls
// to it, and it gives each further plug-in instance a private copy of the engine, because one
// engine module runs one machine. Each edit controller goes to the engine of the component
// that awaits it, whatever order the host creates them in.
//
// One mutex guards the engine list and is held through every forwarded call; it is not
// recursive, so nothing called under it may call back into this factory.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <deque>

#include "apps/plugin_shim/platform/module_loader.h"
#include "pluginterfaces/base/ipluginbase.h"

namespace vq4kshim {

struct EngineRecord {
    shimplatform::LoadedModule module;  // not loaded after a failed load
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::IPluginFactory3* factory3 = nullptr;
    int32_t (*liveProcessors)() = nullptr;
    std::string path;  // the engine file (the package's engine for every copy)
    bool isCopy = false;
    uint64_t lastComponentSeq = 0;
    uint64_t lastControllerSeq = 0;
    // The half of an instance that this engine holds without its partner yet: a component
    // whose controller is to come, or a controller whose component is to come (hosts create
    // either first).
    enum class Awaiting { nothing, controller, component };
    Awaiting awaiting = Awaiting::nothing;

    bool loaded() const { return module.handle != nullptr; }
    bool idle() const { return loaded() && liveProcessors && liveProcessors() == 0; }
};

class ShimFactory : public Steinberg::IPluginFactory3 {
public:
    ShimFactory() = default;

    // FUnknown
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;
    // IPluginFactory
    Steinberg::tresult PLUGIN_API getFactoryInfo(Steinberg::PFactoryInfo* info) override;
    Steinberg::int32 PLUGIN_API countClasses() override;
    Steinberg::tresult PLUGIN_API getClassInfo(Steinberg::int32 index, Steinberg::PClassInfo* info) override;
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::FIDString cid, Steinberg::FIDString iid,
                                                 void** obj) override;
    // IPluginFactory2
    Steinberg::tresult PLUGIN_API getClassInfo2(Steinberg::int32 index, Steinberg::PClassInfo2* info) override;
    // IPluginFactory3
    Steinberg::tresult PLUGIN_API getClassInfoUnicode(Steinberg::int32 index, Steinberg::PClassInfoW* info) override;
    Steinberg::tresult PLUGIN_API setHostContext(Steinberg::FUnknown* context) override;

    // Unloads every engine, last loaded first (its ExitDll, or ModuleExit, first); the list is
    // empty afterwards and a later factory call loads the engine again.
    void unloadEngines();

    // The engine file in the package: Contents/Resources/VQ4400R_engine.so beside the folder
    // that holds the shim module.
    static std::string bundledEnginePath(const std::string& shimPath);

private:
    EngineRecord* primaryEngine();
    bool loadEngine(EngineRecord& record, bool copy, unsigned number);
    EngineRecord* loadEngineCopy();
    bool isControllerClass(Steinberg::FIDString cid);
    EngineRecord* engineForComponent();
    EngineRecord* engineForController();
    bool waitsInVain(const EngineRecord& r) const;

    std::atomic<uint32_t> m_refCount{1};
    std::mutex m_mutex;
    std::deque<EngineRecord> m_engines;  // the first is the primary engine; references stay valid
    Steinberg::FUnknown* m_hostContext = nullptr;
    uint64_t m_sequence = 0;
    uint64_t m_lastComponentSeq = 0;   // the newest component's sequence number
    uint64_t m_lastControllerSeq = 0;  // the newest controller's
    std::atomic<unsigned> m_copyCounter{0};
};

// The module's one factory object; never deleted.
ShimFactory& shimFactory();

}  // namespace vq4kshim
