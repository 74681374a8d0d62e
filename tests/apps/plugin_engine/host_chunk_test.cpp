// The host's chunk checked whole before the VST3 wrapper reads it: the plug-in's state with or
// without the wrapper's private data at its end, where the private data's size must lie
// within the chunk (leaving its gap before the tree) and its tree be whole inside that size,
// and the state must be a readable "VQ4400R" tree. The two damaged chunks kept as the fuzz
// target's regression inputs are refused here too.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "apps/plugin_engine/state/flash_sectors.h"
#include "apps/plugin_engine/state/host_chunk.h"
#include "apps/plugin_engine/state/plugin_state.h"
#include "apps/plugin_engine/state/value_tree_codec.h"

using pluginstate::HostChunkParts;

namespace {

// Builds chunks from their parts and hands them to checkHostChunk. The layout is the state, a gap
// of 8 bytes, the private tree, its size in 8 bytes and the closing letters; wrapperTrailer makes
// what follows the state, and join puts it there. The damaged chunks come from a good one by
// changing the size field, the tree or the state, so that a case differs from an accepted chunk in
// one respect. Accepted chunks must report where their parts lie, and refused ones must give an
// error text and a state size of 0.
std::vector<uint8_t> privateTree() {
    vtree::Node t{"JUCEPrivateData", {{"Bypass", false}}, {}};
    return vtree::encode(t);
}

std::vector<uint8_t> stateChunk() {
    pluginstate::PluginState st;
    st.knobs.fill(700);
    // Bit 2 selects the sector that starts at 0x6000, so the byte changed below travels in the
    // chunk.
    st.flashMask = 1u << 2;
    st.flashImage.assign(flashstate::kFlashBytes, 0xFF);
    st.flashImage[0x6000] = 0x42;
    return pluginstate::writePluginState(st);
}

std::vector<uint8_t> join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The chunk with the 8-byte size field before the letters set to n.
std::vector<uint8_t> withSizeField(std::vector<uint8_t> chunk, uint64_t n) {
    // The chunk must already end in a trailer; on anything shorter this subtraction would wrap
    // around.
    const size_t at = chunk.size() - pluginstate::kWrapperMagicSize - 8;
    // The low byte goes first: a size of 0x0123 is stored as 23 01 and six zeros.
    for (int i = 0; i < 8; ++i, n >>= 8) chunk[at + static_cast<size_t>(i)] = static_cast<uint8_t>(n);
    return chunk;
}

bool accepted(const std::vector<uint8_t>& chunk, HostChunkParts& parts, std::string& error) {
    return pluginstate::checkHostChunk(chunk.data(), chunk.size(), parts, error);
}

std::vector<uint8_t> readFixture(const std::string& name) {
    std::ifstream in(std::string(VQ4K_FUZZ_CORPUS_DIR) + "/plugin_set_state_fuzz/" + name, std::ios::binary);
    // A missing file would give an empty chunk, which is refused as well, so without this check
    // its case would pass unnoticed.
    EXPECT_TRUE(in) << name;
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TEST(HostChunk, TheWrappersLayoutIsFound) {
    const std::vector<uint8_t> state = stateChunk();
    const std::vector<uint8_t> tree = privateTree();
    struct Case {
        const char* what;
        std::vector<uint8_t> chunk;
        bool hasWrapperData;
        size_t wrapperSize;
    };
    // A trailer without a tree still counts as wrapper data, with size 0, which is why the flag
    // and the size are checked apart.
    const Case cases[] = {
        {"state and private data", join(state, pluginstate::wrapperTrailer(tree)), true, tree.size()},
        {"private data without a tree", join(state, pluginstate::wrapperTrailer({})), true, 0},
        {"the state alone", state, false, 0},
    };
    for (const Case& c : cases) {
        HostChunkParts parts;
        std::string error;
        ASSERT_TRUE(accepted(c.chunk, parts, error)) << c.what << ": " << error;
        EXPECT_EQ(parts.stateSize, state.size()) << c.what;
        EXPECT_EQ(parts.hasWrapperData, c.hasWrapperData) << c.what;
        EXPECT_EQ(parts.wrapperSize, c.wrapperSize) << c.what;
        if (c.hasWrapperData) {
            EXPECT_EQ(parts.wrapperOffset, state.size() + 8) << c.what;
        }
    }
}

TEST(HostChunk, DamagedChunksAreRefusedWhole) {
    const std::vector<uint8_t> state = stateChunk();
    const std::vector<uint8_t> good = join(state, pluginstate::wrapperTrailer(privateTree()));
    const uint64_t treeSize = privateTree().size();
    auto withTree = [&](const vtree::Node& t) { return join(state, pluginstate::wrapperTrailer(vtree::encode(t))); };
    vtree::Node deep{"JUCEPrivateData", {}, {}};
    // Every turn puts the tree so far under a new parent, which ends in 41 nested nodes.
    for (int i = 0; i < 40; ++i) deep = vtree::Node{"JUCEPrivateData", {}, {deep}};
    std::vector<uint8_t> bigCount = good;  // the tree's property count made huge
    // An encoded tree starts with its type name and a zero byte, so the count comes 15 + 1 bytes
    // into the tree, which itself starts 8 bytes after the state.
    const size_t countAt = state.size() + 8 + std::string("JUCEPrivateData").size() + 1;
    bigCount.erase(bigCount.begin() + static_cast<std::ptrdiff_t>(countAt),
                   bigCount.begin() + static_cast<std::ptrdiff_t>(countAt + 2));
    // A length byte of 4, then 0x7FFFFFFF with the low byte first, takes the place of the two
    // bytes that stood for a count of 1.
    const uint8_t huge[] = {4, 0xFF, 0xFF, 0xFF, 0x7F};
    bigCount.insert(bigCount.begin() + static_cast<std::ptrdiff_t>(countAt), huge, huge + sizeof huge);
    // Five bytes replaced two, so the tree grew by 3. With the old size the chunk could be refused
    // for its size and not for the count.
    bigCount = withSizeField(bigCount, treeSize + 3);
    std::vector<uint8_t> otherState = state;
    // The first byte belongs to the type name, so the tree stays readable but is no longer a
    // "VQ4400R".
    otherState[0] = 'W';

    struct Case {
        const char* what;
        std::vector<uint8_t> chunk;
    };
    // Counting back from the size field, treeSize + state.size() + 1 puts the tree's start at byte
    // 7, one too few for the gap of 8. With treeSize + 9 the start falls on the state's last byte.
    // The flipped top byte sets bit 63, which makes the size negative if it is read as signed.
    const Case cases[] = {
        {"empty", {}},
        {"the size field beyond the chunk", withSizeField(good, good.size())},
        {"the size field's top byte flipped", withSizeField(good, treeSize | (uint64_t{0x80} << 56))},
        {"the size field a little too large for the gap", withSizeField(good, treeSize + state.size() + 1)},
        {"the size field taking the state's last byte", withSizeField(good, treeSize + 9)},
        {"the tree cut short by its size field", withSizeField(good, treeSize - 3)},
        {"a huge property count in the tree", bigCount},
        {"a tree nested too deep", withTree(deep)},
        {"an array in the tree",
         [&] {
             std::vector<uint8_t> t = privateTree();
             // The tree ends with the value's one-byte marker and a child count of 0, so the
             // marker is second to last.
             t[t.size() - 2] = 7;  // the Bypass value's marker: an array
             return join(state, pluginstate::wrapperTrailer(t));
         }()},
        {"the state truncated",
         join(std::vector<uint8_t>(state.begin(), state.begin() + 40), pluginstate::wrapperTrailer(privateTree()))},
        {"a state of another type", join(otherState, pluginstate::wrapperTrailer(privateTree()))},
        {"only the private data", pluginstate::wrapperTrailer(privateTree())},
        {"the regression input: size beyond the stream", readFixture("regress-trailer-size-beyond-stream")},
        {"the regression input: tree text overrun", readFixture("regress-trailer-text-overrun")},
    };
    for (const Case& c : cases) {
        HostChunkParts parts;
        std::string error;
        EXPECT_FALSE(accepted(c.chunk, parts, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(parts.stateSize, 0u) << c.what;
    }
}

TEST(HostChunk, ChunksLargerThanAnyStateAreRefused) {
    std::vector<uint8_t> chunk = stateChunk();
    // Zeros after a valid state bring the chunk to one byte over the limit.
    chunk.resize(pluginstate::kMaxHostChunk + 1, 0);
    HostChunkParts parts;
    std::string error;
    EXPECT_FALSE(accepted(chunk, parts, error));
}
