/*
 * Splits a host's chunk into the plug-in state and the wrapper's data, working backwards from the
 * end. checkHostChunk finds the closing letters, takes the size field before them, derives where
 * the tree starts and the state ends, and then decodes both pieces. wrapperTrailer lays out the
 * same trailer forwards. Use parts after a true result; a refusal can leave it partly filled.
 */
#include "apps/plugin_engine/state/host_chunk.h"

#include <algorithm>
#include <cstring>

#include "apps/plugin_engine/state/plugin_state.h"
#include "apps/plugin_engine/state/value_tree_codec.h"

namespace pluginstate {

namespace {

constexpr size_t kSizeField = 8;  // the tree's byte count
constexpr size_t kGap = 8;        // the zero bytes between the state and the tree

uint64_t readLe64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
    return v;
}

}  // namespace

bool checkHostChunk(const uint8_t* data, size_t size, HostChunkParts& parts, std::string& error) {
    parts = HostChunkParts{};
    if (!data || size == 0) {
        error = "no data";
        return false;
    }
    if (size > kMaxHostChunk) {
        error = "a chunk of " + std::to_string(size) + " bytes, larger than any state of this plug-in";
        return false;
    }
    size_t stateSize = size;
    if (size >= kWrapperMagicSize + kSizeField &&
        std::memcmp(data + size - kWrapperMagicSize, kWrapperMagic, kWrapperMagicSize) == 0) {
        const uint64_t n = readLe64(data + size - kWrapperMagicSize - kSizeField);
        const size_t room = size - kWrapperMagicSize - kSizeField;  // what lies before the size field
        // n is compared with room first because the unsigned subtraction would wrap for a larger
        // n.
        if (n > room || room - n < kGap) {
            error =
                "the wrapper's data claims " + std::to_string(n) + " bytes, the chunk holds " + std::to_string(size);
            return false;
        }
        // For a 60-byte state and a 40-byte tree the chunk has 60 + 8 + 40 + 8 + 15 = 131 bytes:
        // room is 108, the tree starts at 68 and the state ends at 60.
        const size_t offset = room - static_cast<size_t>(n);
        if (std::any_of(data + offset - kGap, data + offset, [](uint8_t b) { return b != 0; })) {
            error = "the wrapper's data does not begin where its size field says";
            return false;
        }
        parts.hasWrapperData = true;
        parts.wrapperOffset = offset;
        parts.wrapperSize = static_cast<size_t>(n);
        stateSize = offset - kGap;
        // A size field of 0 is accepted as a wrapper without a tree, so there is nothing to
        // decode.
        if (n > 0) {
            // Its reader walks counts, sizes and nested trees as it finds them: they must all
            // lie inside the n bytes, with no arrays and a bounded depth.
            vtree::Node tree;
            std::string why;
            if (!vtree::decode(data + parts.wrapperOffset, parts.wrapperSize, tree, why)) {
                error = "the wrapper's data is not a whole value tree (" + why + ")";
                return false;
            }
        }
    }
    LoadedState state;
    std::string why;
    const ReadResult r = readPluginState(data, stateSize, state, why);
    // damagedFlash passes here, because the rest of such a state can still be applied.
    if (r == ReadResult::unreadable || r == ReadResult::wrongType) {
        error = why;
        return false;
    }
    parts.stateSize = stateSize;
    error.clear();
    return true;
}

std::vector<uint8_t> wrapperTrailer(const std::vector<uint8_t>& treeBytes) {
    // Filling with zeros already produces the gap before the tree.
    std::vector<uint8_t> out(kGap + treeBytes.size() + kSizeField + kWrapperMagicSize, 0);
    std::copy(treeBytes.begin(), treeBytes.end(), out.begin() + kGap);
    uint64_t n = treeBytes.size();
    // The low byte goes first, matching readLe64: 300 is stored as 0x2C, 0x01 and six zeros.
    for (size_t i = 0; i < kSizeField; ++i, n >>= 8) out[kGap + treeBytes.size() + i] = static_cast<uint8_t>(n & 0xFF);
    std::memcpy(out.data() + out.size() - kWrapperMagicSize, kWrapperMagic, kWrapperMagicSize);
    return out;
}

}  // namespace pluginstate
