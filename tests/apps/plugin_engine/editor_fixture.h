// An editor on a processor in the test's own process (run under xvfb-run): the processor of
// processor_fixture.h with its scripted machine, an editor that can be put on the desktop, a
// clock the test sets, and helpers to press a point of the panel and to write .syx files.
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "apps/emulator/library/syx_format.h"
#include "apps/plugin_engine/editor/vq4k_editor.h"
#include "apps/plugin_engine/program_library.h"
#include "support/x11_desktop.h"
#include "tests/apps/plugin_engine/processor_fixture.h"

// The engine is built without modal loops, so MessageManager::runDispatchLoopUntil is not
// there; the tests dispatch with the framework's own step, which it is made of.
namespace juce {
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace vq4k_test {

// Before main, and so before JUCE opens its display.
inline const bool kDisplayPrepared = prepareX11();

class EditorTest : public ProcessorTest {
protected:
    void TearDown() override {
        EXPECT_EQ(x11ErrorCount(), 0);
        ProcessorTest::TearDown();
    }

    // A processor with a running scripted machine.
    std::unique_ptr<Vq4kProcessor> runningProcessor() {
        useMachineFolder();
        auto p = scripted();
        p->prepareToPlay(48000, 256);
        EXPECT_TRUE(p->hasMachine()) << p->statusText();
        return p;
    }

    std::unique_ptr<Vq4kEditor> editorFor(Vq4kProcessor& p) {
        auto e = std::make_unique<Vq4kEditor>(p);
        e->clockMs = [this] { return m_now; };
        return e;
    }

    // The editor as a window on the (virtual) desktop, so that it is showing.
    static void show(Vq4kEditor& e) {
        e.addToDesktop(0);
        e.setVisible(true);
    }

    // Dispatches the message thread's messages for ms milliseconds.
    static void pump(int ms) {
        const juce::uint32 end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32>(ms);
        while (juce::Time::getMillisecondCounter() < end)
            if (!juce::dispatchNextMessageOnSystemQueue(true)) juce::Thread::sleep(1);
    }

    // Dispatches the message thread's messages until done() holds; whether it does. How soon a
    // posted message is handled depends on the machine's load, so the wait is for the result,
    // with a minute only as a last guard.
    template <class Done>
    static bool pumpUntil(Done done) {
        const juce::uint32 end = juce::Time::getMillisecondCounter() + 60000;
        while (!done()) {
            if (juce::Time::getMillisecondCounter() > end) return false;
            if (!juce::dispatchNextMessageOnSystemQueue(true)) juce::Thread::sleep(1);
        }
        return true;
    }

    // The editor's point for a point of the panel's design.
    static juce::Point<float> designPoint(Vq4kEditor& e, float x, float y) {
        const juce::Rectangle<float> r = e.panelBounds();
        const float s = r.getWidth() / 1834.0f;
        return {r.getX() + x * s, r.getY() + y * s};
    }

    // A press (and hold) at a design point through the mouse record and a panel pass.
    static void pressAt(Vq4kEditor& e, float x, float y, bool shift = false) {
        vq4keditor::PanelMouseState& m = e.mouseState();
        const juce::Point<float> p = designPoint(e, x, y);
        m.x = p.x, m.y = p.y;
        m.inside = m.down = m.pressed = 1;
        m.shift = shift;
        m.lastY = m.y;
        m.capturedId.clear();
        e.runPanelInput();
    }

    static void release(Vq4kEditor& e) {
        e.mouseState().down = 0;
        e.mouseState().capturedId.clear();
        e.runPanelInput();
    }

    uint32_t m_now = 100000;
};

// A program whose name is the given text (bytes 0-11) and whose other bytes follow a seed.
inline std::vector<uint8_t> namedProgram(const std::string& name, int seed) {
    std::vector<uint8_t> p(syx::kProgramBytes);
    for (size_t i = 0; i < p.size(); ++i) p[i] = static_cast<uint8_t>((seed * 31 + static_cast<int>(i) * 7) & 0x7F);
    for (size_t i = 0; i < 12; ++i) p[i] = i < name.size() ? static_cast<uint8_t>(name[i]) : ' ';
    return p;
}

inline std::vector<uint8_t> dump(uint8_t function, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> m = {syx::kSysexStart, syx::kManufacturer, syx::kChannelBase, syx::kModel, function};
    const std::vector<uint8_t> packed = vq4kplugin::packSysex7Bit(data);
    m.insert(m.end(), packed.begin(), packed.end());
    m.push_back(syx::kSysexEnd);
    return m;
}

// A .syx file of n programs: one dump of all 128 when n >= 128, then one program dump each.
inline void writeSyx(const std::string& path, int n) {
    std::vector<uint8_t> file;
    int made = 0;
    if (n >= 128) {
        std::vector<uint8_t> all;
        for (; made < 128; ++made) {
            const std::vector<uint8_t> p = namedProgram("BANK " + std::to_string(made), made);
            all.insert(all.end(), p.begin(), p.end());
        }
        const std::vector<uint8_t> m = dump(syx::kAllProgramDump, all);
        file.insert(file.end(), m.begin(), m.end());
    }
    for (; made < n; ++made) {
        const std::vector<uint8_t> m = dump(syx::kProgramDump, namedProgram("PROG " + std::to_string(made), made));
        file.insert(file.end(), m.begin(), m.end());
    }
    writeFile(path, file);
}

}  // namespace vq4k_test
