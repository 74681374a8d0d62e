// The state's stream form against JUCE's own value tree and GZIP streams: a chunk that we
// write reads in JUCE with the same properties, a tree that JUCE writes reads here the same,
// and the flash sectors compress to the bytes of JUCE's zlib-format compressor at level 9.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>
#include <juce_data_structures/juce_data_structures.h>

#include "apps/plugin_engine/state/flash_sectors.h"
#include "apps/plugin_engine/state/plugin_state.h"
#include "apps/plugin_engine/state/value_tree_codec.h"

// Takes JUCE's classes as the reference and sends data both ways, comparing first by property and
// then by byte. One test goes from writePluginState into a JUCE tree and back to bytes, the next
// from a JUCE tree through vtree and readPluginState, and the last compares the two compressors
// alone. Equal bytes depend on the order of the properties, the kind of each value and the
// compression settings, so a change to one of these on our side fails here.
TEST(JuceStateFormat, OurChunkReadsInJuce) {
    pluginstate::PluginState st;
    st.knobs.fill(512);
    st.knobs[5] = 7;
    st.in1 = 0.25;
    st.mic2 = true;
    st.boostDb = 3;
    st.libraryPath = "/a/b c.syx";
    // Mask 2 is sector 1, 8 KB from 0x4000, so the zero at 0x4001 must come back as byte 1 of the
    // unpacked data.
    st.flashMask = 2;
    st.flashImage.assign(flashstate::kFlashBytes, 0xFF);
    st.flashImage[0x4001] = 0;
    const std::vector<uint8_t> chunk = pluginstate::writePluginState(st);
    const juce::ValueTree t = juce::ValueTree::readFromData(chunk.data(), chunk.size());
    ASSERT_TRUE(t.isValid());
    EXPECT_EQ(t.getType().toString(), "VQ4400R");
    // Eighteen keys are written without flash as well; the nineteenth, "flash", is there because
    // the mask is not 0.
    EXPECT_EQ(t.getNumProperties(), 19);
    EXPECT_EQ(t.getPropertyName(0).toString(), "v");
    EXPECT_EQ(t.getPropertyName(18).toString(), "flash");
    EXPECT_EQ(static_cast<int>(t["v"]), 1);
    EXPECT_TRUE(t["knobs"].toString().startsWith("512,512,512,512,512,7,512"));
    EXPECT_DOUBLE_EQ(static_cast<double>(t["in1"]), 0.25);
    // The kind is checked apart from the value, since an integer 1 would also convert to true.
    EXPECT_TRUE(t["mic2"].isBool());
    EXPECT_TRUE(static_cast<bool>(t["mic2"]));
    EXPECT_EQ(static_cast<int>(t["boostDb"]), 3);
    EXPECT_EQ(t["libraryPath"].toString(), "/a/b c.syx");
    EXPECT_EQ(static_cast<int>(t["flashMask"]), 2);
    const juce::MemoryBlock* flash = t["flash"].getBinaryData();
    // getBinaryData gives null for a value of another kind, and the next line dereferences it.
    ASSERT_NE(flash, nullptr);
    // false means that the block is not copied, so t must outlive this stream.
    juce::MemoryInputStream compressed(*flash, false);
    juce::GZIPDecompressorInputStream unzip(&compressed, false, juce::GZIPDecompressorInputStream::zlibFormat);
    juce::MemoryBlock raw;
    unzip.readIntoMemoryBlock(raw);
    ASSERT_EQ(raw.getSize(), 0x2000u);
    EXPECT_EQ(static_cast<const uint8_t*>(raw.getData())[1], 0);
    // JUCE writes the tree it read back to the same bytes.
    juce::MemoryOutputStream out;
    t.writeToStream(out);
    EXPECT_EQ(std::vector<uint8_t>(static_cast<const uint8_t*>(out.getData()),
                                   static_cast<const uint8_t*>(out.getData()) + out.getDataSize()),
              chunk);
}

TEST(JuceStateFormat, JucesTreeReadsHere) {
    juce::ValueTree t("VQ4400R");
    t.setProperty("knobs", "1,2000,-5", nullptr);
    t.setProperty("in2", 0.5, nullptr);
    t.setProperty("editorW", 1200, nullptr);
    t.setProperty("dspThread", true, nullptr);
    // The state has no use for a 64-bit number or a child. The codec must still keep both, as the
    // byte comparison below shows, and the state reader must pass over them.
    t.setProperty("big", static_cast<juce::int64>(1) << 40, nullptr);
    t.appendChild(juce::ValueTree("Extra"), nullptr);
    juce::MemoryOutputStream out;
    t.writeToStream(out);
    const auto* d = static_cast<const uint8_t*>(out.getData());
    vtree::Node n;
    std::string error;
    ASSERT_TRUE(vtree::decode(d, out.getDataSize(), n, error)) << error;
    EXPECT_EQ(vtree::encode(n), std::vector<uint8_t>(d, d + out.getDataSize()));
    pluginstate::LoadedState s;
    ASSERT_EQ(pluginstate::readPluginState(d, out.getDataSize(), s, error), pluginstate::ReadResult::ok) << error;
    // Of the three tokens, 2000 is clamped to 1023 and -5 to 0; knob 3 has no token and so no
    // value.
    EXPECT_EQ(*s.knobs[0], 1);
    EXPECT_EQ(*s.knobs[1], 1023);
    EXPECT_EQ(*s.knobs[2], 0);
    EXPECT_FALSE(s.knobs[3].has_value());
    EXPECT_EQ(*s.in2, 0.5);
    EXPECT_EQ(s.editorW, 1200);
    EXPECT_TRUE(s.dspThread);
}

TEST(JuceStateFormat, SectorsCompressAsJucesZlibStreamAtLevelNine) {
    std::vector<uint8_t> img(flashstate::kFlashBytes);
    for (size_t i = 0; i < img.size(); ++i) img[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
    const uint32_t mask = (1u << 0) | (1u << 3) | (1u << 18);
    juce::MemoryOutputStream juceOut(256);
    {
        // The inner block matters: the compressor writes the end of its stream when destroyed, and
        // juceOut is complete only then.
        juce::GZIPCompressorOutputStream z(juceOut, 9);  // window bits 0: the zlib format
        // The sectors go into one stream in ascending order, 16 + 32 + 64 KB with nothing between
        // them, as compressSectors must do from the mask.
        for (int s : {0, 3, 18}) {
            flashstate::SectorRange r;
            ASSERT_TRUE(flashstate::sectorRange(s, r));
            z.write(img.data() + r.first, r.size);
        }
    }
    const auto* j = static_cast<const uint8_t*>(juceOut.getData());
    EXPECT_EQ(flashstate::compressSectors(img, mask), std::vector<uint8_t>(j, j + juceOut.getDataSize()));
}
