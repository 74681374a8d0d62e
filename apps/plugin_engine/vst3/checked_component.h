// The face that an instance's VST3 audio component shows the host: the framework's own
// component behind a thin layer whose setState reads the host's stream whole and checks every
// part of it (the plug-in's state and the framework wrapper's private data) before the
// framework parses anything. A chunk that does not hold is refused and the instance stays as
// it was; a chunk that holds reaches the framework as the exact bytes that were checked.
//
// The layer answers IComponent, IPluginBase and FUnknown itself and hands every other
// interface out as the framework component's; it keeps no reference count of its own (every
// reference is one of the framework component). The framework asks the processor for extra
// interfaces before its own (the processor's VST3 client extensions), and the processor
// answers those three with this layer, so that every way to the component, also from one of
// its other interfaces, leads through the check.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "apps/plugin_engine/vq4k_processor.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstcomponent.h"

namespace vq4kplugin {

class CheckedComponent final : public Steinberg::Vst::IComponent, public ComponentFace {
public:
    // inner: the framework's component; no reference is taken.
    explicit CheckedComponent(Steinberg::Vst::IComponent* inner) : m_inner(inner) {}

    // FUnknown
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override { return m_inner->addRef(); }
    // May delete the framework component, the processor and with it this object: nothing of
    // this object is touched after the call.
    Steinberg::uint32 PLUGIN_API release() override { return m_inner->release(); }

    // IPluginBase
    Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) override {
        return m_inner->initialize(context);
    }
    Steinberg::tresult PLUGIN_API terminate() override { return m_inner->terminate(); }

    // IComponent
    Steinberg::tresult PLUGIN_API getControllerClassId(Steinberg::TUID classId) override {
        return m_inner->getControllerClassId(classId);
    }
    Steinberg::tresult PLUGIN_API setIoMode(Steinberg::Vst::IoMode mode) override { return m_inner->setIoMode(mode); }
    Steinberg::int32 PLUGIN_API getBusCount(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir) override {
        return m_inner->getBusCount(type, dir);
    }
    Steinberg::tresult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                             Steinberg::int32 index, Steinberg::Vst::BusInfo& bus) override {
        return m_inner->getBusInfo(type, dir, index, bus);
    }
    Steinberg::tresult PLUGIN_API getRoutingInfo(Steinberg::Vst::RoutingInfo& in,
                                                 Steinberg::Vst::RoutingInfo& out) override {
        return m_inner->getRoutingInfo(in, out);
    }
    Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                              Steinberg::int32 index, Steinberg::TBool state) override {
        return m_inner->activateBus(type, dir, index, state);
    }
    Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool state) override { return m_inner->setActive(state); }
    // Reads the host's stream, checks it (pluginstate::checkHostChunk) and gives the framework
    // a stream of the checked bytes; kResultFalse, with nothing changed, for a chunk that does
    // not hold or a stream that cannot be read.
    Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* state) override;
    Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* state) override { return m_inner->getState(state); }

    // ComponentFace: the processor's answer to the framework's question for extra interfaces.
    int32_t query(const Steinberg::TUID iid, void** obj) override;

private:
    bool answersItself(const Steinberg::TUID iid) const;

    Steinberg::Vst::IComponent* m_inner;
};

// The whole of a host's stream from its start, as the framework reads it: false, with the
// reason, when the stream cannot be set to its start or holds more than a state can.
bool readWholeStream(Steinberg::IBStream* stream, std::vector<uint8_t>& bytes, std::string& error);

// A read-only stream over bytes that it owns, with its size (as a host's memory stream).
// Reference counted; it deletes itself with its last reference.
class ByteStream final : public Steinberg::IBStream, public Steinberg::ISizeableStream {
public:
    explicit ByteStream(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}

    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
    Steinberg::uint32 PLUGIN_API addRef() override;
    Steinberg::uint32 PLUGIN_API release() override;

    Steinberg::tresult PLUGIN_API read(void* buffer, Steinberg::int32 numBytes,
                                       Steinberg::int32* numBytesRead) override;
    Steinberg::tresult PLUGIN_API write(void*, Steinberg::int32, Steinberg::int32* numBytesWritten) override;
    Steinberg::tresult PLUGIN_API seek(Steinberg::int64 pos, Steinberg::int32 mode, Steinberg::int64* result) override;
    Steinberg::tresult PLUGIN_API tell(Steinberg::int64* pos) override;
    Steinberg::tresult PLUGIN_API getStreamSize(Steinberg::int64& size) override;
    Steinberg::tresult PLUGIN_API setStreamSize(Steinberg::int64) override { return Steinberg::kResultFalse; }

private:
    ~ByteStream() = default;
    std::vector<uint8_t> m_bytes;
    size_t m_pos = 0;
    std::atomic<Steinberg::uint32> m_refs{1};
};

}  // namespace vq4kplugin
