// The engine module's plug-in factory: the framework's VST3 factory behind a thin layer that
// gives each new audio component the face of CheckedComponent (checked_component.h), so that
// no state a host hands back reaches the framework's own reader unchecked. Class information
// and every other object (the edit controller) are the framework's as they are.
#pragma once

#include <atomic>

#include "pluginterfaces/base/ipluginbase.h"

namespace vq4kplugin {

class CheckedFactory final : public Steinberg::IPluginFactory3 {
public:
    // inner: the framework's factory, with the reference its entry point gave.
    explicit CheckedFactory(Steinberg::IPluginFactory* inner);

    // FUnknown: one static object that the module never deletes.
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return m_refs.fetch_add(1) + 1; }
    Steinberg::uint32 PLUGIN_API release() override { return m_refs.fetch_sub(1) - 1; }

    Steinberg::tresult PLUGIN_API getFactoryInfo(Steinberg::PFactoryInfo* info) override;
    Steinberg::int32 PLUGIN_API countClasses() override;
    Steinberg::tresult PLUGIN_API getClassInfo(Steinberg::int32 index, Steinberg::PClassInfo* info) override;
    // An audio component is created by the framework and handed out through its checked face;
    // anything else as the framework creates it.
    Steinberg::tresult PLUGIN_API createInstance(Steinberg::FIDString cid, Steinberg::FIDString iid,
                                                 void** obj) override;
    Steinberg::tresult PLUGIN_API getClassInfo2(Steinberg::int32 index, Steinberg::PClassInfo2* info) override;
    Steinberg::tresult PLUGIN_API getClassInfoUnicode(Steinberg::int32 index, Steinberg::PClassInfoW* info) override;
    Steinberg::tresult PLUGIN_API setHostContext(Steinberg::FUnknown* context) override;

private:
    bool isAudioComponent(Steinberg::FIDString cid);

    Steinberg::IPluginFactory* m_inner;
    Steinberg::IPluginFactory2* m_inner2 = nullptr;
    Steinberg::IPluginFactory3* m_inner3 = nullptr;
    std::atomic<Steinberg::uint32> m_refs{0};
};

// The module's factory around the framework's: one object, created at the first call, with
// a reference for the caller on every call.
Steinberg::IPluginFactory* checkedPluginFactory(Steinberg::IPluginFactory* (*frameworkFactory)());

}  // namespace vq4kplugin
