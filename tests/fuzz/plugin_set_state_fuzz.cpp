// Fuzzes the whole of a host's setState on the plug-in's VST3 audio component, as a host
// restores a project: the engine module's factory makes the component (the framework's VST3
// wrapper behind the checked face) over a processor with a stand-in machine, and each input is
// a chunk handed back in a stream. The face reads and checks it; the framework's wrapper reads
// its private data from the chunk's end and gives the rest to the processor, which applies it
// (a machine restart when its flash differs). Every input is refused with the component's
// state as it was, or taken; nothing faults; a state the component writes is always taken.
//
// The calls run on the framework's message thread, as hosts make them.
//
// Seeds (corpus/plugin_set_state_fuzz): seed-plain and seed-flash, chunks as the component
// writes them (a state without flash, one with two flash sectors and a library path, each
// with the wrapper's private data). Regression inputs, once faults of the wrapper's reader:
// - regress-trailer-size-beyond-stream: seed-plain with the top bit of the private data's
//   size field set; the wrapper read its tree from far outside the chunk (a SEGV in its
//   memory stream's read, from the tree reader's first string).
// - regress-trailer-text-overrun: seed-plain with the size field one more than the bytes
//   before it; the wrapper read the tree's first string from the byte before the chunk's
//   buffer (a heap-buffer-overflow in the same read).
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "apps/plugin_engine/engine_machine.h"
#include "apps/plugin_engine/vq4k_processor.h"
#include "apps/plugin_engine/vst3/checked_component.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

extern "C" bool InitDll();
extern "C" Steinberg::IPluginFactory* PLUGIN_API GetPluginFactory();

using namespace Steinberg;

// --- what the fuzz build leaves out of the engine: the editor and the runner's machine ------

juce::AudioProcessorEditor* Vq4kProcessor::createEditor() { return nullptr; }

namespace {

// A machine that keeps its flash and answers the processor's state calls.
class StandInMachine : public vq4kplugin::EngineMachine {
public:
    explicit StandInMachine(const vq4kplugin::MachineStartRequest& r) : m_flash(1u << 20, 0xFF) {
        if (r.projectFlashPending && r.projectFlashMask != 0 && r.projectFlash.size() == m_flash.size()) {
            m_flash = r.projectFlash;
            m_mask = r.projectFlashMask;
        }
    }
    void setKnobInput(int, int, uint16_t) override {}
    void setSwitch(int, int, bool) override {}
    bool hasDspLink() const override { return true; }
    void setAudioInLevels(float, float, bool) override {}
    void setDac20(bool) override {}
    void pushAudioIn(int, const float*, size_t) override {}
    uint32_t flashSectorMask() const override { return m_mask; }
    FlashCopy copyFlash() override { return {m_mask, m_flash}; }
    void pushMidi(const uint8_t*, size_t) override {}
    uint32_t render(float* l, float* r, uint32_t frames, const vq4kplugin::MachineMidiEvent*, size_t,
                    uint8_t*) override {
        std::memset(l, 0, frames * sizeof(float));
        std::memset(r, 0, frames * sizeof(float));
        return frames;
    }
    uint64_t framesProduced() const override { return 0; }
    mcu::LedDutySnapshot ledLevels() override { return {}; }
    LcdSnapshot lcdSnapshot() override { return {}; }
    void readRam(uint32_t, uint8_t* bytes, size_t count) override { std::memset(bytes, 0, count); }
    void stop() override {}

private:
    std::vector<uint8_t> m_flash;
    uint32_t m_mask = 0;
};

}  // namespace

vq4kplugin::MachineLauncher vq4kplugin::defaultMachineLauncher() {
    return [](const MachineStartRequest& r) {
        MachineStartResult result;
        result.machine = std::make_unique<StandInMachine>(r);
        return result;
    };
}

// --- the host side --------------------------------------------------------------------------

namespace {

Vst::IComponent* component = nullptr;

// A fresh folder for the settings, the home and the machine folder the processor finds.
std::string makeFolders() {
    char pattern[] = "/tmp/vq4k_set_state_fuzz_XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made) std::abort();
    const std::string root = made;
    std::filesystem::create_directories(root + "/machine");
    for (const char* name : {"flash.bin", "boot-362.bin"}) {
        std::FILE* f = std::fopen((root + "/machine/" + name).c_str(), "wb");
        if (!f) std::abort();
        std::fclose(f);
    }
    ::setenv("XDG_CONFIG_HOME", (root + "/config").c_str(), 1);
    ::setenv("HOME", (root + "/home").c_str(), 1);
    ::setenv("VQ4K_HOME", (root + "/machine").c_str(), 1);
    return root;
}

// Runs f on the framework's message thread and waits for it.
template <typename F>
void onMessageThread(F&& f) {
    juce::MessageManager::getInstance()->callFunctionOnMessageThread(
        [](void* p) -> void* {
            (*static_cast<F*>(p))();
            return nullptr;
        },
        &f);
}

std::vector<uint8_t> stateOf(Vst::IComponent* c) {
    // The component writes into a stream of the host's: a growing byte stream.
    struct Sink : public IBStream {
        std::vector<uint8_t> bytes;
        tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
            *obj = nullptr;
            return kNoInterface;
        }
        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
        tresult PLUGIN_API read(void*, int32, int32* n) override {
            if (n) *n = 0;
            return kResultFalse;
        }
        tresult PLUGIN_API write(void* buffer, int32 n, int32* written) override {
            const auto* b = static_cast<const uint8_t*>(buffer);
            bytes.insert(bytes.end(), b, b + n);
            if (written) *written = n;
            return kResultTrue;
        }
        tresult PLUGIN_API seek(int64, int32, int64* result) override {
            if (result) *result = static_cast<int64>(bytes.size());
            return kResultTrue;
        }
        tresult PLUGIN_API tell(int64* pos) override {
            *pos = static_cast<int64>(bytes.size());
            return kResultTrue;
        }
    } sink;
    if (c->getState(&sink) != kResultTrue) __builtin_trap();
    return sink.bytes;
}

tresult setStateOf(Vst::IComponent* c, std::vector<uint8_t> bytes) {
    auto* stream = new vq4kplugin::ByteStream(std::move(bytes));
    const tresult r = c->setState(stream);
    stream->release();
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    makeFolders();
    if (!InitDll()) std::abort();
    IPluginFactory* factory = GetPluginFactory();
    for (int32 i = 0; i < factory->countClasses(); ++i) {
        PClassInfo info;
        if (factory->getClassInfo(i, &info) != kResultOk || std::strcmp(info.category, kVstAudioEffectClass) != 0)
            continue;
        void* obj = nullptr;
        if (factory->createInstance(info.cid, Vst::IComponent::iid.toTUID(), &obj) != kResultOk || !obj) std::abort();
        component = static_cast<Vst::IComponent*>(obj);
    }
    if (!component) std::abort();
    onMessageThread([] {
        component->initialize(nullptr);
        component->setActive(true);  // the processor's first start: the stand-in machine runs
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    onMessageThread([&] {
        const std::vector<uint8_t> before = stateOf(component);
        if (setStateOf(component, std::vector<uint8_t>(data, data + size)) != kResultTrue) {
            if (stateOf(component) != before) __builtin_trap();  // refused: nothing changed
            return;
        }
        // Taken: what the component writes now, it takes back.
        if (setStateOf(component, stateOf(component)) != kResultTrue) __builtin_trap();
    });
    return 0;
}
