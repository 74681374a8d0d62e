/*
 * Turns the plug-in's settings into a value tree and back. Writing adds the properties in a fixed
 * order, compresses the masked flash sectors and encodes the tree. Reading decodes the tree,
 * checks its type, and converts each property leniently, with a fallback or an empty optional
 * where a value is missing or unusable. Only a broken tree or a wrong type refuses the chunk;
 * damaged flash is reported while the other values are kept.
 */
#include "apps/plugin_engine/state/plugin_state.h"

#include <algorithm>
#include <cmath>

#include "apps/plugin_engine/state/flash_sectors.h"
#include "apps/plugin_engine/state/value_tree_codec.h"

namespace pluginstate {

namespace {

// A knob token's integer value as a number reader takes it: leading blanks, an optional sign,
// then digits up to the first other character; 0 without digits. Saturates instead of wrapping.
int64_t tokenValue(const std::string& token) {
    // "12.7" gives 12, "-5" gives -5 and an empty token gives 0. The cap of 1 << 30 is applied
    // after each digit, so the next multiplication by ten stays far inside 64 bits.
    size_t i = 0;
    while (i < token.size() && (token[i] == ' ' || token[i] == '\t')) ++i;
    bool negative = false;
    if (i < token.size() && (token[i] == '-' || token[i] == '+')) negative = token[i++] == '-';
    int64_t v = 0;
    for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i)
        v = std::min<int64_t>(v * 10 + (token[i] - '0'), 1 << 30);
    return negative ? -v : v;
}

// The clamp happens in 64 bits before narrowing; casting 65536 straight to uint16_t would give 0
// instead of the upper limit.
template <typename T>
T clampTo(int64_t v, T lo, T hi) {
    return static_cast<T>(std::clamp<int64_t>(v, lo, hi));
}

}  // namespace

std::string knobsToText(const std::array<uint16_t, kKnobCount>& knobs) {
    std::string s;
    for (int i = 0; i < kKnobCount; ++i) {
        if (i) s += ',';
        s += std::to_string(knobs[static_cast<size_t>(i)]);
    }
    return s;
}

std::vector<uint8_t> writePluginState(const PluginState& st) {
    vtree::Node t;
    t.type = kTreeType;
    auto& p = t.properties;
    // The C++ type passed here selects the stored value type, so plain integers go in as int32_t.
    p.emplace_back("v", int32_t{1});
    p.emplace_back("knobs", knobsToText(st.knobs));
    p.emplace_back("in1", st.in1);
    p.emplace_back("in2", st.in2);
    p.emplace_back("volume", st.volume);
    p.emplace_back("mic2", st.mic2);
    p.emplace_back("dac20", st.dac20);
    p.emplace_back("editorW", int32_t{st.editorW});
    p.emplace_back("editorTab", int32_t{st.editorTab});
    p.emplace_back("hostClock", st.hostClock);
    p.emplace_back("transportMsgs", st.transportMsgs);
    p.emplace_back("knobFollow", st.knobFollow);
    p.emplace_back("dspThread", st.dspThread);
    p.emplace_back("sysexOut", st.sysexOut);
    p.emplace_back("powerSwitch", st.powerSwitch);
    p.emplace_back("boostDb", int32_t{st.boostDb});
    p.emplace_back("libraryPath", st.libraryPath);
    const uint32_t mask = st.flashMask & flashstate::kAllSectors;
    // The mask is written even when the image has the wrong size. The reader then finds a mask
    // without sectors and reports hasFlash as false.
    p.emplace_back("flashMask", static_cast<int32_t>(mask));
    if (mask != 0 && st.flashImage.size() == flashstate::kFlashBytes)
        p.emplace_back("flash", flashstate::compressSectors(st.flashImage, mask));
    return vtree::encode(t);
}

ReadResult readPluginState(const uint8_t* data, size_t size, LoadedState& out, std::string& error) {
    out = LoadedState{};
    vtree::Node t;
    if (!vtree::decode(data, size, t, error)) {
        error = "not a whole value tree (" + error + ")";
        return ReadResult::unreadable;
    }
    if (t.type != kTreeType) {
        error = "a state of type \"" + t.type + "\", not \"" + kTreeType + "\"";
        return ReadResult::wrongType;
    }
    // Values collect in a local state that is moved to out at the end, so an early refusal leaves
    // out at its defaults.
    LoadedState s;

    std::string text;
    // toText also accepts a number, so an integer 512 is read as the text "512" and sets knob 0.
    if (const vtree::Value* v = t.find("knobs"); v && vtree::toText(*v, text) && !text.empty()) {
        size_t start = 0;
        for (int j = 0; j < kKnobCount; ++j) {
            const size_t comma = text.find(',', start);
            // "10,2000" sets knob 0 to 10 and knob 1 to 1023, and leaves the rest empty. Without a
            // further comma the length is huge and substr cuts it at the text's end. After a
            // trailing comma, start equals the text's size, which substr still allows, and the
            // empty token reads as 0.
            s.knobs[static_cast<size_t>(j)] = clampTo<uint16_t>(tokenValue(text.substr(start, comma - start)), 0, 1023);
            if (comma == std::string::npos) break;
            start = comma + 1;
        }
    }

    auto level = [&](const char* key, std::optional<double>& dst) {
        const vtree::Value* v = t.find(key);
        double d = 1.0;
        if (v && !vtree::toDouble(*v, d)) d = 1.0;
        // This test must come before the clamp, since NaN would pass through std::clamp unchanged.
        if (!std::isfinite(d)) {
            s.rejected.emplace_back(key);
            return;
        }
        dst = std::clamp(d, 0.0, 1.0);
    };
    level("in1", s.in1);
    level("in2", s.in2);
    level("volume", s.volume);

    auto flag = [&](const char* key, bool def) {
        bool b = def;
        if (const vtree::Value* v = t.find(key); v && !vtree::toBool(*v, b)) b = def;
        return b;
    };
    // A value that cannot be converted leaves dst empty, just as a missing key does.
    auto optFlag = [&](const char* key, std::optional<bool>& dst) {
        bool b = false;
        if (const vtree::Value* v = t.find(key); v && vtree::toBool(*v, b)) dst = b;
    };
    auto integer = [&](const char* key, int64_t def) {
        int64_t i = def;
        if (const vtree::Value* v = t.find(key); v && !vtree::toInt64(*v, i)) i = def;
        return i;
    };
    s.mic2 = flag("mic2", false);
    s.dac20 = flag("dac20", false);
    s.editorW = clampTo<int>(integer("editorW", 0), 0, kMaxEditorWidth);
    const int64_t tab = integer("editorTab", 0);
    // An unknown tab falls back to 0 rather than to the nearest one: 7 becomes 0, while a width of
    // 5000 is cut to 3840.
    s.editorTab = tab >= 0 && tab <= 2 ? static_cast<int>(tab) : 0;
    s.hostClock = flag("hostClock", true);
    s.transportMsgs = flag("transportMsgs", true);
    s.knobFollow = flag("knobFollow", false);
    s.dspThread = flag("dspThread", false);
    optFlag("sysexOut", s.sysexOut);
    optFlag("powerSwitch", s.powerSwitch);
    if (const vtree::Value* v = t.find("boostDb")) {
        int64_t b = 0;
        if (vtree::toInt64(*v, b)) s.boostDb = clampTo<int>(b, 0, kMaxBoostDb);
    }
    if (const vtree::Value* v = t.find("libraryPath")) {
        // The path is taken from a text value only; other types are not converted and leave it
        // empty.
        if (const auto* str = std::get_if<std::string>(v)) s.libraryPath = *str;
    }

    // Masking drops the bits above sector 18, so a stored -1 selects the 19 sectors, 0x7FFFF.
    s.flashMask = static_cast<uint32_t>(integer("flashMask", 0)) & flashstate::kAllSectors;
    s.hasFlash = s.flashMask == 0;  // mask 0: the project's flash is the folder's, unchanged
    ReadResult result = ReadResult::ok;
    error.clear();
    if (s.flashMask != 0) {
        // A mask without this property still reads as ok, but hasFlash stays false.
        if (const vtree::Value* v = t.find("flash")) {
            const auto* bin = std::get_if<vtree::Bytes>(v);
            std::string why;
            if (!bin) {
                error = "the flash property is not binary data";
                result = ReadResult::damagedFlash;
            } else if (!flashstate::decompressSectors(bin->data(), bin->size(), s.flashMask, s.flashImage, why)) {
                error = "the flash sectors do not decompress (" + why + ")";
                result = ReadResult::damagedFlash;
            } else {
                s.hasFlash = true;
            }
        }
    }
    if (result == ReadResult::damagedFlash) {
        // The rest of the chunk still holds; it carries no flash.
        s.hasFlash = false;
        s.flashImage.clear();
    }
    out = std::move(s);
    return result;
}

}  // namespace pluginstate
