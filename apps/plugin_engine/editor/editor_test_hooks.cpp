// The editor's test sequences, driven by the timer while VQ4K_EDITORSHOT is set: a resize at
// tick 60, the "follow" and "latch" sequences of VQ4K_EDITORTEST, and at tick 180 the
// screenshot (a PNG at the screenshot path) with its report beside it (path + ".txt").
#include <algorithm>
#include <cmath>

#include "apps/plugin_engine/editor/vq4k_editor.h"
#include "apps/plugin_engine/vq4k_processor.h"

namespace vq4keditor {

namespace {

constexpr int kResizeTick = 60;
constexpr int kShotTick = 180;
constexpr uint32_t kCutoffByte = 0x402E48;  // the current program's cutoff in the machine's RAM

// Knob slots (mux x 8 + channel) the report names.
constexpr int kCutoff = 3 * 8 + 7, kResonance = 3 * 8 + 2, kEg1Attack = 0 * 8 + 4, kLevel = 3 * 8 + 3,
              kTempo = 3 * 8 + 0;

// The byte starts at 0, so a read that writes nothing reports 0.
uint8_t ramByte(Vq4kProcessor& p, uint32_t address) {
    uint8_t b = 0;
    p.readMachineRam(address, &b, 1);
    return b;
}

}  // namespace

// Each call is one tick, and the steps compare for equality, so a step runs once in a pass through
// the count. The steps of both sequences end before the screenshot tick, so their results are in
// the picture and the report.
void Vq4kEditor::runTestHooks() {
    ++m_ticks;
    if (m_ticks == kResizeTick) {
        setSize(kDefaultWidth, heightForWidth(kDefaultWidth));
    }
    if (m_testName == "follow" && m_processor.hasMachine()) {
        // The first reading is taken before the knob moves, as the value to compare with.
        if (m_ticks == 95) m_followBytes[0] = ramByte(m_processor, kCutoffByte);
        // Mux 3, channel 7 is slot 31, the kCutoff of the report. Each of the two knob settings is
        // followed by a reading 30 ticks later, which gives the running machine time to take the
        // new value over.
        if (m_ticks == 100) m_processor.setKnobRaw(3, 7, 138);
        if (m_ticks == 130) m_followBytes[1] = ramByte(m_processor, kCutoffByte);
        if (m_ticks == 140) m_processor.setKnobRaw(3, 7, 1000);
        if (m_ticks == 170) {
            m_followBytes[2] = ramByte(m_processor, kCutoffByte);
            m_extraReport = juce::String::formatted("cutoff byte: %u, pot 138 -> %u, pot 1000 -> %u", m_followBytes[0],
                                                    m_followBytes[1], m_followBytes[2])
                                .toStdString();
        }
    }
    if (m_testName == "latch") {
        // This sequence needs no machine. Its last click comes 40 ticks before the screenshot.
        if (m_ticks == 120) simulateClick(258.0f, 855.0f, true);
        if (m_ticks == 130) simulateClick(663.32f, 855.0f, true);
        if (m_ticks == 140) simulateClick(1745.0f, 395.0f, true);
    }
    if (m_ticks == kShotTick) {
        writeScreenshot();
        // A further call would count from 0 again.
        m_ticks = -1;
    }
}

void Vq4kEditor::writeScreenshot() {
    // Stays 1 when no primary display is known, and a display scale below 1 is raised to 1.
    float scale = 1.0f;
    if (const juce::Displays::Display* d = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        scale = std::max(1.0f, static_cast<float>(d->scale));
    // Taking the snapshot paints the editor, so the paint time reported below is that of this
    // snapshot. It must therefore come before the report is put together.
    const juce::Image shot = createComponentSnapshot(getLocalBounds(), true, scale);

    const auto& k = m_model.knobValues;
    // Reads the array the panel draws from, which may be the processor's knobs or the followed
    // values, so the report shows the drawn positions. Without an array each pot reads 0.
    const auto pot = [k](int slot) { return k ? static_cast<unsigned>(k[slot]) : 0u; };
    juce::String report = juce::String(m_processor.statusText()) + "\n";
    report += juce::String::formatted("editor %d x %d (scale %.2f), last panel draw %.1f ms\n", getWidth(), getHeight(),
                                      static_cast<double>(scale), m_lastPaintMs);
    report += juce::String::formatted(
        "drawn pots: CUTOFF %u RESONANCE %u EG1 ATTACK %u LEVEL %u TEMPO %u (follow %d)\n", pot(kCutoff),
        pot(kResonance), pot(kEg1Attack), pot(kLevel), pot(kTempo), m_processor.knobFollow.load() ? 1 : 0);
    report += juce::String(m_extraReport) + "\n";
    const juce::File png{juce::String(m_shotPath)};
    // The suffix is added to the whole name: shot.png gets shot.png.txt. Written before the
    // encoding, the report does not depend on its success.
    png.getSiblingFile(png.getFileName() + ".txt").replaceWithText(report, false, false, "\r\n");

    juce::MemoryOutputStream encoded;
    juce::PNGImageFormat format;
    // The image is encoded in memory first, so a failed encoding leaves an existing PNG as it was.
    if (format.writeImageToStream(shot, encoded)) png.replaceWithData(encoded.getData(), encoded.getDataSize());
}

}  // namespace vq4keditor
