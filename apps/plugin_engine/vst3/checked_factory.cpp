/*
 * Wraps the framework's plug-in factory so that a new audio component reaches the host through a
 * CheckedComponent face. Class queries are forwarded to the inner factory, through the newer
 * interfaces where it has them. Creation first looks the class up in the inner factory's own list;
 * an audio component is then built by the framework, matched with the processor that its creation
 * left behind, and given a face which that processor owns. Other classes pass straight through.
 */
#include "apps/plugin_engine/vst3/checked_factory.h"

#include <cstring>
#include <memory>

#include "apps/plugin_engine/vst3/checked_component.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"

using namespace Steinberg;

namespace vq4kplugin {

// The references gained by these two queries are kept for the factory's whole life. A pointer that
// stays null marks an interface the framework lacks, and the later methods test for that.
CheckedFactory::CheckedFactory(IPluginFactory* inner) : m_inner(inner) {
    void* f = nullptr;
    if (inner->queryInterface(IPluginFactory2::iid, &f) == kResultOk && f) m_inner2 = static_cast<IPluginFactory2*>(f);
    f = nullptr;
    if (inner->queryInterface(IPluginFactory3::iid, &f) == kResultOk && f) m_inner3 = static_cast<IPluginFactory3*>(f);
}

tresult PLUGIN_API CheckedFactory::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    const bool three = FUnknownPrivate::iidEqual(iid, IPluginFactory3::iid.toTUID());
    const bool two = FUnknownPrivate::iidEqual(iid, IPluginFactory2::iid.toTUID());
    // The newer interfaces are granted only when the inner factory has them too, so a host is not
    // promised class information that cannot be delivered.
    if ((three && m_inner3) || (two && m_inner2) || FUnknownPrivate::iidEqual(iid, IPluginFactory::iid.toTUID()) ||
        FUnknownPrivate::iidEqual(iid, FUnknown::iid.toTUID())) {
        addRef();
        *obj = static_cast<IPluginFactory3*>(this);
        return kResultOk;
    }
    *obj = nullptr;
    return kNoInterface;
}

tresult PLUGIN_API CheckedFactory::getFactoryInfo(PFactoryInfo* info) { return m_inner->getFactoryInfo(info); }

int32 PLUGIN_API CheckedFactory::countClasses() { return m_inner->countClasses(); }

tresult PLUGIN_API CheckedFactory::getClassInfo(int32 index, PClassInfo* info) {
    return m_inner->getClassInfo(index, info);
}

tresult PLUGIN_API CheckedFactory::getClassInfo2(int32 index, PClassInfo2* info) {
    return m_inner2 ? m_inner2->getClassInfo2(index, info) : kResultFalse;
}

tresult PLUGIN_API CheckedFactory::getClassInfoUnicode(int32 index, PClassInfoW* info) {
    return m_inner3 ? m_inner3->getClassInfoUnicode(index, info) : kResultFalse;
}

tresult PLUGIN_API CheckedFactory::setHostContext(FUnknown* context) {
    return m_inner3 ? m_inner3->setHostContext(context) : kNotImplemented;
}

// The first class whose 16 id bytes match decides by its category; an id that is not listed counts
// as no audio component.
bool CheckedFactory::isAudioComponent(FIDString cid) {
    const int32 n = m_inner->countClasses();
    for (int32 i = 0; i < n; ++i) {
        PClassInfo info;  // its constructor zeroes it
        if (m_inner->getClassInfo(i, &info) != kResultOk) continue;
        if (std::memcmp(info.cid, cid, sizeof(TUID)) == 0)
            return std::strncmp(info.category, kVstAudioEffectClass, PClassInfo::kCategorySize) == 0;
    }
    return false;
}

tresult PLUGIN_API CheckedFactory::createInstance(FIDString cid, FIDString iid, void** obj) {
    if (!obj) return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !iid || !isAudioComponent(cid)) return m_inner->createInstance(cid, iid, obj);

    takeNewestProcessor();  // whatever an earlier creation on this thread left
    void* made = nullptr;
    const tresult result = m_inner->createInstance(cid, iid, &made);
    // Taken before the result is examined, so a failed creation also has its processor collected
    // here.
    Vq4kProcessor* processor = takeNewestProcessor();
    if (result != kResultOk || !made) return result;
    auto* object = static_cast<FUnknown*>(made);
    void* component = nullptr;
    if (!processor || object->queryInterface(Vst::IComponent::iid.toTUID(), &component) != kResultOk || !component) {
        // Not the processor's component (nothing this module makes): as the framework made it.
        *obj = made;
        return result;
    }
    auto* inner = static_cast<Vst::IComponent*>(component);
    auto face = std::make_unique<CheckedComponent>(inner);
    CheckedComponent* checked = face.get();
    inner->release();  // the face holds no reference of its own
    processor->setComponentFace(std::move(face));
    // The host's reference on the face in place of the one the framework handed out.
    const tresult answered = checked->queryInterface(iid, obj);
    // Must follow the face's query. Counting from 1 at creation: the component query makes 2,
    // inner->release() 1, the face's query 2, and this release leaves 1, the host's. If the face
    // refuses iid, this drops the creation's reference and the host gets the refusal.
    object->release();
    return answered;
}

IPluginFactory* checkedPluginFactory(IPluginFactory* (*frameworkFactory)()) {
    // Only the first call runs frameworkFactory; later calls ignore their argument.
    static CheckedFactory factory(frameworkFactory());
    factory.addRef();
    return &factory;
}

}  // namespace vq4kplugin
