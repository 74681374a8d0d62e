#include "apps/plugin_shim/shim_factory.h"

#include <cstring>

#include "pluginterfaces/vst/ivstaudioprocessor.h"

using namespace Steinberg;

namespace vq4kshim {

namespace {

constexpr const char* kControllerCategory = "Component Controller Class";
constexpr const char* kEngineFileName = "VQ4400R_engine.so";

std::string parentDirectory(const std::string& p) {
    const size_t sep = p.find_last_of("\\/");
    return sep == std::string::npos ? std::string() : p.substr(0, sep);
}

}  // namespace

ShimFactory& shimFactory() {
    static ShimFactory factory;
    return factory;
}

std::string ShimFactory::bundledEnginePath(const std::string& shimPath) {
    return parentDirectory(parentDirectory(shimPath)) + "/Resources/" + kEngineFileName;
}

tresult PLUGIN_API ShimFactory::queryInterface(const TUID iid, void** obj) {
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory::iid) ||
        FUnknownPrivate::iidEqual(iid, IPluginFactory2::iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory3::iid)) {
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

uint32 PLUGIN_API ShimFactory::addRef() { return m_refCount.fetch_add(1) + 1; }

uint32 PLUGIN_API ShimFactory::release() { return m_refCount.fetch_sub(1) - 1; }

bool ShimFactory::loadEngine(EngineRecord& record, bool copy, unsigned number) {
    std::string error;
    const bool ok = copy ? shimplatform::loadPrivateCopy(record.path, number, record.module, error)
                         : shimplatform::loadLibrary(record.path, record.module, error);
    if (!ok) return false;
    auto fail = [&] {
        shimplatform::unload(record.module);
        record.factory = nullptr;
        record.factory3 = nullptr;
        record.liveProcessors = nullptr;
        return false;
    };
    // The engine's module set-up: InitDll, or the Linux VST3 entry point when only that exists.
    if (auto* init = reinterpret_cast<bool (*)()>(shimplatform::findSymbol(record.module, "InitDll"))) {
        if (!init()) return fail();
    } else if (auto* entry =
                   reinterpret_cast<bool (*)(void*)>(shimplatform::findSymbol(record.module, "ModuleEntry"))) {
        if (!entry(record.module.handle)) return fail();
    }
    auto* get = reinterpret_cast<IPluginFactory* (*)()>(shimplatform::findSymbol(record.module, "GetPluginFactory"));
    record.liveProcessors =
        reinterpret_cast<int32_t (*)()>(shimplatform::findSymbol(record.module, "vq4k_liveProcessors"));
    IPluginFactory* f = get ? get() : nullptr;
    if (!f) return fail();
    record.factory = f;
    void* f3 = nullptr;
    if (f->queryInterface(IPluginFactory3::iid, &f3) == kResultOk && f3)
        record.factory3 = static_cast<IPluginFactory3*>(f3);
    if (record.factory3 && m_hostContext) record.factory3->setHostContext(m_hostContext);
    return true;
}

EngineRecord* ShimFactory::primaryEngine() {
    if (!m_engines.empty()) return m_engines.front().loaded() ? &m_engines.front() : nullptr;
    const std::string self = shimplatform::thisModulePath();
    shimplatform::setEnvironment("VQ4K_PLUGIN_BINARY", self);
    EngineRecord& r = m_engines.emplace_back();
    r.path = bundledEnginePath(self);
    return loadEngine(r, false, 0) ? &r : nullptr;
}

EngineRecord* ShimFactory::loadEngineCopy() {
    const unsigned n = m_copyCounter.fetch_add(1) + 1;
    EngineRecord& r = m_engines.emplace_back();
    r.path = m_engines.front().path;
    r.isCopy = true;
    if (loadEngine(r, true, n)) return &r;
    m_engines.pop_back();
    return nullptr;
}

tresult PLUGIN_API ShimFactory::getFactoryInfo(PFactoryInfo* info) {
    std::lock_guard<std::mutex> g(m_mutex);
    EngineRecord* p = primaryEngine();
    return p ? p->factory->getFactoryInfo(info) : kResultFalse;
}

int32 PLUGIN_API ShimFactory::countClasses() {
    std::lock_guard<std::mutex> g(m_mutex);
    EngineRecord* p = primaryEngine();
    return p ? p->factory->countClasses() : 0;
}

tresult PLUGIN_API ShimFactory::getClassInfo(int32 index, PClassInfo* info) {
    std::lock_guard<std::mutex> g(m_mutex);
    EngineRecord* p = primaryEngine();
    return p ? p->factory->getClassInfo(index, info) : kResultFalse;
}

tresult PLUGIN_API ShimFactory::getClassInfo2(int32 index, PClassInfo2* info) {
    std::lock_guard<std::mutex> g(m_mutex);
    EngineRecord* p = primaryEngine();
    return p && p->factory3 ? p->factory3->getClassInfo2(index, info) : kResultFalse;
}

tresult PLUGIN_API ShimFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    std::lock_guard<std::mutex> g(m_mutex);
    EngineRecord* p = primaryEngine();
    return p && p->factory3 ? p->factory3->getClassInfoUnicode(index, info) : kResultFalse;
}

tresult PLUGIN_API ShimFactory::setHostContext(FUnknown* context) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_hostContext = context;
    primaryEngine();
    for (EngineRecord& r : m_engines)
        if (r.loaded() && r.factory3) r.factory3->setHostContext(context);
    return kResultOk;
}

bool ShimFactory::isControllerClass(FIDString cid) {
    IPluginFactory* f = m_engines.front().factory;
    const int32 n = f->countClasses();
    for (int32 i = 0; i < n; ++i) {
        PClassInfo info;  // its constructor zeroes it
        if (f->getClassInfo(i, &info) != kResultOk) continue;
        if (std::memcmp(info.cid, cid, sizeof(TUID)) == 0)
            return std::strncmp(info.category, kControllerCategory, PClassInfo::kCategorySize) == 0;
    }
    return false;  // a class the primary engine does not list counts as a component
}

// An idle engine whose half instance never got its partner while a newer instance was put
// together elsewhere waits in vain: hosts create a component and its controller one right
// after the other (in either order), and some create a component alone and release it (to
// read its buses while scanning). Such an engine is free again.
bool ShimFactory::waitsInVain(const EngineRecord& r) const {
    switch (r.awaiting) {
        case EngineRecord::Awaiting::nothing: return false;
        case EngineRecord::Awaiting::controller: return m_lastControllerSeq > r.lastComponentSeq;
        case EngineRecord::Awaiting::component: return m_lastComponentSeq > r.lastControllerSeq;
    }
    return false;
}

EngineRecord* ShimFactory::engineForComponent() {
    using A = EngineRecord::Awaiting;
    // The engine of the newest controller that awaits its component.
    EngineRecord* best = nullptr;
    for (EngineRecord& r : m_engines)
        if (r.loaded() && r.awaiting == A::component && !waitsInVain(r) &&
            (!best || r.lastControllerSeq > best->lastControllerSeq))
            best = &r;
    if (best) return best;
    auto free = [&](const EngineRecord& r) { return r.idle() && (r.awaiting == A::nothing || waitsInVain(r)); };
    // An engine whose last instance was whole (component and controller) and is gone ...
    for (EngineRecord& r : m_engines)
        if (free(r) && r.lastComponentSeq > 0 && r.lastControllerSeq > 0) return &r;
    // ... else any free engine, also one never used. An engine holding a component that awaits
    // its controller is not taken: it stays reserved for that controller.
    for (EngineRecord& r : m_engines)
        if (free(r)) return &r;
    return loadEngineCopy();
}

EngineRecord* ShimFactory::engineForController() {
    using A = EngineRecord::Awaiting;
    // The engine of the newest component that awaits its controller.
    EngineRecord* best = nullptr;
    for (EngineRecord& r : m_engines)
        if (r.loaded() && r.awaiting == A::controller && (!best || r.lastComponentSeq > best->lastComponentSeq))
            best = &r;
    if (best) return best;
    // A controller first: an idle engine, where its component will follow.
    for (EngineRecord& r : m_engines)
        if (r.idle() && (r.awaiting == A::nothing || waitsInVain(r))) return &r;
    return loadEngineCopy();
}

tresult PLUGIN_API ShimFactory::createInstance(FIDString cid, FIDString iid, void** obj) {
    std::lock_guard<std::mutex> g(m_mutex);
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid || !primaryEngine()) return kResultFalse;
    const bool controller = isControllerClass(cid);
    EngineRecord* r = controller ? engineForController() : engineForComponent();
    if (!r) return kResultFalse;
    const tresult result = r->factory->createInstance(cid, iid, obj);
    if (result == kResultOk) {
        using A = EngineRecord::Awaiting;
        ++m_sequence;
        if (controller) {
            r->lastControllerSeq = m_lastControllerSeq = m_sequence;
            r->awaiting = r->awaiting == A::controller ? A::nothing : A::component;
        } else {
            r->lastComponentSeq = m_lastComponentSeq = m_sequence;
            r->awaiting = r->awaiting == A::component ? A::nothing : A::controller;
        }
    }
    return result;
}

void ShimFactory::unloadEngines() {
    std::lock_guard<std::mutex> g(m_mutex);
    while (!m_engines.empty()) {
        EngineRecord& r = m_engines.back();
        if (r.loaded()) {
            // The engine's factory references are not released: its module goes away whole.
            if (auto* exitDll = reinterpret_cast<bool (*)()>(shimplatform::findSymbol(r.module, "ExitDll"))) {
                exitDll();
            } else if (auto* exitModule =
                           reinterpret_cast<bool (*)()>(shimplatform::findSymbol(r.module, "ModuleExit"))) {
                exitModule();
            }
            shimplatform::unload(r.module);
        }
        m_engines.pop_back();
    }
}

}  // namespace vq4kshim
