// The editor window: its size from the project and the settings, the tabs, the panel's switch
// input, the demo songs, the timer's copy of the machine's LEDs and LCD, knob follow, the
// settings controls and the files the editor reads (glyph ROM, library) safely.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>

#include "apps/plugin_engine/editor/panel_resources.h"
#include "tests/apps/plugin_engine/editor_fixture.h"
#include "vpanel/program_knobs.h"

using namespace vq4k_test;
using vq4keditor::Vq4kEditor;

namespace {

using Event = MachineLog::SwitchEvent;

// The tests pass the row to listBoxItemClicked themselves, so this event carries only the
// component, as both target and origin, a click count of 1 and zeros for the rest. A handler that
// looked at the position or the modifiers would need a fuller event.
juce::MouseEvent aClick(juce::Component& c) {
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0, 0, 0, 0, 0, &c, &c,
                            juce::Time(), {}, juce::Time(), 1, false);
}

bool sameEvent(const Event& a, int row, int column, bool down) {
    return a.row == row && a.column == column && a.down == down;
}

// Opens the settings file afresh instead of asking a processor, so the answer is what was really
// written to disk. The fallback of -1 cannot be mistaken for a width, so a key that was never
// saved fails the comparison.
int settingsWidth() {
    juce::PropertiesFile props(Vq4kProcessor::settingsFile(), Vq4kProcessor::getSettingsFileOptions());
    return props.getIntValue("editorW", -1);
}

TEST_F(EditorTest, OpensAtTheProjectOrSettingsWidth) {
    struct Case {
        int project, settings;
        int width, height;
    };
    // The project's width wins over the settings' one, but 0 and 650 are passed over in either
    // place: 650 with 900 gives 900, 650 with 650 gives the default 1400. The height follows from
    // the width as the 30 pixel strip plus the panel's 951 to 1834 shape: 900 * 951 / 1834 + 30 =
    // 496.7, so 497.
    const Case cases[] = {
        {0, 0, 1400, 756},      {650, 900, 900, 497},  {650, 650, 1400, 756},
        {1000, 900, 1000, 549}, {3840, 0, 3840, 2021}, {500000, 0, 3840, 2021},  // out of range: clamped
        {0, 99999, 3840, 2021},
    };
    for (const Case& c : cases) {
        Vq4kProcessor p;
        p.editorW = c.project;
        p.settingsEditorW = c.settings;
        auto e = editorFor(p);
        EXPECT_EQ(e->getWidth(), c.width) << c.project << " / " << c.settings;
        EXPECT_EQ(e->getHeight(), c.height) << c.project << " / " << c.settings;
        EXPECT_EQ(p.editorW, c.width);  // the project keeps the width the editor has
    }
}

TEST_F(EditorTest, ResizingKeepsTheWidthAndClosingSavesIt) {
    {
        Vq4kProcessor p;
        // Declared after the processor, so it is destroyed first, while the processor it refers to
        // is still alive. The setting is read back only after this scope has ended, because
        // closing is what saves it.
        auto e = editorFor(p);
        e->setSize(900, 497);
        EXPECT_EQ(p.editorW, 900);
        EXPECT_TRUE(e->repaintPending());
    }
    EXPECT_EQ(settingsWidth(), 900);
    Vq4kProcessor again;
    EXPECT_EQ(again.settingsEditorW, 900);
    auto e = editorFor(again);
    EXPECT_EQ(e->getWidth(), 900);
}

TEST_F(EditorTest, TheLargestSizeKeepsThePanelCentredUnderTheStrip) {
    Vq4kProcessor p;
    auto e = editorFor(p);
    e->setSize(3840, 2160);
    const juce::Rectangle<float> r = e->panelBounds();
    // The smaller of the two scales fits the panel: the height left under the strip allows 2130 /
    // 951 = 2.24, the width only 3840 / 1834 = 2.09. The width decides here, so the panel fills it
    // and both side margins come out as zero.
    const float s = std::min(2130.0f / 951.0f, 3840.0f / 1834.0f);
    EXPECT_FLOAT_EQ(r.getWidth(), 1834.0f * s);
    EXPECT_FLOAT_EQ(r.getY(), 30.0f);
    EXPECT_NEAR(r.getX(), 3840.0f - r.getRight(), 1e-3f);
}

TEST_F(EditorTest, TabsFromTheProjectAndTheirControls) {
    struct Case {
        int saved, shown;
    };
    // Saved tabs outside 0 to 2 fall back to tab 0, and the corrected number is written to the
    // project as well, so a bad value does not survive the opening of the editor.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 0}, Case{-1, 0}}) {
        Vq4kProcessor p;
        p.editorTab = c.saved;
        auto e = editorFor(p);
        EXPECT_EQ(e->selectedTab(), c.shown) << c.saved;
        EXPECT_EQ(p.editorTab, c.shown);
        for (int t = 0; t < 3; ++t) EXPECT_EQ(e->tabButton(t).getToggleState(), t == c.shown);
        EXPECT_EQ(e->dspThreadToggle().isVisible(), c.shown == 1);
        EXPECT_EQ(e->programList().isVisible(), c.shown == 2);
        EXPECT_TRUE(e->tabButton(0).isVisible());
    }
    Vq4kProcessor p;
    auto e = editorFor(p);
    // triggerClick only posts the click to the message queue. The tab changes when the message
    // loop runs, hence the pumpUntil before anything is checked.
    e->tabButton(2).triggerClick();
    EXPECT_TRUE(pumpUntil([&] { return e->selectedTab() == 2; }));
    EXPECT_EQ(e->selectedTab(), 2);
    EXPECT_EQ(p.editorTab, 2);
    EXPECT_TRUE(e->programList().isVisible());
    EXPECT_FALSE(e->tabButton(0).getToggleState());
}

TEST_F(EditorTest, AClickOnAPanelKeyReachesTheProcessorAndTheMachine) {
    auto p = runningProcessor();
    auto e = editorFor(*p);
    pressAt(*e, 258, 855);  // program key 1: switch row 6, column 7
    EXPECT_TRUE(p->keys[6][7]);
    // A switch's bit in the mask is row * 8 + column, here 6 * 8 + 7 = 55. The constant has to be
    // 64 bits wide, as a shift of 55 would be undefined on a plain int.
    EXPECT_TRUE(m_log.switchMask & (uint64_t{1} << (6 * 8 + 7)));
    release(*e);
    EXPECT_FALSE(p->keys[6][7]);
    ASSERT_EQ(m_log.switchEvents.size(), 2u);
    EXPECT_TRUE(sameEvent(m_log.switchEvents[0], 6, 7, true));
    EXPECT_TRUE(sameEvent(m_log.switchEvents[1], 6, 7, false));

    // Shift-click latches the key: it stays pressed until it is clicked again.
    pressAt(*e, 258, 855, true);
    release(*e);
    EXPECT_TRUE(p->keys[6][7]);
    pressAt(*e, 258, 855);
    release(*e);
    EXPECT_FALSE(p->keys[6][7]);
}

TEST_F(EditorTest, ALatchedKeyIsReleasedWhenAnotherTabIsShown) {
    auto p = runningProcessor();
    auto e = editorFor(*p);
    e->simulateClick(311, 272, true);  // OSC 1 WAVE key, row 0, column 7, latched
    EXPECT_TRUE(p->keys[0][7]);
    // There is no release after this press, so the tab change finds two things to undo: a latched
    // key, which the machine must see go up, and a knob still captured by the mouse.
    pressAt(*e, 461, 412);  // a knob captured by a press
    EXPECT_FALSE(e->mouseState().capturedId.empty());
    e->setTab(1);
    EXPECT_FALSE(p->keys[0][7]);
    EXPECT_TRUE(sameEvent(m_log.switchEvents.back(), 0, 7, false));
    EXPECT_TRUE(e->mouseState().capturedId.empty());
    for (const auto& row : e->panelModel().switchLatched)
        for (uint8_t b : row) EXPECT_EQ(b, 0);
    // The panel does not take input on the other tabs.
    const size_t before = m_log.switchEvents.size();
    pressAt(*e, 258, 855);
    EXPECT_EQ(m_log.switchEvents.size(), before);
}

TEST_F(EditorTest, DemoSongsPressExitThenGlobalAndReleaseBoth) {
    auto p = runningProcessor();
    auto e = editorFor(*p);  // not on the desktop: the sequence runs all the same
    m_log.switchEvents.clear();
    e->startDemoSongs();
    // The steps are timed from this moment, and each limit is tried on both sides. The first tick
    // presses row 4, column 0; 199 does nothing more and 200 presses row 3, column 6; 1399 still
    // holds both and 1400 releases them, the last one pressed first.
    const uint32_t start = m_now;
    EXPECT_EQ(e->demoState(), 1);
    e->timerCallback();
    ASSERT_EQ(m_log.switchEvents.size(), 1u);
    EXPECT_TRUE(sameEvent(m_log.switchEvents[0], 4, 0, true));
    // Panel clicks do nothing while the sequence runs.
    pressAt(*e, 258, 855);
    release(*e);
    EXPECT_EQ(m_log.switchEvents.size(), 1u);
    m_now = start + 199;
    e->timerCallback();
    EXPECT_EQ(m_log.switchEvents.size(), 1u);
    m_now = start + 200;
    e->timerCallback();
    ASSERT_EQ(m_log.switchEvents.size(), 2u);
    EXPECT_TRUE(sameEvent(m_log.switchEvents[1], 3, 6, true));
    m_now = start + 1399;
    e->timerCallback();
    EXPECT_EQ(m_log.switchEvents.size(), 2u);
    m_now = start + 1400;
    e->timerCallback();
    ASSERT_EQ(m_log.switchEvents.size(), 4u);
    EXPECT_TRUE(sameEvent(m_log.switchEvents[2], 3, 6, false));
    EXPECT_TRUE(sameEvent(m_log.switchEvents[3], 4, 0, false));
    EXPECT_EQ(e->demoState(), 0);
    e->startDemoSongs();
    // The clock has not moved since the restart, so the one tick below adds a single press to the
    // four events already logged, which makes five.
    e->startDemoSongs();  // a second start while it runs changes nothing
    e->timerCallback();
    EXPECT_EQ(m_log.switchEvents.size(), 5u);
}

TEST_F(EditorTest, ClosingDuringTheDemoSongsReleasesTheirKeys) {
    auto p = runningProcessor();
    {
        auto e = editorFor(*p);
        e->startDemoSongs();
        e->timerCallback();
        // 300 is past the 200 at which the second key goes down and well before the 1400 at which
        // both go up, so the editor closes with two keys held. The processor outlives the editor,
        // and without a release on closing its keys would stay down with no sequence left to lift
        // them.
        m_now += 300;
        e->timerCallback();
        EXPECT_TRUE(p->keys[4][0] && p->keys[3][6]);
    }
    EXPECT_FALSE(p->keys[4][0]);
    EXPECT_FALSE(p->keys[3][6]);
}

TEST_F(EditorTest, TheTimerCopiesLedsAndLcdAndRepaintsOnlyOnChange) {
    auto p = runningProcessor();
    auto e = editorFor(*p);
    show(*e);
    e->timerCallback();  // the opening repaint
    // Repaints are counted from here on, so the checks do not depend on how many the opening took.
    // Each later step changes one thing and expects either one more repaint or none.
    const int opened = e->timerRepaints();
    e->timerCallback();
    EXPECT_EQ(e->timerRepaints(), opened);

    m_log.led.duty[2][4] = 1.0f / 128.0f;  // less than 1/64: copied, no repaint
    e->timerCallback();
    // The editor keeps the levels in one flat array, row * 12 + column, so row 2, column 4 is
    // entry 28 of the 96. The small change must arrive here even though it is not worth a repaint.
    EXPECT_FLOAT_EQ(e->ledLevels()[2 * 12 + 4], 1.0f / 128.0f);
    EXPECT_EQ(e->timerRepaints(), opened);
    m_log.led.duty[2][4] = 0.5f;
    e->timerCallback();
    EXPECT_EQ(e->timerRepaints(), opened + 1);

    std::strcpy(m_log.lcd.line1.data(), "VQ4400R  SOUND 1");
    m_log.lcd.displayOn = true;
    e->timerCallback();
    EXPECT_EQ(e->timerRepaints(), opened + 2);
    m_log.lcd.cgram[5] = 0x1F;  // the character RAM is part of the display
    e->timerCallback();
    EXPECT_EQ(e->timerRepaints(), opened + 3);
    e->timerCallback();
    EXPECT_EQ(e->timerRepaints(), opened + 3);

    // The machine stops: LEDs and LCD go dark once.
    p->stopMachine();
    e->timerCallback();
    EXPECT_EQ(e->timerRepaints(), opened + 4);
    for (int i = 0; i < 96; ++i) EXPECT_EQ(e->ledLevels()[i], 0.0f);
    e->timerCallback();
    EXPECT_EQ(e->timerRepaints(), opened + 4);
}

TEST_F(EditorTest, TheTimerRestsWhileTheEditorIsHidden) {
    auto p = runningProcessor();
    auto e = editorFor(*p);
    m_log.led.duty[0][0] = 1.0f;
    e->timerCallback();
    // The machine's LED is fully on, yet the copy stays at zero because the editor has not been
    // shown. The same tick after show() brings the level across, so nothing is lost by resting.
    // The demo sequence differs: it advances on the timer even when the editor is not on the
    // desktop.
    EXPECT_EQ(e->ledLevels()[0], 0.0f);
    show(*e);
    e->timerCallback();
    EXPECT_EQ(e->ledLevels()[0], 1.0f);
}

TEST_F(EditorTest, LabelsShowTheLibrarianAndTheProcessor) {
    Vq4kProcessor p;
    auto e = editorFor(p);
    show(*e);
    e->setTab(1);
    e->timerCallback();
    // The paint time is read from the editor and formatted to one decimal as the label does it.
    // The texts agree only while no paint happens between the timer tick and this comparison, so
    // do not pump messages in between.
    EXPECT_EQ(e->versionLabel().getText(), juce::String("VQ4400R v0.9.8\nstarting\npanel draw ") +
                                               juce::String::formatted("%.1f ms", e->lastPaintMs()));
    EXPECT_EQ(e->settingsStatusLabel().getText(), juce::String(p.librarian.statusText()));
}

// --- knob follow -----------------------------------------------------------------------------

class KnobFollowTest : public EditorTest {
protected:
    // An offset into m_log.ram, whose first byte stands for address 0x400000.
    static constexpr uint32_t kProgram = 0x2E0E;  // 0x402E0E in the RAM

    void SetUp() override {
        EditorTest::SetUp();
        m_log.ram.assign(0x80000, 0);
        setProgram(namedProgram("FOLLOW ME", 3));
    }
    // Puts a program into the machine's RAM and works out the knob positions it should lead to, in
    // m_expected, with m_valid marking the knobs the program has a value for. Both are replaced on
    // every call, so a test that reads m_expected after a second call compares with the newer
    // program.
    void setProgram(const std::vector<uint8_t>& program) {
        std::copy(program.begin(), program.end(), m_log.ram.begin() + kProgram);
        uint16_t values[32] = {};
        bool valid[32] = {};
        VPanel::programToKnobs(program.data(), false, values, valid);
        m_expected.assign(values, values + 32);
        m_valid.assign(valid, valid + 32);
    }
    // Returns a flat index, row * 8 + column, which the tests split again with k / 8 and k % 8. It
    // is -1 when the program sets no knob, so check it before using it as an index.
    int aFollowedKnob() const {
        for (int i = 0; i < 32; ++i)
            if (m_valid[static_cast<size_t>(i)]) return i;
        return -1;
    }
    std::vector<uint16_t> m_expected;
    std::vector<bool> m_valid;
};

TEST_F(KnobFollowTest, OffPointsTheKnobsAtTheProcessor) {
    auto p = runningProcessor();
    p->knobFollow = false;
    auto e = editorFor(*p);
    EXPECT_FALSE(e->followKnobs());
    // With follow off the panel works directly on the processor's knob array. With follow on it
    // gets the editor's own array, drawnKnobs(), so that showing a program's values does not alter
    // the processor's knobs.
    EXPECT_EQ(e->panelModel().knobValues, &p->knobs[0][0]);
}

TEST_F(KnobFollowTest, TheKnobsShowTheProgramUntilTheUserTurnsOne) {
    auto p = runningProcessor();
    p->knobFollow = true;
    auto e = editorFor(*p);
    const int k = aFollowedKnob();
    ASSERT_GE(k, 0);
    EXPECT_TRUE(e->followKnobs());
    EXPECT_EQ(e->panelModel().knobValues, e->drawnKnobs().data());
    for (int i = 0; i < 32; ++i) {
        const size_t ix = static_cast<size_t>(i);
        // Knobs the program has no value for show the processor's position, so the panel is a mix
        // of both sources.
        EXPECT_EQ(e->drawnKnobs()[ix], m_valid[ix] ? m_expected[ix] : (&p->knobs[0][0])[i]) << i;
    }
    EXPECT_FALSE(e->followKnobs());  // nothing changed

    // The user turns knob k: it shows the processor's value from then on.
    const uint16_t userValue = static_cast<uint16_t>(m_expected[static_cast<size_t>(k)] == 100 ? 200 : 100);
    e->panelModel().onKnob(k / 8, k % 8, userValue);
    EXPECT_EQ((&p->knobs[0][0])[k], userValue);
    m_now += 30;  // the next timer tick notes the user's move
    e->followKnobs();
    // The program in RAM still holds its old value for this knob. A second look, 400 later, shows
    // that the user's value stays and is not pulled back to it.
    m_now += 400;
    e->followKnobs();
    EXPECT_EQ(e->drawnKnobs()[static_cast<size_t>(k)], userValue);

    // Another program: the program's value again.
    setProgram(namedProgram("ANOTHER ONE", 9));
    EXPECT_TRUE(e->followKnobs());
    EXPECT_EQ(e->drawnKnobs()[static_cast<size_t>(k)], m_expected[static_cast<size_t>(k)]);
}

TEST_F(KnobFollowTest, TheKnobBeingTurnedIsNeverOverwritten) {
    auto p = runningProcessor();
    p->knobFollow = true;
    auto e = editorFor(*p);
    const int k = aFollowedKnob();
    e->followKnobs();
    // knobValues points into drawnKnobs() while follow is on, so this write changes what the panel
    // draws; onKnob then passes the same value to the processor.
    e->panelModel().knobValues[k] = 7;  // as the panel does while the knob is dragged
    e->panelModel().onKnob(k / 8, k % 8, 7);
    e->mouseState().down = 1;
    setProgram(namedProgram("NEW PROGRAM", 5));
    // A long wait, so that only the button being down can be what protects the knob. The program
    // changed during the drag, and the first followKnobs() after the release must still catch up
    // with it.
    m_now += 10000;
    e->followKnobs();
    EXPECT_EQ(e->drawnKnobs()[static_cast<size_t>(k)], 7);  // button still down
    e->mouseState().down = 0;
    e->followKnobs();
    EXPECT_EQ(e->drawnKnobs()[static_cast<size_t>(k)], m_expected[static_cast<size_t>(k)]);
}

// --- settings ------------------------------------------------------------------------------

TEST_F(EditorTest, BoostSliderSetsTheGainAndSaves) {
    Vq4kProcessor p;
    // At full volume the expected gain is the boost alone: 10^(12 / 20) = 3.98.
    p.volume = 1.0f;
    auto e = editorFor(p);
    // The synchronous notification runs the slider's listener inside this call, so the results can
    // be checked at once without pumping messages.
    e->boostSlider().setValue(12.0, juce::sendNotificationSync);
    EXPECT_EQ(p.boostDb.load(), 12);
    EXPECT_NEAR(p.outputGain.load(), std::pow(10.0, 12.0 / 20.0), 1e-4);
    EXPECT_NEAR(p.outputGain.load(), 3.98, 0.01);
    juce::PropertiesFile props(Vq4kProcessor::settingsFile(), Vq4kProcessor::getSettingsFileOptions());
    EXPECT_EQ(props.getIntValue("boostDb", -1), 12);
}

TEST_F(EditorTest, TheDspThreadToggleIsSavedAndWaitsForTheNextStart) {
    auto p = runningProcessor();
    auto e = editorFor(*p);
    // Taken after the machine is running. An unchanged count and no stops show that the toggle
    // stores the choice without restarting the machine.
    const int starts = m_log.starts;
    e->dspThreadToggle().triggerClick();
    EXPECT_TRUE(pumpUntil([&] { return p->dspThread.load(); }));
    EXPECT_EQ(m_log.starts, starts);
    EXPECT_EQ(m_log.stops, 0);
    juce::PropertiesFile props(Vq4kProcessor::settingsFile(), Vq4kProcessor::getSettingsFileOptions());
    EXPECT_TRUE(props.getBoolValue("dspThread", false));
}

TEST(EditorFiles, SaveAllGetsTheSyxExtension) {
    const juce::File folder("/tmp/somewhere");
    EXPECT_EQ(vq4keditor::syxSaveTarget(folder.getChildFile("bank")), folder.getChildFile("bank.syx"));
    // The extension is compared without regard to case, so .SYX is kept as typed and does not
    // become .syx. Any other extension is replaced, not added to: bank.txt gives bank.syx.
    EXPECT_EQ(vq4keditor::syxSaveTarget(folder.getChildFile("bank.SYX")), folder.getChildFile("bank.SYX"));
    EXPECT_EQ(vq4keditor::syxSaveTarget(folder.getChildFile("bank.syx")), folder.getChildFile("bank.syx"));
    EXPECT_EQ(vq4keditor::syxSaveTarget(folder.getChildFile("bank.txt")), folder.getChildFile("bank.syx"));
}

// --- library -------------------------------------------------------------------------------

TEST(EditorLibrary, RowNumbers) {
    // Exactly 128 programs are numbered as banks of 16: row 16 is 16 / 16 = 1, letter B, and 16 %
    // 16 + 1 = 01; row 127 is 7 * 16 + 15, so H16. With any other total tried here the rows simply
    // count from 1. The total decides this, not the row.
    EXPECT_EQ(vq4keditor::libraryRowNumber(0, 128), "A01");
    EXPECT_EQ(vq4keditor::libraryRowNumber(15, 128), "A16");
    EXPECT_EQ(vq4keditor::libraryRowNumber(16, 128), "B01");
    EXPECT_EQ(vq4keditor::libraryRowNumber(127, 128), "H16");
    EXPECT_EQ(vq4keditor::libraryRowNumber(0, 127), "1");
    EXPECT_EQ(vq4keditor::libraryRowNumber(126, 127), "127");
    EXPECT_EQ(vq4keditor::libraryRowNumber(128, 129), "129");
}

TEST_F(EditorTest, ALibraryListsItsProgramsAndAFailedOneKeepsThem) {
    struct Case {
        int programs;
        const char* first;
        const char* last;
    };
    for (const Case c : {Case{128, "A01", "H16"}, Case{127, "1", "127"}, Case{129, "1", "129"}}) {
        Vq4kProcessor p;
        auto e = editorFor(p);
        const std::string path = m_dir.file("bank" + std::to_string(c.programs) + ".syx");
        writeSyx(path, c.programs);
        e->openLibrary(path);
        ASSERT_EQ(e->getNumRows(), c.programs) << e->libraryPathLabel().getText();
        EXPECT_EQ(p.libraryPath, path);
        EXPECT_EQ(
            e->libraryPathLabel().getText(),
            juce::String("bank") + juce::String(c.programs) + ".syx  -  " + juce::String(c.programs) +
                " programs. Click one: it goes into the edit buffer (the memory is not changed; WRITE stores it).");
        EXPECT_EQ(vq4keditor::libraryRowNumber(0, e->getNumRows()), c.first);
        EXPECT_EQ(vq4keditor::libraryRowNumber(c.programs - 1, e->getNumRows()), c.last);

        // A file that does not parse: its error in the label, the list as it was.
        const std::string bad = m_dir.file("bad.syx");
        writeText(bad, "not a program file");
        e->openLibrary(bad);
        EXPECT_EQ(e->getNumRows(), c.programs);
        // The project keeps the path of the library that is still listed, so a failed open does
        // not leave it pointing at a file that cannot be read.
        EXPECT_EQ(p.libraryPath, path);
        EXPECT_EQ(e->libraryPathLabel().getText(), "No VQ4400 programs in bad.syx");
    }
}

TEST_F(EditorTest, AProgramClickSendsItAndABusyLibrarianSaysSo) {
    auto p = runningProcessor();
    auto e = editorFor(*p);
    const std::string path = m_dir.file("one.syx");
    writeSyx(path, 3);
    e->openLibrary(path);
    m_log.midiIn.clear();
    e->listBoxItemClicked(1, aClick(*e));
    // The librarian asks for the MIDI channel first.
    const std::vector<uint8_t> inquiry = {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7};
    EXPECT_EQ(m_log.midiIn, inquiry);
    EXPECT_EQ(p->librarian.state, ProgramLibrarian::kAsking);
    e->listBoxItemClicked(2, aClick(*e));
    EXPECT_EQ(e->libraryStatusLabel().getText(), "Busy - wait for the transfer in progress");
    // Row 7 is past the end of the three programs. The test passes as long as the call returns.
    e->listBoxItemClicked(7, aClick(*e));
}

// --- files the editor reads ------------------------------------------------------------------

TEST_F(EditorTest, TheProjectLibraryIsReadOnlyWhenItIsARegularFile) {
    const std::string fifo = m_dir.file("library.syx");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The test holds the FIFO open at both ends with one byte in it: an editor that opened it
    // would not wait for a writer, and one that read from it would take the byte.
    const int holder = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::write(holder, "x", 1), 1);
    struct Case {
        std::string path;
        const char* label;
    };
    const Case cases[] = {{fifo, " is not a regular file"},
                          {"/dev/zero", " is not a regular file"},
                          {m_dir.path(), " is not a regular file"},
                          {m_dir.file("missing.syx"), ""}};
    for (const Case& c : cases) {
        Vq4kProcessor p;
        p.libraryPath = c.path;
        auto e = editorFor(p);  // must not wait for a writer or read without end
        EXPECT_EQ(e->getNumRows(), 0);
        EXPECT_TRUE(e->libraryPathLabel().getText().endsWith(c.label)) << e->libraryPathLabel().getText();
    }
    int unread = 0;
    // FIONREAD reports how many bytes are waiting without taking them, so the check itself leaves
    // the FIFO as it was.
    EXPECT_EQ(::ioctl(holder, FIONREAD, &unread), 0);
    EXPECT_EQ(unread, 1) << "the editor read from the FIFO";
    ::close(holder);
    // A file larger than any program file is refused before it is parsed.
    const std::string big = m_dir.file("big.syx");
    // The content would not parse either, so the label is checked for the size message, which
    // shows that the size was what stopped it.
    writeFile(big, std::vector<uint8_t>(200000, 0xF0));
    Vq4kProcessor p;
    p.libraryPath = big;
    auto e = editorFor(p);
    EXPECT_EQ(e->getNumRows(), 0);
    EXPECT_TRUE(e->libraryPathLabel().getText().contains("too large")) << e->libraryPathLabel().getText();
}

// A character ROM whose every row is the given dot pattern.
void writeRom(const std::string& path, uint8_t pattern, size_t size = 4096) {
    writeFile(path, std::vector<uint8_t>(size, pattern));
}

TEST_F(EditorTest, TheGlyphRomComesFromTheMachineFolderNotTheWorkingFolder) {
    // A ROM in the working folder is never taken.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::create_directories(m_dir.file("cwd"));
    std::filesystem::current_path(m_dir.file("cwd"));
    writeRom(m_dir.file("cwd/hd44780_a00.bin"), 0x11);
    {
        Vq4kProcessor p;  // no machine folder
        auto e = editorFor(p);
        EXPECT_EQ(e->glyphRom().found, 0);
    }
    const std::string folder = m_dir.file("machine");
    makeMachineFolder(folder);
    // A different pattern from the 0x11 in the working folder, so the glyph row read below shows
    // which of the two files was loaded.
    writeRom(folder + "/hd44780_a00.bin", 0x0A);
    auto p = runningProcessor();
    auto e = editorFor(*p);
    EXPECT_EQ(e->glyphRom().found, 1);
    EXPECT_EQ(e->glyphRom().glyphs[65][3], 0x0A);
    std::filesystem::current_path(before);
}

TEST(EditorFiles, GlyphRomCandidates) {
    TempDir dir;
    EXPECT_TRUE(vq4keditor::glyphRomPaths("").empty());
    const std::vector<std::string> paths = vq4keditor::glyphRomPaths(dir.path());
    ASSERT_EQ(paths.size(), 2u);
    EXPECT_EQ(paths[0], dir.file("hd44780_a00.bin"));
    EXPECT_EQ(paths[1], dir.file("full FW/hd44780_a00.bin"));

    // Rows are masked to five dots; a second readable candidate replaces the first; short
    // files, devices and pipes are skipped.
    std::filesystem::create_directories(dir.file("full FW"));
    std::vector<uint8_t> rom(4096);
    // Each byte holds the low eight bits of its own offset, which makes every row traceable. Glyph
    // c, row r is byte c * 16 + r: glyph 1, row 2 is byte 18; glyph 255, row 7 is byte 4087,
    // stored as 0xF7 and masked to 0x17.
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = static_cast<uint8_t>(i);
    writeFile(paths[0], rom);
    VPanel::GlyphRom g = vq4keditor::loadGlyphRom(paths);
    EXPECT_EQ(g.found, 1);
    EXPECT_EQ(g.glyphs[1][2], (16 + 2) & 0x1F);
    EXPECT_EQ(g.glyphs[255][7], (255 * 16 + 7) & 0x1F);
    writeRom(paths[1], 0x04);
    g = vq4keditor::loadGlyphRom(paths);
    EXPECT_EQ(g.glyphs[1][2], 0x04);
    // One byte short of the 256 * 16 a full ROM has, so this candidate is skipped whole and the
    // first file's glyphs remain.
    writeRom(paths[1], 0x04, 4095);
    g = vq4keditor::loadGlyphRom(paths);
    EXPECT_EQ(g.glyphs[1][2], (16 + 2) & 0x1F);
    const std::string fifo = dir.file("rom.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // No one holds this FIFO open, so a plain blocking open for reading would hang the test here.
    EXPECT_EQ(vq4keditor::loadGlyphRom({fifo, "/dev/zero", dir.path()}).found, 0);
}

}  // namespace
