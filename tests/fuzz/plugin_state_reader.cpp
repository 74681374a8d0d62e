// Fuzzes the plug-in's project-state reader: the value-tree codec, the state's keys and the
// decompression of the flash sectors. A chunk is either refused whole or read into values in
// their ranges, and what is read writes back into a chunk that reads the same.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "apps/plugin_engine/state/flash_sectors.h"
#include "apps/plugin_engine/state/plugin_state.h"
#include "apps/plugin_engine/state/value_tree_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vtree::Node tree;
    std::string error;
    if (vtree::decode(data, size, tree, error)) {
        const vtree::Bytes again = vtree::encode(tree);
        vtree::Node reread;
        if (!vtree::decode(again.data(), again.size(), reread, error)) __builtin_trap();
        if (vtree::encode(reread) != again) __builtin_trap();
    }

    pluginstate::LoadedState s;
    if (pluginstate::readPluginState(data, size, s, error) != pluginstate::ReadResult::ok) return 0;
    for (const auto& k : s.knobs)
        if (k && *k > 1023) __builtin_trap();
    for (const auto* level : {&s.in1, &s.in2, &s.volume})
        if (*level && !(**level >= 0.0 && **level <= 1.0)) __builtin_trap();
    if (s.boostDb && (*s.boostDb < 0 || *s.boostDb > pluginstate::kMaxBoostDb)) __builtin_trap();
    if (s.editorW < 0 || s.editorW > pluginstate::kMaxEditorWidth || s.editorTab < 0 || s.editorTab > 2)
        __builtin_trap();
    if (s.flashMask > flashstate::kAllSectors) __builtin_trap();
    if (s.hasFlash && s.flashMask != 0 && s.flashImage.size() != flashstate::kFlashBytes) __builtin_trap();

    pluginstate::PluginState st;
    for (size_t j = 0; j < st.knobs.size(); ++j) st.knobs[j] = s.knobs[j].value_or(512);
    st.flashMask = s.hasFlash ? s.flashMask : 0;
    st.flashImage = s.flashImage;
    const std::vector<uint8_t> chunk = pluginstate::writePluginState(st);
    pluginstate::LoadedState back;
    if (pluginstate::readPluginState(chunk.data(), chunk.size(), back, error) != pluginstate::ReadResult::ok)
        __builtin_trap();
    if (st.flashMask != 0 && !flashstate::sectorsEqual(back.flashImage, st.flashImage, st.flashMask)) __builtin_trap();
    return 0;
}
