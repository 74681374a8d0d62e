// A stand-in engine library for the shim's tests: a plug-in factory with a component class
// and its controller class, whose objects tell which loaded module made them. Compiled in
// variants: FAKE_NO_LIVE_EXPORT (no vq4k_liveProcessors), FAKE_INIT_FAILS (InitDll false).
// FAKE_ENGINE_LOG, when set, names a file that gets one line per InitDll and ExitDll with the
// module's tag and the VQ4K_PLUGIN_BINARY it saw.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pluginterfaces/base/ipluginbase.h"
#include "tests/apps/plugin_shim/fake_engine_probe.h"

using namespace Steinberg;

namespace {

// Counts components only, not controllers. Like all static data here it exists once per loaded
// module, so each engine copy reports its own number.
std::atomic<int> liveComponents{0};
int moduleTag;  // its address tells the modules apart

const TUID kComponentCid = INLINE_UID(0x11111111, 0x22222222, 0x33333333, 0x44444444);
const TUID kControllerCid = INLINE_UID(0x55555555, 0x66666666, 0x77777777, 0x88888888);

// Does nothing unless the log variable is set. The file is opened for appending and closed again
// for every line, so several engine modules in one process can share it and their lines stay in
// call order. The "-" for an unset variable keeps three fields on each line for a reader that
// splits on spaces.
void logLine(const char* what) {
    const char* path = std::getenv("FAKE_ENGINE_LOG");
    if (!path) return;
    if (std::FILE* f = std::fopen(path, "a")) {
        const char* bin = std::getenv("VQ4K_PLUGIN_BINARY");
        std::fprintf(f, "%s %p %s\n", what, static_cast<void*>(&moduleTag), bin ? bin : "-");
        std::fclose(f);
    }
}

// One class plays both roles, and the flag given at construction decides whether the object takes
// part in the live count. The reference count starts at 1, which belongs to whoever called
// createInstance.
class Object final : public IFakeProbe {
public:
    explicit Object(bool component) : m_component(component) {
        if (m_component) liveComponents.fetch_add(1);
    }
    virtual ~Object() = default;
    // The object has a single chain of bases, so one pointer serves both interfaces. The new
    // reference is counted before the pointer is handed out, and an unknown interface gets a null
    // pointer.
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IFakeProbe::iid)) {
            addRef();
            *obj = static_cast<IFakeProbe*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return ++m_refs; }
    uint32 PLUGIN_API release() override {
        // The new count is kept in a local because m_refs no longer exists after the delete below.
        const uint32 r = --m_refs;
        if (r == 0) {
            // The live count drops with the last release, not with the first, so a component still
            // referenced elsewhere keeps its engine counted as busy.
            if (m_component) liveComponents.fetch_sub(1);
            delete this;
        }
        return r;
    }
    const void* PLUGIN_API module() override { return &moduleTag; }
    bool PLUGIN_API isComponent() override { return m_component; }

private:
    std::atomic<uint32> m_refs{1};
    bool m_component;
};

// Lives as a static object, so its reference count is a constant 1 and release never deletes it;
// queryInterface can therefore hand out the pointer without counting.
class Factory : public IPluginFactory3 {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IPluginFactory::iid) ||
            FUnknownPrivate::iidEqual(iid, IPluginFactory2::iid) ||
            FUnknownPrivate::iidEqual(iid, IPluginFactory3::iid)) {
            *obj = static_cast<IPluginFactory3*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) override {
        *info = PFactoryInfo("Fake", "", "", 0);
        return kResultOk;
    }
    int32 PLUGIN_API countClasses() override { return 2; }
    // Index 0 is the component and 1 the controller, matching countClasses; any other index is
    // refused and leaves info untouched. The category strings matter, since the tests look the
    // classes up by them.
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) override {
        if (index == 0)
            *info = PClassInfo(kComponentCid, PClassInfo::kManyInstances, "Audio Module Class", "Fake");
        else if (index == 1)
            *info = PClassInfo(kControllerCid, PClassInfo::kManyInstances, "Component Controller Class", "Fake");
        else
            return kInvalidArgument;
        return kResultOk;
    }
    // The class id arrives as a character pointer but is sixteen raw bytes that may contain zeros,
    // hence memcmp and not a string compare. The requested interface is ignored: the result is an
    // IFakeProbe pointer with one reference owned by the caller.
    tresult PLUGIN_API createInstance(FIDString cid, FIDString, void** obj) override {
        if (std::memcmp(cid, kComponentCid, sizeof(TUID)) == 0) {
            *obj = static_cast<IFakeProbe*>(new Object(true));
        } else if (std::memcmp(cid, kControllerCid, sizeof(TUID)) == 0) {
            *obj = static_cast<IFakeProbe*>(new Object(false));
        } else {
            *obj = nullptr;
            return kResultFalse;
        }
        return kResultOk;
    }
    tresult PLUGIN_API getClassInfo2(int32, PClassInfo2*) override { return kResultFalse; }
    tresult PLUGIN_API getClassInfoUnicode(int32, PClassInfoW*) override { return kResultFalse; }
    tresult PLUGIN_API setHostContext(FUnknown* context) override {
        context_ = context;
        return kResultOk;
    }
    FUnknown* context_ = nullptr;
};

Factory factory;

}  // namespace

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

FAKE_EXPORT IPluginFactory* PLUGIN_API GetPluginFactory() { return &factory; }

FAKE_EXPORT bool InitDll() {
    // Logged before the outcome is decided, so the failing variant leaves an "init" line too.
    logLine("init");
#ifdef FAKE_INIT_FAILS
    return false;
#else
    return true;
#endif
}

FAKE_EXPORT bool ExitDll() {
    logLine("exit");
    return true;
}

#ifndef FAKE_NO_LIVE_EXPORT
// C linkage keeps the name unmangled, so it can be looked up by that exact string. In the variant
// without it the lookup finds nothing.
FAKE_EXPORT int32_t vq4k_liveProcessors() { return liveComponents.load(); }
#endif
