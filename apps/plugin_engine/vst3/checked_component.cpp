/*
 * Wraps the framework's VST3 component so that project state reaches it only after a check. A
 * host's setState is read whole into memory and tested, and the inner component then loads from an
 * in-memory stream over those same bytes. Queries for the component's own interfaces lead back to
 * the wrapper by both routes, the host's and the framework's, while others are left to the inner
 * component.
 */
#include "apps/plugin_engine/vst3/checked_component.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "apps/plugin_engine/state/host_chunk.h"

using namespace Steinberg;

namespace vq4kplugin {

namespace {

bool sameId(const TUID a, const FUID& b) { return FUnknownPrivate::iidEqual(a, b.toTUID()); }

}  // namespace

// FUnknown belongs here too, since COM-style identity needs the same pointer for it whichever side
// is asked.
bool CheckedComponent::answersItself(const TUID iid) const {
    return sameId(iid, Vst::IComponent::iid) || sameId(iid, IPluginBase::iid) || sameId(iid, FUnknown::iid);
}

tresult PLUGIN_API CheckedComponent::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    if (answersItself(iid)) {
        addRef();
        *obj = static_cast<Vst::IComponent*>(this);
        return kResultOk;
    }
    return m_inner->queryInterface(iid, obj);
}

// Without this answer, asking the inner object for IComponent would hand out the framework's own
// face, and a state set there would bypass the check in setState.
int32_t CheckedComponent::query(const TUID iid, void** obj) {
    if (!answersItself(iid)) {
        *obj = nullptr;
        return kNoInterface;
    }
    addRef();
    *obj = static_cast<Vst::IComponent*>(this);
    return kResultOk;
}

tresult PLUGIN_API CheckedComponent::setState(IBStream* state) {
    if (!state) return kInvalidArgument;
    std::vector<uint8_t> bytes;
    std::string error;
    pluginstate::HostChunkParts parts;
    if (!readWholeStream(state, bytes, error) ||
        !pluginstate::checkHostChunk(bytes.data(), bytes.size(), parts, error)) {
        std::fprintf(stderr, "[STATE] project state of %zu bytes refused, nothing changed: %s\n", bytes.size(),
                     error.c_str());
        return kResultFalse;
    }
    // The inner component gets the bytes that were checked, not the host's stream again, which
    // need not give the same data twice.
    auto* checked = new ByteStream(std::move(bytes));
    const tresult result = m_inner->setState(checked);
    // Released, not deleted: the inner component may have kept a reference of its own.
    checked->release();
    return result;
}

bool readWholeStream(IBStream* stream, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    if (stream->seek(0, IBStream::kIBSeekSet, nullptr) != kResultTrue) {
        error = "the host's stream cannot be read from its start";
        return false;
    }
    constexpr int32 kPiece = 1 << 16;
    for (;;) {
        const size_t at = bytes.size();
        bytes.resize(at + kPiece);
        int32 got = 0;
        const tresult r = stream->read(bytes.data() + at, kPiece, &got);
        // The bytes a read gives count even when it reports a failure (some hosts' streams end
        // so); a failure or nothing read ends the stream.
        const size_t took = got > 0 ? std::min<size_t>(static_cast<size_t>(got), kPiece) : 0;
        bytes.resize(at + took);
        // A short read alone does not end the loop, so a stream that gives 100 bytes at a time is
        // still read to its end.
        if (took == 0 || r != kResultTrue) break;
        // Tested after each piece, so the buffer passes the limit by at most 65536 bytes.
        if (bytes.size() > pluginstate::kMaxHostChunk) {
            error = "the host's stream holds more than " + std::to_string(pluginstate::kMaxHostChunk) + " bytes";
            return false;
        }
    }
    return true;
}

tresult PLUGIN_API ByteStream::queryInterface(const TUID iid, void** obj) {
    if (!obj) return kInvalidArgument;
    if (sameId(iid, FUnknown::iid) || sameId(iid, IBStream::iid)) {
        *obj = static_cast<IBStream*>(this);
    } else if (sameId(iid, ISizeableStream::iid)) {
        *obj = static_cast<ISizeableStream*>(this);
    } else {
        *obj = nullptr;
        return kNoInterface;
    }
    addRef();
    return kResultOk;
}

uint32 PLUGIN_API ByteStream::addRef() { return m_refs.fetch_add(1) + 1; }

uint32 PLUGIN_API ByteStream::release() {
    // The count comes from the atomic's returned value; reading m_refs again could touch an object
    // another thread has just deleted.
    const uint32 left = m_refs.fetch_sub(1) - 1;
    if (left == 0) delete this;
    return left;
}

tresult PLUGIN_API ByteStream::read(void* buffer, int32 numBytes, int32* numBytesRead) {
    if (numBytesRead) *numBytesRead = 0;
    if (!buffer || numBytes < 0) return kInvalidArgument;
    // With 10 bytes held and the position at 8, a request for 5 gives 2. The next gives 0, still
    // with kResultTrue, so callers see the end by the count. The subtraction cannot wrap because
    // seek keeps m_pos within the size.
    const size_t n = std::min(static_cast<size_t>(numBytes), m_bytes.size() - m_pos);
    if (n > 0) std::memcpy(buffer, m_bytes.data() + m_pos, n);
    m_pos += n;
    if (numBytesRead) *numBytesRead = static_cast<int32>(n);
    return kResultTrue;
}

tresult PLUGIN_API ByteStream::write(void*, int32, int32* numBytesWritten) {
    if (numBytesWritten) *numBytesWritten = 0;
    return kResultFalse;
}

tresult PLUGIN_API ByteStream::seek(int64 pos, int32 mode, int64* result) {
    int64 base = 0;
    switch (mode) {
        case IBStream::kIBSeekSet: base = 0; break;
        case IBStream::kIBSeekCur: base = static_cast<int64>(m_pos); break;
        case IBStream::kIBSeekEnd: base = static_cast<int64>(m_bytes.size()); break;
        default: return kInvalidArgument;
    }
    const int64 to = base + pos;
    // The end itself is a valid position: with 10 bytes, -4 from the end gives 6 and 0 gives 10. A
    // refused seek leaves the position unchanged.
    if (to < 0 || to > static_cast<int64>(m_bytes.size())) return kResultFalse;
    m_pos = static_cast<size_t>(to);
    if (result) *result = to;
    return kResultTrue;
}

tresult PLUGIN_API ByteStream::tell(int64* pos) {
    if (!pos) return kInvalidArgument;
    *pos = static_cast<int64>(m_pos);
    return kResultTrue;
}

tresult PLUGIN_API ByteStream::getStreamSize(int64& size) {
    size = static_cast<int64>(m_bytes.size());
    return kResultTrue;
}

}  // namespace vq4kplugin
