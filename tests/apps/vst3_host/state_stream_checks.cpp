// Damaged component states handed to the plug-in's VST3 component as a host restores a
// project: the chunk the component wrote, mutated where the framework's VST3 wrapper reads
// it first (its private data at the chunk's end: the size field and the value tree), the two
// damaged chunks kept as the fuzz target's regression inputs, and seeded random mutations of
// the whole chunk. Each is refused with the component's state as it was, or taken; the host
// goes on, and the chunk the component wrote still loads. Every way a host can reach the
// component (from its other interfaces, its identity) is the checked one.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "apps/plugin_engine/state/host_chunk.h"
#include "apps/plugin_engine/state/value_tree_codec.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "tests/apps/vst3_host/check_registry.h"
#include "tests/apps/vst3_host/host_session.h"

using namespace Steinberg;

namespace vst3host {
namespace {

// A host's memory stream: what was written, read back from where the reader seeks.
class HostStream : public IBStream {
public:
    HostStream() = default;
    explicit HostStream(std::vector<uint8_t> bytes) : m_bytes(std::move(bytes)) {}
    const std::vector<uint8_t>& bytes() const { return m_bytes; }

    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override {
        if (FUnknownPrivate::iidEqual(iid, IBStream::iid.toTUID()) ||
            FUnknownPrivate::iidEqual(iid, FUnknown::iid.toTUID())) {
            *obj = static_cast<IBStream*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    // On the host's stack: the references do not own it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API read(void* buffer, int32 n, int32* got) override {
        const size_t k = std::min(static_cast<size_t>(std::max(n, 0)), m_bytes.size() - m_pos);
        std::memcpy(buffer, m_bytes.data() + m_pos, k);
        m_pos += k;
        if (got) *got = static_cast<int32>(k);
        return kResultTrue;
    }
    tresult PLUGIN_API write(void* buffer, int32 n, int32* written) override {
        const auto* b = static_cast<const uint8_t*>(buffer);
        m_bytes.insert(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos), b, b + n);
        m_pos += static_cast<size_t>(n);
        if (written) *written = n;
        return kResultTrue;
    }
    tresult PLUGIN_API seek(int64 pos, int32 mode, int64* result) override {
        const int64 base = mode == kIBSeekSet   ? 0
                           : mode == kIBSeekCur ? static_cast<int64>(m_pos)
                                                : static_cast<int64>(m_bytes.size());
        if (base + pos < 0 || base + pos > static_cast<int64>(m_bytes.size())) return kResultFalse;
        m_pos = static_cast<size_t>(base + pos);
        if (result) *result = static_cast<int64>(m_pos);
        return kResultTrue;
    }
    tresult PLUGIN_API tell(int64* pos) override {
        *pos = static_cast<int64>(m_pos);
        return kResultTrue;
    }

private:
    std::vector<uint8_t> m_bytes;
    size_t m_pos = 0;
};

// The plug-in's VST3 component as the hosting framework holds it (the one it gives setState).
Vst::IComponent* componentOf(juce::AudioPluginInstance& p) {
    struct Visitor : juce::ExtensionsVisitor {
        Vst::IComponent* component = nullptr;
        void visitVST3Client(const VST3Client& c) override { component = c.getIComponentPtr(); }
    } v;
    p.getExtensions(v);
    return v.component;
}

std::vector<uint8_t> componentState(Vst::IComponent& c) {
    HostStream out;
    c.getState(&out);
    return out.bytes();
}

tresult loadComponentState(Vst::IComponent& c, const std::vector<uint8_t>& bytes) {
    HostStream in(bytes);
    return c.setState(&in);
}

std::vector<uint8_t> fixture(const char* name) {
    std::ifstream in(std::string(VQ4K_FUZZ_CORPUS_DIR) + "/plugin_set_state_fuzz/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// The chunk with its private data's size field set to n.
std::vector<uint8_t> withSizeField(std::vector<uint8_t> chunk, uint64_t n) {
    const size_t at = chunk.size() - pluginstate::kWrapperMagicSize - 8;
    for (int i = 0; i < 8; ++i, n >>= 8) chunk[at + static_cast<size_t>(i)] = static_cast<uint8_t>(n);
    return chunk;
}

Outcome damagedChunks(const Options& o) {
    HostSession s;
    auto p = s.create(o.bundle, 48000.0, 256);
    HOST_EXPECT(p != nullptr, "not created");
    p->prepareToPlay(48000.0, 256);
    processBlocks(*p, 2, 256, 256);
    Vst::IComponent* component = componentOf(*p);
    HOST_EXPECT(component != nullptr, "no component");
    // Every way to the component leads to the one the host holds (whose setState checks):
    // also from another of its interfaces, and as its identity.
    for (const FUID* via : {&Vst::IAudioProcessor::iid, &Vst::IConnectionPoint::iid}) {
        void* other = nullptr;
        HOST_EXPECT(component->queryInterface(via->toTUID(), &other) == kResultOk && other, "no other interface");
        auto* unknown = static_cast<FUnknown*>(other);
        void* back = nullptr;
        void* identity = nullptr;
        HOST_EXPECT(unknown->queryInterface(Vst::IComponent::iid.toTUID(), &back) == kResultOk, "no way back");
        unknown->queryInterface(FUnknown::iid.toTUID(), &identity);
        HOST_EXPECT(back == component, "another interface leads to another component");
        HOST_EXPECT(identity == component, "the component's identity is not the component the host holds");
        static_cast<FUnknown*>(back)->release();
        static_cast<FUnknown*>(identity)->release();
        unknown->release();
    }
    const std::vector<uint8_t> good = componentState(*component);
    pluginstate::HostChunkParts parts;
    std::string error;
    HOST_EXPECT(pluginstate::checkHostChunk(good.data(), good.size(), parts, error) && parts.hasWrapperData,
                "the component's own chunk does not hold: %s", error.c_str());
    const uint64_t n = parts.wrapperSize;

    struct Case {
        std::string what;
        std::vector<uint8_t> chunk;
        bool mustRefuse = true;
    };
    std::vector<Case> cases = {
        {"regression input: size beyond the stream", fixture("regress-trailer-size-beyond-stream")},
        {"regression input: tree text overrun", fixture("regress-trailer-text-overrun")},
        {"size field 4 GiB larger", withSizeField(good, n + (uint64_t{1} << 32))},
        {"size field top bit", withSizeField(good, n | (uint64_t{1} << 63))},
        {"size field reaching before the chunk", withSizeField(good, good.size() - 20)},
        {"size field just short of the gap", withSizeField(good, n + parts.stateSize + 1)},
    };
    for (const Case& c : cases) HOST_EXPECT(!c.chunk.empty(), "%s: no bytes", c.what.c_str());
    // Seeded mutations of the wrapper's data and of the whole chunk.
    std::mt19937 rng(48);
    for (int k = 0; k < 300; ++k) {
        std::vector<uint8_t> d = good;
        const size_t from = k % 2 ? parts.wrapperOffset : 0;
        for (int e = 0; e < 1 + k % 3; ++e) d[from + rng() % (d.size() - from)] = static_cast<uint8_t>(rng());
        cases.push_back({"mutation " + std::to_string(k), d, false});
    }
    int refused = 0;
    for (const Case& c : cases) {
        const tresult r = loadComponentState(*component, c.chunk);
        if (r != kResultTrue) {
            ++refused;
            HOST_EXPECT(componentState(*component) == good, "%s: refused, but the state changed", c.what.c_str());
        } else {
            HOST_EXPECT(!c.mustRefuse, "%s: taken", c.what.c_str());
            // A mutation that still holds was taken: the chunk the component wrote goes back.
            HOST_EXPECT(loadComponentState(*component, good) == kResultTrue, "%s: the good chunk not taken again",
                        c.what.c_str());
        }
        const OutputCheck out = processBlocks(*p, 1, 256, 256);
        HOST_EXPECT(out.ok(), "%s: output after it", c.what.c_str());
    }
    std::printf("%d of %zu damaged chunks refused, the others taken\n", refused, cases.size());
    HOST_EXPECT(loadComponentState(*component, good) == kResultTrue, "the component's own chunk not taken");
    HOST_EXPECT(componentState(*component) == good, "the component's own chunk not restored");
    return Outcome::pass;
}

const Register r1("state-damaged-chunks",
                  "damaged component states (the wrapper's data and random mutations) refused or taken, no fault",
                  damagedChunks);

}  // namespace
}  // namespace vst3host
