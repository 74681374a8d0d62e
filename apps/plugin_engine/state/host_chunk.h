// The chunk a VST3 host keeps for an instance, as the plug-in framework's VST3 wrapper writes
// it: the plug-in's own state (writePluginState), then the wrapper's private data:
//
//   state | 8 zero bytes | the wrapper's value tree (n bytes) | n (64-bit little-endian) |
//   the 15 letters "JUCEPrivateData"
//
// A chunk that does not end in those letters is the plug-in's state alone (as hosts stored
// it before the wrapper added its data). The wrapper trusts what it reads back: it takes n
// from the chunk's end and reads its tree at the place n gives, before the plug-in sees
// anything. So the whole chunk is checked here first, and a host's chunk reaches the wrapper
// only when every part of it holds: n within the chunk with the 8 zero bytes before the tree,
// the wrapper's tree a whole tree of bounded size and depth inside its n bytes, and the
// plug-in's state a readable "VQ4400R" tree. Pure work on bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pluginstate {

constexpr const char kWrapperMagic[] = "JUCEPrivateData";
constexpr size_t kWrapperMagicSize = sizeof kWrapperMagic - 1;
// Far more than any state this plug-in writes (the whole flash compresses to less than that).
constexpr size_t kMaxHostChunk = 64u << 20;

struct HostChunkParts {
    size_t stateSize = 0;  // the plug-in's state: bytes [0, stateSize)
    bool hasWrapperData = false;
    size_t wrapperOffset = 0;  // the wrapper's tree: bytes [wrapperOffset, wrapperOffset + wrapperSize)
    size_t wrapperSize = 0;
};

// True when the chunk may be handed to the wrapper: parts then says where its pieces lie.
// False, with a short English reason in error, when any part of it does not hold.
bool checkHostChunk(const uint8_t* data, size_t size, HostChunkParts& parts, std::string& error);

// The wrapper's private data for a state chunk, as the wrapper appends it (8 zero bytes, the
// tree's bytes, their count, the letters): for tests and the fuzz target's seeds.
std::vector<uint8_t> wrapperTrailer(const std::vector<uint8_t>& treeBytes);

}  // namespace pluginstate
