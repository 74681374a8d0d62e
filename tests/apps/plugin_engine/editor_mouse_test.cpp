// Mouse input through JUCE's own event path: events handed to the editor window's peer (as
// the windowing system delivers them) reach the editor's handlers, the panel pass and the
// processor: a key press and release, a shift-latched key, a knob drag, the wheel and a
// double-click, and the knob's host parameter inside one change gesture.
#include "tests/apps/plugin_engine/editor_fixture.h"

using namespace vq4k_test;

namespace {

class EditorMouseTest : public EditorTest {
protected:
    void SetUp() override {
        EditorTest::SetUp();
        m_processor = runningProcessor();
        m_editor = editorFor(*m_processor);
        show(*m_editor);
        pump(50);
        m_peer = m_editor->getPeer();
        ASSERT_NE(m_peer, nullptr);
    }
    void TearDown() override {
        juce::ModifierKeys::currentModifiers = juce::ModifierKeys();
        m_editor.reset();
        m_processor.reset();
        EditorTest::TearDown();
    }

    // The windowing layer keeps the keyboard's modifiers in the framework's current state and
    // hands the buttons with each event.
    void send(juce::Point<float> at, juce::ModifierKeys mods) {
        m_time += 20;
        juce::ModifierKeys::currentModifiers =
            juce::ModifierKeys::currentModifiers.withoutFlags(juce::ModifierKeys::allKeyboardModifiers)
                .withFlags(mods.getRawFlags() & juce::ModifierKeys::allKeyboardModifiers);
        m_peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, at, mods,
                                 juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                 m_time);
    }
    // The editor's whole pixel for a point of the design, as a windowing system reports it.
    juce::Point<float> pixel(float x, float y) const { return designPoint(*m_editor, x, y).roundToInt().toFloat(); }

    void click(float x, float y, bool shift = false) {
        const juce::Point<float> at = pixel(x, y);
        const juce::ModifierKeys held = shift ? juce::ModifierKeys::shiftModifier : 0;
        send(at, held);
        send(at, held.withFlags(juce::ModifierKeys::leftButtonModifier));
        send(at, held);
        m_time += 1000;  // no double-click with the next one
    }

    std::unique_ptr<Vq4kProcessor> m_processor;
    std::unique_ptr<Vq4kEditor> m_editor;
    juce::ComponentPeer* m_peer = nullptr;
    juce::int64 m_time = juce::Time::currentTimeMillis();
};

TEST_F(EditorMouseTest, AClickOnAKeyPressesAndReleasesItsSwitch) {
    m_log.switchEvents.clear();
    click(258, 855);  // program key 1: switch row 6, column 7
    ASSERT_EQ(m_log.switchEvents.size(), 2u);
    EXPECT_EQ(m_log.switchEvents[0].row, 6);
    EXPECT_EQ(m_log.switchEvents[0].column, 7);
    EXPECT_TRUE(m_log.switchEvents[0].down);
    EXPECT_FALSE(m_log.switchEvents[1].down);
    EXPECT_EQ(m_log.switchMask, 0u);

    click(1745, 395, true);  // EXIT with shift: latched
    EXPECT_TRUE(m_processor->keys[4][0]);
    EXPECT_TRUE(m_log.switchMask & (uint64_t{1} << 32));
    click(1745, 395);
    EXPECT_FALSE(m_processor->keys[4][0]);
    EXPECT_EQ(m_log.switchMask, 0u);
}

TEST_F(EditorMouseTest, DragWheelAndDoubleClickTurnAKnob) {
    NotificationCounter gestures;
    m_processor->addListener(&gestures);
    const juce::Point<float> cutoff = pixel(765, 122);  // CUTOFF: mux 3, channel 7
    const juce::ModifierKeys left = juce::ModifierKeys::leftButtonModifier;
    send(cutoff, 0);
    send(cutoff, left);
    send(cutoff.translated(0, -10), left);   // up: 4 steps a pixel
    send(cutoff.translated(40, -20), left);  // off the knob: still the knob's drag
    send(cutoff.translated(40, -20), 0);
    EXPECT_EQ(m_processor->knobs[3][7], 512 + 80);
    EXPECT_EQ(m_log.knobInputs[3][7], 512 + 80);
    const int cut = paramIndex("cut");
    EXPECT_NEAR(m_processor->params[static_cast<size_t>(cut)]->getValue(), 592.0f / 1023.0f, 1e-6f);
    EXPECT_EQ(gestures.gestureBegins, 1);
    EXPECT_EQ(gestures.gestureEnds, 0);
    m_editor->timerCallback();  // no button down: the gesture ends
    EXPECT_EQ(gestures.gestureEnds, 1);

    // Shift: fine steps.
    send(cutoff, juce::ModifierKeys::shiftModifier);
    send(cutoff, juce::ModifierKeys(juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier));
    send(cutoff.translated(0, 10),
         juce::ModifierKeys(juce::ModifierKeys::shiftModifier | juce::ModifierKeys::leftButtonModifier));
    send(cutoff.translated(0, 10), juce::ModifierKeys::shiftModifier);
    EXPECT_EQ(m_processor->knobs[3][7], 592 - 10);

    // Two wheel notches away from the user: 16 steps each.
    m_time += 1000;
    send(cutoff, 0);
    juce::MouseWheelDetails wheel{};
    wheel.deltaY = 2 * 0.234375f;
    m_peer->handleMouseWheel(juce::MouseInputSource::InputSourceType::mouse, cutoff, ++m_time, wheel);
    EXPECT_EQ(m_processor->knobs[3][7], 582 + 32);

    // A double-click centres it.
    m_time += 1000;
    send(cutoff, left);
    send(cutoff, 0);
    m_time += 1;
    send(cutoff, left);
    send(cutoff, 0);
    EXPECT_EQ(m_processor->knobs[3][7], 512);
    m_processor->removeListener(&gestures);
}

TEST_F(EditorMouseTest, TheVolumeKnobSyncsItsParameter) {
    const juce::Point<float> volume = pixel(105, 268);
    const juce::ModifierKeys left = juce::ModifierKeys::leftButtonModifier;
    send(volume, 0);
    send(volume, left);
    send(volume.translated(0, 100), left);  // 400 steps down from 1023
    send(volume.translated(0, 100), 0);
    EXPECT_NEAR(m_processor->volume, 623.0f / 1023.0f, 1e-6f);
    const int vol = paramIndex("vol");
    EXPECT_NEAR(m_processor->params[static_cast<size_t>(vol)]->getValue(), 623.0f / 1023.0f, 1e-6f);
}

TEST_F(EditorMouseTest, HoveringAKnobShowsItsValueAndLeavingRemovesIt) {
    const juce::Point<float> cutoff = pixel(765, 122);
    send(cutoff, 0);
    EXPECT_EQ(m_editor->mouseState().inside, 1);
    EXPECT_FLOAT_EQ(m_editor->mouseState().x, cutoff.x);
    m_peer->handleMouseEvent(juce::MouseInputSource::InputSourceType::mouse, {-50, -50}, {},
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             ++m_time);
    EXPECT_EQ(m_editor->mouseState().inside, 0);
}

}  // namespace
