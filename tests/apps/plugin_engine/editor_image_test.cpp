// The editor's pixels against reference images: the Panel tab with a running (scripted)
// machine's lamps and LCD and a latched key, the Settings tab, and the panel image cache at a
// pixel scale of 1.5. The editor's image is written as PNG by JUCE (as its screenshot hook
// does) and read back with libpng.
#include <cstdio>
#include <filesystem>

#include "tests/apps/plugin_engine/editor_fixture.h"
#include "support/png_reference.h"

using namespace vq4k_test;

namespace {

const std::string kReferenceDir = std::string(VQ4K_SOURCE_DIR) + "/tests/apps/plugin_engine/reference";

// The editor's snapshot, through JUCE's PNG writer and libpng's reader.
RgbaImage snapshot(Vq4kEditor& e, const std::string& pngPath, float scale = 1.0f) {
    const juce::Image image = e.createComponentSnapshot(e.getLocalBounds(), true, scale);
    juce::MemoryOutputStream encoded;
    juce::PNGImageFormat().writeImageToStream(image, encoded);
    juce::File(juce::String(pngPath)).replaceWithData(encoded.getData(), encoded.getDataSize());
    return readPng(pngPath);
}

void expectLikeReference(const RgbaImage& got, const std::string& name, const std::string& keptAt) {
    const ImageDifference d = compareWithReference(got, kReferenceDir + "/" + name);
    EXPECT_TRUE(d.withinTolerance()) << name << ": mean difference " << d.meanAbs << ", " << 100.0 * d.fractionOff
                                     << " % of the pixels off, largest " << d.maxDiff << " (the image is kept at "
                                     << keptAt << ")";
}

class EditorImageTest : public EditorTest {
protected:
    // A running machine with lamps lit and text on the LCD, the editor 1000 wide.
    std::unique_ptr<Vq4kEditor> litEditor(Vq4kProcessor& p) {
        m_log.led.duty[2][4] = 1.0f;   // OSC 1 SAW
        m_log.led.duty[3][5] = 0.6f;   // OSC 1 XOLT, dimmer
        m_log.led.duty[0][0] = 1.0f;   // program key 1's lamp
        m_log.led.duty[5][11] = 1.0f;  // a two-colour lamp, red
        std::snprintf(m_log.lcd.line1.data(), 17, "%-16s", "A01 PLUG-IN TEST");
        std::snprintf(m_log.lcd.line2.data(), 17, "%-16s", "\x01 panel  ~ 0-9");
        m_log.lcd.displayOn = true;
        for (int r = 0; r < 8; ++r) m_log.lcd.cgram[8 + r] = static_cast<uint8_t>(r % 2 ? 0x15 : 0x0A);
        auto e = editorFor(p);
        e->setSize(1000, 549);
        show(*e);
        e->timerCallback();
        e->simulateClick(311, 272, true);  // OSC 1 WAVE latched: its amber ring
        return e;
    }
};

TEST_F(EditorImageTest, PanelWithLampsLcdAndALatchedKey) {
    auto p = runningProcessor();
    auto e = litEditor(*p);
    const std::string path = m_dir.file("panel.png");
    const RgbaImage got = snapshot(*e, path);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.width, 1000u);
    EXPECT_EQ(got.height, 549u);
    // Independent spot checks: the panel's face colour in a plain part of it.
    const juce::Rectangle<float> r = e->panelBounds();
    const uint8_t* face = got.pixel(static_cast<unsigned>(r.getX() + 0.5f * r.getWidth()),
                                    static_cast<unsigned>(r.getY() + r.getHeight() * 940.0f / 951.0f));
    EXPECT_EQ(face[0], 44);
    EXPECT_EQ(face[1], 96);
    EXPECT_EQ(face[2], 114);
    expectLikeReference(got, "editor_panel.png", path);
    if (HasFailure())
        std::filesystem::copy_file(path, "editor_panel_got.png", std::filesystem::copy_options::overwrite_existing);
}

// The comparison sees small faults: the panel without its latch ring, or without the LCD's
// text, is not taken for the reference.
TEST_F(EditorImageTest, TheComparisonSeesALatchRingAndTheLcdText) {
    auto p = runningProcessor();
    auto e = litEditor(*p);
    const RgbaImage reference = readPng(kReferenceDir + "/editor_panel.png");
    ASSERT_TRUE(reference.ok);
    e->simulateClick(311, 272, false);  // lets the latched key go
    const ImageDifference noRing = compareImages(snapshot(*e, m_dir.file("noring.png")), reference);
    EXPECT_FALSE(noRing.withinTolerance()) << noRing.fractionOff;
    e->simulateClick(311, 272, true);
    m_log.lcd.line2.fill(' ');
    m_log.lcd.line2[16] = 0;
    e->timerCallback();
    const ImageDifference noText = compareImages(snapshot(*e, m_dir.file("notext.png")), reference);
    EXPECT_FALSE(noText.withinTolerance()) << noText.fractionOff;
}

TEST_F(EditorImageTest, SettingsTab) {
    auto p = runningProcessor();
    auto e = editorFor(*p);
    e->setSize(1000, 549);
    e->setTab(1);
    show(*e);
    e->timerCallback();
    const std::string path = m_dir.file("settings.png");
    const RgbaImage got = snapshot(*e, path);
    ASSERT_TRUE(got.ok);
    // The tab's background under the strip.
    const uint8_t* bg = got.pixel(990, 40);
    EXPECT_EQ(bg[0], 44);
    EXPECT_EQ(bg[1], 96);
    EXPECT_EQ(bg[2], 114);
    // The version label names the status and the last panel draw: fixed for the reference.
    e->versionLabel().setText("VQ4400R v0.9.8\nrunning\npanel draw 1.0 ms", juce::dontSendNotification);
    expectLikeReference(snapshot(*e, path), "editor_settings.png", path);
    if (HasFailure())
        std::filesystem::copy_file(path, "editor_settings_got.png", std::filesystem::copy_options::overwrite_existing);
}

TEST_F(EditorImageTest, ThePanelImageIsCachedAtThePixelScale) {
    auto p = runningProcessor();
    auto e = litEditor(*p);
    const RgbaImage one = snapshot(*e, m_dir.file("one.png"));
    EXPECT_EQ(e->staticImageBounds(), juce::Rectangle<int>(0, 0, 1000, 549));
    const RgbaImage again = snapshot(*e, m_dir.file("again.png"));
    EXPECT_EQ(compareImages(one, again).maxDiff, 0);
    const RgbaImage big = snapshot(*e, m_dir.file("big.png"), 1.5f);
    EXPECT_EQ(big.width, 1500u);
    EXPECT_EQ(big.height, 824u);
    EXPECT_EQ(e->staticImageBounds(), juce::Rectangle<int>(0, 0, 1500, 824));
}

TEST_F(EditorImageTest, WithoutAMachineTheOverlaySaysWhy) {
    Vq4kProcessor p;
    p.prepareToPlay(48000, 256);  // no machine folder
    auto e = editorFor(p);
    e->setSize(1000, 549);
    const RgbaImage with = snapshot(*e, m_dir.file("overlay.png"));
    p.poweredOff = true;  // switched off with the POWER switch: no overlay
    const RgbaImage without = snapshot(*e, m_dir.file("off.png"));
    // The overlay's dark box at the panel's centre.
    const juce::Rectangle<float> r = e->panelBounds();
    const unsigned cx = static_cast<unsigned>(r.getCentreX() - 0.3f * r.getWidth());
    const unsigned cy = static_cast<unsigned>(r.getCentreY() - 0.1f * r.getHeight());
    EXPECT_LT(with.pixel(cx, cy)[0], 40);
    EXPECT_GT(compareImages(with, without).fractionOff, 0.05);
}

}  // namespace
