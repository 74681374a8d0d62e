// The project state's keys: the order and kinds written, defaults of missing keys, the knob
// text, clamping, refusal of non-finite levels, and whole-chunk refusal of unreadable data,
// other tree types and damaged flash.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cmath>
#include <limits>

#include "apps/plugin_engine/state/flash_sectors.h"
#include "apps/plugin_engine/state/plugin_state.h"
#include "apps/plugin_engine/state/value_tree_codec.h"

using pluginstate::LoadedState;
using pluginstate::PluginState;
using pluginstate::ReadResult;

namespace {

// Works in two directions. Chunks from writePluginState are decoded into a tree, so that key order
// and value kinds can be checked; or a key is set on a bare tree, which is encoded and read into a
// LoadedState, so that values beyond the allowed ranges reach the reader. An optional field
// without a value means that the chunk gave nothing usable for it. A refused chunk leaves the
// output reset, while damaged flash costs only the flash image and keeps the other keys.
vtree::Node treeOf(const std::vector<uint8_t>& chunk) {
    vtree::Node t;
    std::string error;
    EXPECT_TRUE(vtree::decode(chunk.data(), chunk.size(), t, error)) << error;
    return t;
}

// Encoding first sends the values through the real byte form. The error text is dropped, so tests
// that check it call readPluginState themselves.
ReadResult readTree(const vtree::Node& t, LoadedState& out) {
    const std::vector<uint8_t> b = vtree::encode(t);
    std::string error;
    return pluginstate::readPluginState(b.data(), b.size(), out, error);
}

// A tree with the right type and no keys: whatever a test does not set shows the reader's default.
vtree::Node minimal() { return vtree::Node{"VQ4400R", {}, {}}; }

}  // namespace

TEST(PluginState, PropertiesAreWrittenInOrderWithTheirKinds) {
    PluginState st;
    st.knobs.fill(512);
    st.knobs[2] = 1023;
    st.knobs[3] = 0;
    const vtree::Node t = treeOf(pluginstate::writePluginState(st));
    EXPECT_EQ(t.type, "VQ4400R");
    const char* order[] = {"v",         "knobs",    "in1",         "in2",       "volume",        "mic2",
                           "dac20",     "editorW",  "editorTab",   "hostClock", "transportMsgs", "knobFollow",
                           "dspThread", "sysexOut", "powerSwitch", "boostDb",   "libraryPath",   "flashMask"};
    // The sizes must match before the loop, which indexes the properties by the length of order.
    ASSERT_EQ(t.properties.size(), std::size(order));  // no "flash" without a mask
    for (size_t i = 0; i < std::size(order); ++i) EXPECT_EQ(t.properties[i].first, order[i]);
    EXPECT_EQ(std::get<int32_t>(*t.find("v")), 1);
    // Seventeen characters reach into the fifth number, enough to show plain decimals with commas
    // and no spaces.
    EXPECT_EQ(std::get<std::string>(*t.find("knobs")).substr(0, 17), "512,512,1023,0,51");
    EXPECT_TRUE(std::holds_alternative<double>(*t.find("in1")));
    EXPECT_TRUE(std::holds_alternative<bool>(*t.find("mic2")));
    EXPECT_TRUE(std::holds_alternative<int32_t>(*t.find("boostDb")));
    // The mask is written even when it is 0, unlike the flash data.
    EXPECT_EQ(std::get<int32_t>(*t.find("flashMask")), 0);
}

TEST(PluginState, SectorFiveTravelsAsExactly64KB) {
    PluginState st;
    // 32 is bit 5, the sector from 0x20000 up to 0x30000 that is filled below.
    st.flashMask = 32;
    st.flashImage.assign(flashstate::kFlashBytes, 0xFF);
    for (size_t i = 0x20000; i < 0x30000; ++i) st.flashImage[i] = static_cast<uint8_t>(i * 7);
    const std::vector<uint8_t> chunk = pluginstate::writePluginState(st);
    const vtree::Node t = treeOf(chunk);
    EXPECT_EQ(std::get<int32_t>(*t.find("flashMask")), 32);
    const auto& flash = std::get<vtree::Bytes>(*t.find("flash"));
    // The buffer is twice the sector's size, so 65536 bytes out means that the stream ends there
    // and was not stopped by a full buffer.
    std::vector<uint8_t> raw(0x20000);
    uLongf n = static_cast<uLongf>(raw.size());
    ASSERT_EQ(uncompress(raw.data(), &n, flash.data(), static_cast<uLong>(flash.size())), Z_OK);
    EXPECT_EQ(n, 65536u);

    LoadedState s;
    std::string error;
    ASSERT_EQ(pluginstate::readPluginState(chunk.data(), chunk.size(), s, error), ReadResult::ok) << error;
    EXPECT_TRUE(s.hasFlash);
    EXPECT_EQ(s.flashMask, 32u);
    // The whole image can be compared because bytes outside the mask come back as 0xFF, the fill
    // used above.
    EXPECT_EQ(s.flashImage, st.flashImage);
}

TEST(PluginState, MissingKeysTakeTheirDefaults) {
    LoadedState s;
    ASSERT_EQ(readTree(minimal(), s), ReadResult::ok);
    for (const auto& k : s.knobs) EXPECT_FALSE(k.has_value());
    EXPECT_EQ(s.in1, 1.0);
    EXPECT_EQ(s.in2, 1.0);
    EXPECT_EQ(s.volume, 1.0);
    EXPECT_FALSE(s.mic2);
    EXPECT_TRUE(s.hostClock);
    EXPECT_TRUE(s.transportMsgs);
    EXPECT_FALSE(s.knobFollow);
    EXPECT_FALSE(s.sysexOut.has_value());     // the current value stays
    EXPECT_FALSE(s.powerSwitch.has_value());  // likewise
    EXPECT_FALSE(s.boostDb.has_value());
    EXPECT_EQ(s.flashMask, 0u);
    EXPECT_TRUE(s.hasFlash);  // mask 0: the folder's flash alone
}

TEST(PluginState, KnobTokens) {
    struct Case {
        const char* text;
        std::vector<int> expected;  // -1: unchanged
    };
    // An empty text has no tokens, but the comma in "7," opens a second, empty one that reads as
    // 0. Digits count up to the first other character, so "3x" is 3 and "abc" is 0. The
    // twenty-digit number must end at 1023 without overflowing on the way. The closing -1 checks
    // that the next knob is left alone.
    const Case cases[] = {
        {"1,2000,-5", {1, 1023, 0, -1}},      {"", {-1}}, {"7,", {7, 0, -1}}, {" 12,abc,3x", {12, 0, 3, -1}},
        {"99999999999999999999", {1023, -1}},
    };
    for (const Case& c : cases) {
        vtree::Node t = minimal();
        t.set("knobs", std::string(c.text));
        LoadedState s;
        ASSERT_EQ(readTree(t, s), ReadResult::ok) << c.text;
        for (size_t j = 0; j < c.expected.size(); ++j) {
            if (c.expected[j] < 0) {
                EXPECT_FALSE(s.knobs[j].has_value()) << c.text << " knob " << j;
            } else {
                ASSERT_TRUE(s.knobs[j].has_value()) << c.text << " knob " << j;
                EXPECT_EQ(*s.knobs[j], c.expected[j]) << c.text << " knob " << j;
            }
        }
    }
    vtree::Node t = minimal();
    std::string many;
    // Forty numbers, eight more than there are knobs; storing them all would run past the array.
    for (int i = 0; i < 40; ++i) many += std::to_string(i) + ",";
    t.set("knobs", many);
    LoadedState s;
    ASSERT_EQ(readTree(t, s), ReadResult::ok);
    EXPECT_EQ(*s.knobs[31], 31);  // tokens beyond 32 are not read
}

TEST(PluginState, LevelsAreClampedAndNonFiniteValuesRejected) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        vtree::Value v;
        std::optional<double> expected;
    };
    // Infinity is refused and not clamped to 1, and the text "nan" is refused like the number. An
    // integer serves as a level. Binary data ends at 1.0, the same as a missing key, and is not
    // listed as rejected.
    const Case cases[] = {
        {0.25, 0.25},          {-3.0, 0.0},         {7.0, 1.0},        {inf, std::nullopt},
        {-inf, std::nullopt},  {nan, std::nullopt}, {int32_t{0}, 0.0}, {std::string("nan"), std::nullopt},
        {vtree::Bytes{1}, 1.0}};
    for (const Case& c : cases) {
        for (const char* key : {"in1", "in2", "volume"}) {
            vtree::Node t = minimal();
            t.set(key, c.v);
            LoadedState s;
            ASSERT_EQ(readTree(t, s), ReadResult::ok);
            const std::optional<double>& got = std::string(key) == "in1"   ? s.in1
                                               : std::string(key) == "in2" ? s.in2
                                                                           : s.volume;
            EXPECT_EQ(got, c.expected) << key;
            // A refused level leaves exactly one entry in rejected, and a clamped one leaves none.
            EXPECT_EQ(s.rejected.size(), c.expected ? 0u : 1u) << key;
        }
    }
}

TEST(PluginState, IntegersAreClamped) {
    struct Case {
        const char* key;
        vtree::Value v;
        int expected;
    };
    // 1e300 does not fit an int, so it must be limited before it is converted. A tab out of range
    // goes to 0 and not to the nearest valid tab: 7 gives 0.
    const Case cases[] = {{"boostDb", int32_t{40}, 12}, {"boostDb", int32_t{-4}, 0},
                          {"boostDb", 1e300, 12},       {"editorW", int32_t{1 << 30}, pluginstate::kMaxEditorWidth},
                          {"editorW", int32_t{-5}, 0},  {"editorTab", int32_t{7}, 0},
                          {"editorTab", int32_t{2}, 2}};
    for (const Case& c : cases) {
        vtree::Node t = minimal();
        t.set(c.key, c.v);
        LoadedState s;
        ASSERT_EQ(readTree(t, s), ReadResult::ok);
        // -99 lies outside the range of 0 to 12, so a missing boost cannot pass for an expected
        // one.
        const int got = std::string(c.key) == "boostDb"   ? s.boostDb.value_or(-99)
                        : std::string(c.key) == "editorW" ? s.editorW
                                                          : s.editorTab;
        EXPECT_EQ(got, c.expected) << c.key;
    }
}

TEST(PluginState, WholeChunksAreRefused) {
    PluginState st;
    st.flashMask = 1;
    st.flashImage.assign(flashstate::kFlashBytes, 0x11);
    st.libraryPath = "/music/bank.syx";
    const std::vector<uint8_t> good = pluginstate::writePluginState(st);

    vtree::Node other = treeOf(good);
    // The tree stays well formed, so the result must be wrongType and not unreadable.
    other.type = "SomethingElse";
    vtree::Node badFlash = treeOf(good);
    // The mask in this tree is still 1, so the reader has to try these 50 bytes as sector 0.
    badFlash.set("flash", vtree::Bytes(50, 0x33));
    vtree::Node textFlash = treeOf(good);
    textFlash.set("flash", std::string("not binary"));

    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        ReadResult expected;
    };
    const Case cases[] = {
        {"truncated", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), ReadResult::unreadable},
        {"empty", {}, ReadResult::unreadable},
        {"wrong type", vtree::encode(other), ReadResult::wrongType},
    };
    for (const Case& c : cases) {
        LoadedState s;
        s.libraryPath = "untouched";
        std::string error;
        EXPECT_EQ(pluginstate::readPluginState(c.data.data(), c.data.size(), s, error), c.expected) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_TRUE(s.libraryPath.empty()) << c.what;  // out is reset, never half-filled
    }

    // Damaged flash data: everything else is read, without flash.
    const Case damaged[] = {
        {"bad compressed flash", vtree::encode(badFlash), ReadResult::damagedFlash},
        {"truncated compressed flash", [&] {
             // Only the compressed data is halved here and the tree around it is encoded whole,
             // unlike the "truncated" case above, where the chunk itself is cut.
             vtree::Node t = treeOf(good);
             vtree::Bytes half = std::get<vtree::Bytes>(*t.find("flash"));
             half.resize(half.size() / 2);
             t.set("flash", half);
             return vtree::encode(t);
         }(), ReadResult::damagedFlash},
        {"flash as text", vtree::encode(textFlash), ReadResult::damagedFlash},
    };
    for (const Case& c : damaged) {
        LoadedState s;
        std::string error;
        EXPECT_EQ(pluginstate::readPluginState(c.data.data(), c.data.size(), s, error), c.expected) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(s.libraryPath, "/music/bank.syx") << c.what;
        EXPECT_EQ(s.flashMask, 1u) << c.what;
        // The mask stays 1 while hasFlash is false, which sets this apart from mask 0, where
        // hasFlash is true.
        EXPECT_FALSE(s.hasFlash) << c.what;
        EXPECT_TRUE(s.flashImage.empty()) << c.what;
    }
}

TEST(PluginState, MaskWithoutSectorsCarriesNoFlash) {
    vtree::Node t = minimal();
    // All 31 lower bits are set, but there are 19 sectors, so bits 0 to 18 remain: 0x7FFFF. With
    // no "flash" key the read still succeeds.
    t.set("flashMask", int32_t{0x7FFFFFFF});
    LoadedState s;
    ASSERT_EQ(readTree(t, s), ReadResult::ok);
    EXPECT_EQ(s.flashMask, 0x7FFFFu);
    EXPECT_FALSE(s.hasFlash);
}
